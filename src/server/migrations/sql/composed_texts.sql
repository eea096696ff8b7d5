-- Texts stored before every request was brought to the composed Unicode form
-- (NFC): a name typed on a Mac was kept decomposed, so one word could be two
-- groups, two units or two spellings of one name. This brings every stored
-- text to NFC once. Look-alike groups and units become one where nothing
-- forbids it; what was merged, kept apart or left as it was is written to
-- composed_texts_report for the log.
--
-- Kept apart, as they are:
-- - a product group whose look-alike has commission rates of its own while
--   it has some too: one group cannot hold two rate histories;
-- - a unit whose look-alike is another unit of one and the same product: a
--   product cannot hold one unit name twice (with maybe two factors).
-- A text that would take a key another row already holds stays as it was.

CREATE TEMP TABLE composed_texts_report (seq SERIAL, kind TEXT NOT NULL, detail TEXT NOT NULL) ON COMMIT DROP;
CREATE TEMP TABLE composed_texts_kept (name TEXT PRIMARY KEY) ON COMMIT DROP;

DO $composed$
DECLARE
    party TEXT;
    g RECORD;
    u RECORD;
    twin_id TEXT;
    twin_name TEXT;
    twin_code TEXT;
    t RECORD;
    r RECORD;
    sets TEXT;
    needs TEXT;
    n BIGINT;
