ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS fee_labels TEXT;
