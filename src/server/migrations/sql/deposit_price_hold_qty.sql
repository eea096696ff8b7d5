-- Until when the prices of a deposit's items hold for sales to its customer.
ALTER TABLE deposits ADD COLUMN IF NOT EXISTS price_hold_until BIGINT;
-- The deposit item whose held price and quantity a sale line used, and how much
-- of it in the product's base unit.
ALTER TABLE sale_order_items ADD COLUMN IF NOT EXISTS deposit_item_id TEXT;
ALTER TABLE sale_order_items ADD COLUMN IF NOT EXISTS deposit_base_qty DOUBLE PRECISION NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS idx_soi_deposit_item ON sale_order_items(deposit_item_id) WHERE deposit_item_id IS NOT NULL;
