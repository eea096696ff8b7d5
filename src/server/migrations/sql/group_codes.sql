-- Codes of customer, supplier and product groups, per-line warehouses of
-- orders and transfers, and the attachments table.

ALTER TABLE customer_groups ADD COLUMN IF NOT EXISTS code TEXT;
ALTER TABLE supplier_groups ADD COLUMN IF NOT EXISTS code TEXT;
ALTER TABLE product_groups ADD COLUMN IF NOT EXISTS code TEXT;

-- Groups without a code (NULL or empty) get the prefix and the next numbers
-- after the highest number already given in the generated form (prefix in
-- capitals, then digits), in creation order, at least three digits wide.
-- Numbering on top of the highest number keeps the step repeatable; codes of
-- any other form are never changed.
--
-- Traps that must not stop every later start:
-- - a hand-typed number too large for an INTEGER: the cast is only reached
--   through the CASE guard, and such a code is left out of the offset (the
--   program logs it after this step);
-- - a hand-typed code that equals a generated one in another letter case
--   ("nkh008"): the case-blind unique index would refuse the generated code,
--   so numbers whose code is taken in any case are skipped.

WITH highest AS (
    SELECT COALESCE(MAX(n), 0) AS n
    FROM (
        SELECT CASE WHEN code ~ '^NKH[0-9]+$' AND LENGTH(LTRIM(SUBSTRING(code FROM 4), '0')) <= 10
                    THEN SUBSTRING(code FROM 4)::BIGINT END AS n
        FROM customer_groups
    ) AS numbers
    WHERE n <= 2147483647
),
pending AS (
    SELECT id, ROW_NUMBER() OVER (ORDER BY created_at, id) AS k
    FROM customer_groups
    WHERE code IS NULL OR code = ''
),
taken AS (
    SELECT LOWER(code) AS code FROM customer_groups WHERE code <> ''
),
free AS (
    SELECT c.code, ROW_NUMBER() OVER (ORDER BY s.n) AS k
    FROM highest h
    CROSS JOIN generate_series(h.n + 1, h.n + (SELECT COUNT(*) FROM pending) + (SELECT COUNT(*) FROM taken)) AS s(n)
    CROSS JOIN LATERAL (SELECT 'NKH' || LPAD(s.n::TEXT, GREATEST(3, LENGTH(s.n::TEXT)), '0') AS code) AS c
    WHERE NOT EXISTS (SELECT 1 FROM taken t WHERE t.code = LOWER(c.code))
)
UPDATE customer_groups g
SET code = free.code
FROM pending JOIN free ON free.k = pending.k
WHERE g.id = pending.id;

WITH highest AS (
    SELECT COALESCE(MAX(n), 0) AS n
    FROM (
        SELECT CASE WHEN code ~ '^NNCC[0-9]+$' AND LENGTH(LTRIM(SUBSTRING(code FROM 5), '0')) <= 10
                    THEN SUBSTRING(code FROM 5)::BIGINT END AS n
        FROM supplier_groups
    ) AS numbers
    WHERE n <= 2147483647
),
pending AS (
    SELECT id, ROW_NUMBER() OVER (ORDER BY created_at, id) AS k
    FROM supplier_groups
    WHERE code IS NULL OR code = ''
),
taken AS (
    SELECT LOWER(code) AS code FROM supplier_groups WHERE code <> ''
),
free AS (
    SELECT c.code, ROW_NUMBER() OVER (ORDER BY s.n) AS k
    FROM highest h
    CROSS JOIN generate_series(h.n + 1, h.n + (SELECT COUNT(*) FROM pending) + (SELECT COUNT(*) FROM taken)) AS s(n)
    CROSS JOIN LATERAL (SELECT 'NNCC' || LPAD(s.n::TEXT, GREATEST(3, LENGTH(s.n::TEXT)), '0') AS code) AS c
    WHERE NOT EXISTS (SELECT 1 FROM taken t WHERE t.code = LOWER(c.code))
)
UPDATE supplier_groups g
SET code = free.code
FROM pending JOIN free ON free.k = pending.k
WHERE g.id = pending.id;

WITH highest AS (
    SELECT COALESCE(MAX(n), 0) AS n
    FROM (
        SELECT CASE WHEN code ~ '^NSP[0-9]+$' AND LENGTH(LTRIM(SUBSTRING(code FROM 4), '0')) <= 10
                    THEN SUBSTRING(code FROM 4)::BIGINT END AS n
        FROM product_groups
    ) AS numbers
    WHERE n <= 2147483647
),
pending AS (
    SELECT id, ROW_NUMBER() OVER (ORDER BY created_at, id) AS k
    FROM product_groups
    WHERE code IS NULL OR code = ''
),
taken AS (
    SELECT LOWER(code) AS code FROM product_groups WHERE code <> ''
),
free AS (
    SELECT c.code, ROW_NUMBER() OVER (ORDER BY s.n) AS k
    FROM highest h
    CROSS JOIN generate_series(h.n + 1, h.n + (SELECT COUNT(*) FROM pending) + (SELECT COUNT(*) FROM taken)) AS s(n)
    CROSS JOIN LATERAL (SELECT 'NSP' || LPAD(s.n::TEXT, GREATEST(3, LENGTH(s.n::TEXT)), '0') AS code) AS c
    WHERE NOT EXISTS (SELECT 1 FROM taken t WHERE t.code = LOWER(c.code))
)
UPDATE product_groups g
SET code = free.code
FROM pending JOIN free ON free.k = pending.k
WHERE g.id = pending.id;

-- A group code is unique regardless of letter case; groups without code
-- (NULL) never collide.
CREATE UNIQUE INDEX IF NOT EXISTS ux_customer_groups_code ON customer_groups(LOWER(code));
CREATE UNIQUE INDEX IF NOT EXISTS ux_supplier_groups_code ON supplier_groups(LOWER(code));
CREATE UNIQUE INDEX IF NOT EXISTS ux_product_groups_code ON product_groups(LOWER(code));

-- Per-line warehouses. NULL or blank means the document header's warehouse,
-- so lines of older documents keep working unchanged.
ALTER TABLE stock_transfer_items ADD COLUMN IF NOT EXISTS to_warehouse_id TEXT;
ALTER TABLE sale_order_items ADD COLUMN IF NOT EXISTS warehouse_id TEXT;
ALTER TABLE purchase_order_items ADD COLUMN IF NOT EXISTS warehouse_id TEXT;

-- Files attached to documents and master records, stored in the attachments
-- folder of the data directory. entity_id may point into any of many tables,
-- hence no reference.
CREATE TABLE IF NOT EXISTS attachments (
    id TEXT PRIMARY KEY,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    stored_name TEXT NOT NULL,
    original_name TEXT NOT NULL,
    mime TEXT,
    size_bytes BIGINT NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_attachments_entity ON attachments(entity_type, entity_id);
