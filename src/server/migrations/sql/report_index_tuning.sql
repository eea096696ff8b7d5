-- The key-and-date index is the leading part of the costing-order index,
-- which serves every read it served; kept, it only made each movement write
-- and each cost update maintain one more index.
DROP INDEX IF EXISTS idx_inventory_movements_key_doc_date;

-- The ageing explains each partner's debt by the open orders, oldest first:
-- the few orders still open, in that order, without reading and sorting
-- every order.
CREATE INDEX IF NOT EXISTS idx_sale_orders_open_by_date ON sale_orders (order_date, created_at)
    WHERE remaining > 0.01;
CREATE INDEX IF NOT EXISTS idx_purchase_orders_open_by_date ON purchase_orders (order_date, created_at)
    WHERE remaining > 0.01;
