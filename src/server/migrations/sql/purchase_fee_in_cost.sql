ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS fee_in_cost BOOLEAN;
