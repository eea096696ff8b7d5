-- An expiry date belongs to the lot: stock rows that transfers, customer
-- returns or counts brought a lot into without its date take the date the
-- product's other rows of that lot hold (the earliest, should they differ).
-- Rows with a date of their own keep it; a second run changes nothing.
UPDATE inventory t
SET expires_at = s.e
FROM (
    SELECT product_id, COALESCE(lot_serial, '') AS l, MIN(expires_at) AS e
    FROM inventory
    WHERE expires_at IS NOT NULL AND COALESCE(lot_serial, '') <> ''
    GROUP BY 1, 2
) s
WHERE t.expires_at IS NULL
  AND t.product_id = s.product_id
  AND COALESCE(t.lot_serial, '') = s.l
  AND EXISTS (
      SELECT 1 FROM inventory_movements m
      WHERE m.product_id = t.product_id AND m.warehouse_id = t.warehouse_id
        AND TRIM(COALESCE(m.lot_serial, '')) = COALESCE(t.lot_serial, '')
        AND m.movement_type = 'in' AND m.ref_type IN ('transfer', 'sale_return', 'adjustment')
  );
