-- The key-and-date index is the leading part of the costing-order index,
-- which serves every read it served; kept, it only made each movement write
-- and each cost update maintain one more index.
DROP INDEX IF EXISTS idx_inventory_movements_key_doc_date;
