-- A line's own warehouse; NULL or blank means the document's warehouse, so
-- lines of older documents keep working unchanged.
ALTER TABLE stock_disposal_items ADD COLUMN IF NOT EXISTS warehouse_id TEXT;
ALTER TABLE stock_adjustment_items ADD COLUMN IF NOT EXISTS warehouse_id TEXT;
-- With the line's destination, one transfer can move goods between several
-- pairs of warehouses.
ALTER TABLE stock_transfer_items ADD COLUMN IF NOT EXISTS from_warehouse_id TEXT;