BEGIN
    -- Look-alike groups: the decomposed one joins its composed twin, or the
    -- first of its look-alikes met in creation order.
    FOREACH party IN ARRAY ARRAY['customer', 'supplier', 'product'] LOOP
        FOR g IN EXECUTE format('SELECT id, name, code FROM %I WHERE name IS NOT NFC NORMALIZED '
                                'ORDER BY created_at, id', party || '_groups') LOOP
            twin_id := NULL;
            EXECUTE format('SELECT id, name, code FROM %I WHERE name = normalize($1, NFC) AND id <> $2 '
                           'ORDER BY created_at, id LIMIT 1', party || '_groups')
                INTO twin_id, twin_name, twin_code USING g.name, g.id;
            IF twin_id IS NULL THEN
                EXECUTE format('UPDATE %I SET name = normalize(name, NFC) WHERE id = $1', party || '_groups')
                    USING g.id;
                CONTINUE;
            END IF;
            IF party = 'product'
               AND EXISTS (SELECT 1 FROM group_commission_rates WHERE product_group_id = g.id)
               AND EXISTS (SELECT 1 FROM group_commission_rates WHERE product_group_id = twin_id) THEN
                INSERT INTO composed_texts_kept VALUES (g.name) ON CONFLICT DO NOTHING;
                INSERT INTO composed_texts_report(kind, detail)
                VALUES ('kept', format('%s_groups "%s" (%s) và (%s): cả hai có hoa hồng theo nhóm',
                                       party, twin_name, coalesce(g.code, g.id), coalesce(twin_code, twin_id)));
                CONTINUE;
            END IF;
            IF party = 'product' THEN
                UPDATE group_commission_rates SET product_group_id = twin_id WHERE product_group_id = g.id;
            END IF;
            EXECUTE format('UPDATE %I SET %I = $1 WHERE %I = $2', party || 's', party || '_group_id',
                           party || '_group_id')
                USING twin_id, g.id;
            GET DIAGNOSTICS n = ROW_COUNT;
            EXECUTE format('DELETE FROM %I WHERE id = $1', party || '_groups') USING g.id;
            INSERT INTO composed_texts_report(kind, detail)
            VALUES ('merged', format('%s_groups "%s": (%s) gộp vào (%s), %s dòng chuyển nhóm',
                                     party, twin_name, coalesce(g.code, g.id), coalesce(twin_code, twin_id), n));
        END LOOP;
    END LOOP;

    -- A product holding two spellings of one unit name (alike once composed,
    -- in any case), whether or not the units offered list them: composed,
    -- it would hold one name twice with two factors, and the lines that
    -- name either could no longer be told apart. Both stay as they are for
    -- the repair after this step, which gives the product two names.
    INSERT INTO composed_texts_kept
    SELECT DISTINCT spelt.name
    FROM (SELECT id AS product_id, unit AS name FROM products
          UNION SELECT product_id, unit_name FROM product_units) spelt
    WHERE spelt.name IS NOT NFC NORMALIZED
      AND EXISTS (SELECT 1
                  FROM (SELECT id AS product_id, unit AS name FROM products
                        UNION SELECT product_id, unit_name FROM product_units) other
                  WHERE other.product_id = spelt.product_id AND other.name <> spelt.name
                    AND lower(normalize(other.name, NFC)) = lower(normalize(spelt.name, NFC)))
    ON CONFLICT DO NOTHING;

    -- Look-alike units: the decomposed name goes; every text that names it
    -- becomes the composed one in the pass below.
    FOR u IN SELECT id, name FROM units WHERE name IS NOT NFC NORMALIZED ORDER BY created_at, id LOOP
        twin_id := NULL;
        SELECT id, name INTO twin_id, twin_name FROM units WHERE name = normalize(u.name, NFC) AND id <> u.id;
        IF twin_id IS NULL THEN
            UPDATE units SET name = normalize(name, NFC) WHERE id = u.id;
            CONTINUE;
        END IF;
        IF u.name IN (SELECT name FROM composed_texts_kept) OR EXISTS (
            SELECT 1
            FROM products p
            WHERE (p.unit = u.name OR EXISTS (SELECT 1 FROM product_units pu
                                              WHERE pu.product_id = p.id AND pu.unit_name = u.name))
              AND (p.unit = twin_name OR EXISTS (SELECT 1 FROM product_units pu
                                                 WHERE pu.product_id = p.id AND pu.unit_name = twin_name))
        ) THEN
            INSERT INTO composed_texts_kept VALUES (u.name) ON CONFLICT DO NOTHING;
            INSERT INTO composed_texts_report(kind, detail)
            VALUES ('kept', format('units "%s": một hàng hoá có cả hai cách viết', twin_name));
            CONTINUE;
        END IF;
        DELETE FROM units WHERE id = u.id;
        DELETE FROM units_must_round m
        WHERE m.unit_name = u.name AND EXISTS (SELECT 1 FROM units_must_round k WHERE k.unit_name = twin_name);
        INSERT INTO composed_texts_report(kind, detail) VALUES ('merged', format('units "%s"', twin_name));
    END LOOP;

    -- Every other text of every table, one pass per table; a table where
    -- some row would take a key another holds goes row by row.
    FOR t IN
        SELECT c.table_name AS tbl,
               string_agg(format(CASE WHEN c.data_type IN ('json', 'jsonb')
                                      THEN '%1$I = CASE WHEN %1$I::text IS NFC NORMALIZED THEN %1$I '
                                           'ELSE normalize(%1$I::text, NFC)::%2$s END'
                                      ELSE '%1$I = CASE WHEN %1$I IS NFC NORMALIZED '
                                           'OR %1$I IN (SELECT name FROM composed_texts_kept) THEN %1$I '
                                           'ELSE normalize(%1$I, NFC) END' END,
                                 c.column_name, c.data_type), ', ' ORDER BY c.ordinal_position) AS sets,
               string_agg(format(CASE WHEN c.data_type IN ('json', 'jsonb')
                                      THEN '%1$I::text IS NOT NFC NORMALIZED'
                                      ELSE '(%1$I IS NOT NFC NORMALIZED '
                                           'AND %1$I NOT IN (SELECT name FROM composed_texts_kept))' END,
                                 c.column_name), ' OR ' ORDER BY c.ordinal_position) AS needs
        FROM information_schema.columns c
        JOIN information_schema.tables tb ON tb.table_schema = c.table_schema AND tb.table_name = c.table_name
        WHERE c.table_schema = current_schema()
          AND tb.table_type = 'BASE TABLE'
          AND c.is_generated = 'NEVER'
          AND c.data_type IN ('text', 'character varying', 'character', 'json', 'jsonb')
        GROUP BY c.table_name
        ORDER BY c.table_name
    LOOP
        BEGIN
            EXECUTE format('UPDATE %I SET %s WHERE %s', t.tbl, t.sets, t.needs);
            GET DIAGNOSTICS n = ROW_COUNT;
            IF n > 0 THEN
                INSERT INTO composed_texts_report(kind, detail) VALUES ('rows', format('%s: %s', t.tbl, n));
            END IF;
        EXCEPTION WHEN unique_violation THEN
            n := 0;
            FOR r IN EXECUTE format('SELECT ctid AS at FROM %I WHERE %s', t.tbl, t.needs) LOOP
                BEGIN
                    EXECUTE format('UPDATE %I SET %s WHERE ctid = $1', t.tbl, t.sets) USING r.at;
                    n := n + 1;
                EXCEPTION WHEN unique_violation THEN
                    INSERT INTO composed_texts_report(kind, detail)
                    VALUES ('left', format('%s dòng %s: trùng khoá với một dòng đã có', t.tbl, r.at));
                END;
            END LOOP;
            IF n > 0 THEN
                INSERT INTO composed_texts_report(kind, detail) VALUES ('rows', format('%s: %s', t.tbl, n));
            END IF;
        END;
    END LOOP;
END
$composed$;
