-- What the first composing pass (composed_texts.sql) left split. A lot typed
-- in both forms became one lot in the ledger and the document lines, where no
-- key stops a text, while the keyed rows of that lot stayed two: a stock row
-- the ledger no longer feeds, an opening row beside its twin, and closed-month
-- anchors of one key twice. A unit name one product held in both forms stayed
-- decomposed everywhere, though every request now names it composed: the
-- product could pick only one of its two units, and other products holding
-- only the decomposed spelling none.
--
-- Here, once:
-- - the keyed rows of one lot become one: stock rows (their quantities summed,
--   the lot's earliest expiry kept, in every warehouse), opening rows (and the
--   movement each posted, folded into the kept row's), month-end anchors
--   (their values summed). The stock rows of those products are replayed from
--   the ledger afterwards, by the caller, and their cost marks and month sets
--   go so that the next write and report replay them whole;
-- - a unit spelling a product holds beside a look-alike of it (the same
--   letters composed, in any case) is renamed for that product, "<name> (2)",
--   in the product, its units and every line of its documents; any other
--   decomposed unit spelling is composed.
-- What was done is written to composed_twins_report; the products whose stock
-- rows are to be replayed to composed_twins_products.

CREATE TEMP TABLE composed_twins_report (seq SERIAL, kind TEXT NOT NULL, detail TEXT NOT NULL) ON COMMIT DROP;
CREATE TEMP TABLE composed_twins_products (product_id TEXT PRIMARY KEY) ON COMMIT DROP;

-- A unit name "<name> (2)", "(3)", ... that the product holds in no spelling.
CREATE OR REPLACE FUNCTION pg_temp.twin_unit_name(p_product TEXT, p_name TEXT) RETURNS TEXT
LANGUAGE plpgsql AS $fn$
DECLARE
    k INT := 2;
    fresh TEXT;
BEGIN
    LOOP
        fresh := format('%s (%s)', p_name, k);
        EXIT WHEN NOT EXISTS (SELECT 1 FROM products WHERE id = p_product
                              AND lower(normalize(unit, NFC)) = lower(fresh))
              AND NOT EXISTS (SELECT 1 FROM product_units WHERE product_id = p_product
                              AND lower(normalize(unit_name, NFC)) = lower(fresh));
        k := k + 1;
    END LOOP;
    RETURN fresh;
END
$fn$;

DO $twins$
DECLARE
    g RECORD;
    r RECORD;
    t RECORD;
    kept TEXT;
    q DOUBLE PRECISION;
    v DOUBLE PRECISION;
    fresh TEXT;
BEGIN
    -- Stock rows: one per product, warehouse and composed lot; the row already
    -- spelled composed is kept.
    CREATE TEMP TABLE twin_stock ON COMMIT DROP AS
    SELECT id, product_id, warehouse_id, normalize(COALESCE(lot_serial, ''), NFC) AS lot, quantity, avg_cost,
           expires_at,
           first_value(id) OVER w AS keeper,
           bool_or(COALESCE(lot_serial, '') IS NOT NFC NORMALIZED) OVER w AS decomposed
    FROM inventory
    WINDOW w AS (PARTITION BY product_id, warehouse_id, normalize(COALESCE(lot_serial, ''), NFC)
                 ORDER BY (COALESCE(lot_serial, '') IS NFC NORMALIZED) DESC, id
                 ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING);
    -- Only keys a decomposed spelling shares or holds: the others are as
    -- they should be.
    DELETE FROM twin_stock WHERE NOT decomposed;
    INSERT INTO composed_twins_products SELECT DISTINCT product_id FROM twin_stock ON CONFLICT DO NOTHING;
    FOR g IN
        SELECT keeper, product_id, warehouse_id, lot, count(*) AS n, sum(quantity) AS q,
               sum(quantity * avg_cost) AS v, min(expires_at) AS e
        FROM twin_stock GROUP BY keeper, product_id, warehouse_id, lot
    LOOP
        DELETE FROM inventory WHERE id IN (SELECT id FROM twin_stock WHERE keeper = g.keeper AND id <> g.keeper);
        -- The average is only a first figure: the replay that follows writes
        -- the lot's own.
        UPDATE inventory
        SET lot_serial = CASE WHEN lot_serial IS NULL THEN NULL ELSE g.lot END,
            quantity = g.q,
            avg_cost = CASE WHEN abs(g.q) > 1e-9 THEN g.v / g.q ELSE avg_cost END,
            expires_at = g.e
        WHERE id = g.keeper;
        IF g.n > 1 THEN
            INSERT INTO composed_twins_report(kind, detail)
            VALUES ('lot', format('lô "%s" của hàng %s ở kho %s: %s dòng tồn gộp làm một', g.lot, g.product_id,
                                  g.warehouse_id, g.n));
        END IF;
    END LOOP;

    -- An expiry belongs to the lot: the merged lots' rows in every warehouse
    -- take its earliest date.
    UPDATE inventory i
    SET expires_at = e.first_expiry
    FROM (SELECT i2.product_id, COALESCE(i2.lot_serial, '') AS lot, min(i2.expires_at) AS first_expiry
          FROM inventory i2
          WHERE (i2.product_id, COALESCE(i2.lot_serial, '')) IN (SELECT product_id, lot FROM twin_stock)
          GROUP BY 1, 2) e
    WHERE i.product_id = e.product_id AND COALESCE(i.lot_serial, '') = e.lot AND e.first_expiry IS NOT NULL
      AND i.expires_at IS DISTINCT FROM e.first_expiry;

    -- Opening rows: one per product, warehouse and composed lot. The kept row
    -- holds the quantity and value of all, and its movement the same; the
    -- others go with their movements.
    CREATE TEMP TABLE twin_opening ON COMMIT DROP AS
    SELECT id, product_id, warehouse_id, normalize(COALESCE(lot_serial, ''), NFC) AS lot, quantity, unit_cost,
           expires_at, unit,
           first_value(id) OVER w AS keeper,
           bool_or(COALESCE(lot_serial, '') IS NOT NFC NORMALIZED) OVER w AS decomposed
    FROM opening_stocks
    WINDOW w AS (PARTITION BY product_id, warehouse_id, normalize(COALESCE(lot_serial, ''), NFC)
                 ORDER BY (COALESCE(lot_serial, '') IS NFC NORMALIZED) DESC, created_at, id
                 ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING);
    DELETE FROM twin_opening WHERE NOT decomposed;
    INSERT INTO composed_twins_products SELECT DISTINCT product_id FROM twin_opening ON CONFLICT DO NOTHING;
    FOR g IN
        SELECT keeper, product_id, warehouse_id, lot, count(*) AS n, sum(quantity) AS q,
               sum(quantity * unit_cost) AS v, min(expires_at) AS e, count(DISTINCT COALESCE(unit, '')) AS units
        FROM twin_opening GROUP BY keeper, product_id, warehouse_id, lot
    LOOP
        IF g.n > 1 THEN
            kept := NULL;
            SELECT id INTO kept FROM inventory_movements
            WHERE ref_type = 'opening' AND ref_id IN (SELECT id FROM twin_opening WHERE keeper = g.keeper)
            ORDER BY (ref_id = g.keeper) DESC, created_at, id LIMIT 1;
            SELECT sum(quantity), sum(quantity * unit_cost) INTO q, v FROM inventory_movements
            WHERE ref_type = 'opening' AND ref_id IN (SELECT id FROM twin_opening WHERE keeper = g.keeper);
            DELETE FROM inventory_movements
            WHERE ref_type = 'opening' AND ref_id IN (SELECT id FROM twin_opening WHERE keeper = g.keeper)
              AND id <> kept;
            UPDATE inventory_movements
            SET ref_id = g.keeper, quantity = q, unit_cost = CASE WHEN abs(q) > 1e-9 THEN v / q ELSE unit_cost END
            WHERE id = kept;
            DELETE FROM opening_stocks WHERE id IN (SELECT id FROM twin_opening WHERE keeper = g.keeper AND id <> g.keeper);
            INSERT INTO composed_twins_report(kind, detail)
            VALUES ('lot', format('lô "%s" của hàng %s ở kho %s: %s dòng tồn đầu kỳ gộp làm một', g.lot,
                                  g.product_id, g.warehouse_id, g.n));
        END IF;
        -- Two rows counted in two units keep the sum in the base unit.
        UPDATE opening_stocks
        SET lot_serial = CASE WHEN lot_serial IS NULL THEN NULL ELSE g.lot END,
            quantity = g.q,
            unit_cost = CASE WHEN abs(g.q) > 1e-9 THEN g.v / g.q ELSE unit_cost END,
            expires_at = g.e,
            unit = CASE WHEN g.units > 1 THEN NULL ELSE unit END
        WHERE id = g.keeper;
    END LOOP;

    -- Closed-month anchors: one per month and key, holding the value of all.
    CREATE TEMP TABLE twin_anchor ON COMMIT DROP AS
    SELECT id, product_id, normalize(COALESCE(lot_serial, ''), NFC) AS lot, quantity, avg_cost,
           first_value(id) OVER w AS keeper,
           count(*) OVER w AS rows_in_key,
           bool_or(COALESCE(lot_serial, '') IS NOT NFC NORMALIZED) OVER w AS decomposed
    FROM period_inventory_snapshot
    WINDOW w AS (PARTITION BY period_year, period_month, product_id, warehouse_id,
                              normalize(COALESCE(lot_serial, ''), NFC)
                 ORDER BY (COALESCE(lot_serial, '') IS NFC NORMALIZED) DESC, id
                 ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING);
    DELETE FROM twin_anchor WHERE rows_in_key = 1 AND NOT decomposed;
    INSERT INTO composed_twins_products SELECT DISTINCT product_id FROM twin_anchor ON CONFLICT DO NOTHING;
    DELETE FROM period_inventory_snapshot WHERE id IN (SELECT id FROM twin_anchor WHERE id <> keeper);
    UPDATE period_inventory_snapshot s
    SET lot_serial = CASE WHEN s.lot_serial IS NULL THEN NULL ELSE a.lot END,
        quantity = a.q,
        avg_cost = CASE WHEN abs(a.q) > 1e-9 THEN a.v / a.q ELSE s.avg_cost END
    FROM (SELECT keeper, lot, sum(quantity) AS q, sum(quantity * avg_cost) AS v FROM twin_anchor
          GROUP BY keeper, lot) a
    WHERE s.id = a.keeper;

    -- Replays kept of a lot spelled apart describe a key that is no more.
    INSERT INTO composed_twins_products
    SELECT DISTINCT product_id FROM stock_cost_marks WHERE lot IS NOT NFC NORMALIZED
    UNION SELECT DISTINCT product_id FROM stock_checkpoints WHERE lot IS NOT NFC NORMALIZED
    ON CONFLICT DO NOTHING;
    DELETE FROM stock_cost_marks WHERE product_id IN (SELECT product_id FROM composed_twins_products);
    DELETE FROM stock_checkpoints WHERE product_id IN (SELECT product_id FROM composed_twins_products);
    INSERT INTO stock_checkpoint_stale (scope, period_end, product_id)
    SELECT mo.scope, mo.period_end, p.product_id FROM stock_checkpoint_months mo CROSS JOIN composed_twins_products p
    ON CONFLICT DO NOTHING;

    -- Units: each product's unit spellings, grouped by what a request that
    -- names them compares (composed, lower-cased). The first of a group (the
    -- composed one, else the base unit) keeps its name, composed; each other
    -- takes a name of its own, for the product and every line naming it.
    -- lines: the old name is a spelling of its own, and the lines that name
    -- it follow it.
    CREATE TEMP TABLE twin_unit_renames (product_id TEXT, old_name TEXT, new_name TEXT, lines BOOLEAN) ON COMMIT DROP;
    FOR r IN
        SELECT product_id, name,
               row_number() OVER (PARTITION BY product_id, lower(normalize(name, NFC))
                                  ORDER BY name IS NFC NORMALIZED DESC, is_base DESC, name) AS rank
        FROM (SELECT product_id, name, bool_or(is_base) AS is_base
              FROM (SELECT p.id AS product_id, p.unit AS name, TRUE AS is_base FROM products p
                    UNION ALL SELECT pu.product_id, pu.unit_name, pu.unit_name = p.unit
                    FROM product_units pu JOIN products p ON p.id = pu.product_id) u
              GROUP BY product_id, name) s
        ORDER BY product_id, rank, name
    LOOP
        CONTINUE WHEN r.name IS NFC NORMALIZED AND r.rank = 1;
        IF r.rank = 1 THEN
            fresh := normalize(r.name, NFC);
        ELSE
            fresh := pg_temp.twin_unit_name(r.product_id, normalize(r.name, NFC));
            INSERT INTO composed_twins_report(kind, detail)
            VALUES ('unit', format('đơn vị "%s" của hàng %s đổi tên thành "%s": hàng có hai đơn vị cùng một tên',
                                   normalize(r.name, NFC), r.product_id, fresh));
        END IF;
        INSERT INTO twin_unit_renames VALUES (r.product_id, r.name, fresh, TRUE);
        UPDATE products SET unit = fresh WHERE id = r.product_id AND unit = r.name;
        UPDATE product_units SET unit_name = fresh WHERE product_id = r.product_id AND unit_name = r.name;
    END LOOP;

    -- One name twice on a product (two spellings an earlier pass composed
    -- alike): the row after the first takes a name of its own; its lines
    -- cannot be told from the first's and stay with it.
    FOR r IN
        SELECT id, product_id, unit_name
        FROM (SELECT pu.id, pu.product_id, pu.unit_name,
                     row_number() OVER (PARTITION BY pu.product_id, lower(pu.unit_name)
                                        ORDER BY pu.unit_name = p.unit DESC, pu.is_base DESC, pu.id) AS rank
              FROM product_units pu JOIN products p ON p.id = pu.product_id) d
        WHERE rank > 1
        ORDER BY product_id, id
    LOOP
        fresh := pg_temp.twin_unit_name(r.product_id, r.unit_name);
        UPDATE product_units SET unit_name = fresh WHERE id = r.id;
        INSERT INTO twin_unit_renames VALUES (r.product_id, r.unit_name, fresh, FALSE);
        INSERT INTO composed_twins_report(kind, detail)
        VALUES ('unit', format('đơn vị "%s" của hàng %s đổi tên thành "%s": hàng có hai đơn vị cùng một tên'
                               ' (các dòng chứng từ cũ giữ đơn vị đầu)', r.unit_name, r.product_id, fresh));
    END LOOP;

    -- Every table whose lines name a product and its unit.
    FOR t IN
        SELECT c1.table_name AS tbl
        FROM information_schema.columns c1
        JOIN information_schema.columns c2 ON c2.table_schema = c1.table_schema AND c2.table_name = c1.table_name
             AND c2.column_name = 'unit'
        JOIN information_schema.tables tb ON tb.table_schema = c1.table_schema AND tb.table_name = c1.table_name
             AND tb.table_type = 'BASE TABLE'
        WHERE c1.table_schema = current_schema() AND c1.column_name = 'product_id'
        ORDER BY 1
    LOOP
        EXECUTE format('UPDATE %I x SET unit = r.new_name FROM twin_unit_renames r '
                       'WHERE r.lines AND x.product_id = r.product_id AND x.unit = r.old_name', t.tbl);
        -- A line's spelling its product does not hold is only composed.
        EXECUTE format('UPDATE %I SET unit = normalize(unit, NFC) WHERE unit IS NOT NFC NORMALIZED', t.tbl);
    END LOOP;

    -- The names offered: each new name is one (and must be rounded where
    -- the name it comes from must), and a decomposed one goes
    -- where its composed twin stands, or is composed.
    INSERT INTO units (id, name, created_at)
    SELECT 'composed_' || md5(added.new_name), added.new_name, EXTRACT(EPOCH FROM now())::BIGINT
    FROM (SELECT DISTINCT new_name FROM twin_unit_renames WHERE new_name <> normalize(old_name, NFC)) added
    WHERE NOT EXISTS (SELECT 1 FROM units offered WHERE offered.name = added.new_name)
    ON CONFLICT DO NOTHING;
    INSERT INTO units_must_round (id, unit_name, note, created_at)
    SELECT 'composed_' || md5(added.new_name), added.new_name, m.note, EXTRACT(EPOCH FROM now())::BIGINT
    FROM (SELECT DISTINCT old_name, new_name FROM twin_unit_renames WHERE new_name <> normalize(old_name, NFC)) added
    JOIN units_must_round m ON m.unit_name = added.old_name
    ON CONFLICT DO NOTHING;
    DELETE FROM units u WHERE name IS NOT NFC NORMALIZED
        AND EXISTS (SELECT 1 FROM units o WHERE o.id <> u.id AND normalize(o.name, NFC) = normalize(u.name, NFC)
                    AND (o.name IS NFC NORMALIZED OR o.id < u.id));
    UPDATE units SET name = normalize(name, NFC) WHERE name IS NOT NFC NORMALIZED;
    DELETE FROM units_must_round u WHERE unit_name IS NOT NFC NORMALIZED
        AND EXISTS (SELECT 1 FROM units_must_round o WHERE o.id <> u.id
                    AND normalize(o.unit_name, NFC) = normalize(u.unit_name, NFC)
                    AND (o.unit_name IS NFC NORMALIZED OR o.id < u.id));
    UPDATE units_must_round SET unit_name = normalize(unit_name, NFC) WHERE unit_name IS NOT NFC NORMALIZED;
END
$twins$;

DROP FUNCTION pg_temp.twin_unit_name(TEXT, TEXT);
