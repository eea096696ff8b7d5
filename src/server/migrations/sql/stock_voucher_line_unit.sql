-- The unit in which a counted or disposed quantity was entered.
ALTER TABLE stock_adjustment_items ADD COLUMN IF NOT EXISTS unit TEXT;
ALTER TABLE stock_disposal_items ADD COLUMN IF NOT EXISTS unit TEXT;
