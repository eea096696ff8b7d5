-- The stock ledger's two read orders, each covering what its readers select,
-- so that they read the index alone (no table rows, no sort). They change no
-- result, only the plan; each is created once and left alone afterwards.

-- Costing order: one stock key (product, warehouse, batch with blank and none
-- alike) after another, each in the replay order over the stored date
-- (document, reversal after its row, outbound before inbound, creation, id).
-- The key expressions are written exactly as the readers write their order.
CREATE INDEX IF NOT EXISTS idx_inventory_movements_costing_order
    ON inventory_movements (product_id, warehouse_id, (COALESCE(lot_serial, '')), doc_date,
                            (COALESCE(ref_id, '')),
                            (CASE WHEN COALESCE(ref_type, '') LIKE '%\_reverse' ESCAPE '\' THEN 1 ELSE 0 END),
                            (CASE WHEN movement_type = 'in' THEN 1 ELSE 0 END), created_at, id)
    INCLUDE (quantity, unit_cost, movement_type, ref_type, ref_id, lot_serial);

-- Per warehouse: what one warehouse holds at a date, product and batch after
-- another, each in date order with inbound rows first.
CREATE INDEX IF NOT EXISTS idx_inventory_movements_warehouse_order
    ON inventory_movements (warehouse_id, product_id, (COALESCE(lot_serial, '')), doc_date,
                            (CASE WHEN movement_type = 'in' THEN 0 ELSE 1 END), created_at, id)
    INCLUDE (quantity, unit_cost, movement_type, lot_serial);

-- By date alone: a report that starts from a month checkpoint reads only the
-- movements after it, and the stock card pages the newest movements of a
-- range without sorting the range.
CREATE INDEX IF NOT EXISTS idx_inventory_movements_doc_date ON inventory_movements (doc_date);
