-- Old transfer lines take both warehouses from their header, so stock code can
-- read them from the line alone. A line with its own warehouse keeps it.
UPDATE stock_transfer_items i
SET to_warehouse_id = st.to_warehouse_id
FROM stock_transfers st
WHERE i.transfer_id = st.id AND (i.to_warehouse_id IS NULL OR i.to_warehouse_id = '');

UPDATE stock_transfer_items i
SET from_warehouse_id = st.from_warehouse_id
FROM stock_transfers st
WHERE i.transfer_id = st.id AND (i.from_warehouse_id IS NULL OR i.from_warehouse_id = '');
