-- Returns recorded without the order they came from. Dropping NOT NULL twice is
-- harmless, so this runs at every start.
ALTER TABLE sale_returns ALTER COLUMN sale_order_id DROP NOT NULL;
ALTER TABLE purchase_returns ALTER COLUMN purchase_order_id DROP NOT NULL;
