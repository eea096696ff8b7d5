-- Deletes the rows of the demo data set: every row whose id begins with "seed"
-- in every table that has an id column, except the starter master data (groups,
-- accounts, expense codes, units, the main warehouse) and the settings, module
-- and role tables.
--
-- Foreign keys stay in force. Tables are deleted from in dependency order,
-- found by trying: a table whose rows are still referenced waits for a later
-- pass (its failed attempt is undone by the block's own savepoint). When a
-- pass makes no progress, something outside the demo set (a user's document
-- for a demo order, say) still refers to a demo row: the error ends the
-- statement and the transaction it runs in, so every demo row stays and no
-- reference is left dangling.
DO $$
DECLARE
    pending TEXT[];
    retry TEXT[];
    t TEXT;
    progressed BOOLEAN;
    last_error TEXT;
BEGIN
    SELECT array_agg(c.table_name::TEXT ORDER BY c.table_name::TEXT)
    INTO pending
    FROM information_schema.columns c
    JOIN information_schema.tables tb
      ON tb.table_schema = c.table_schema AND tb.table_name = c.table_name AND tb.table_type = 'BASE TABLE'
    WHERE c.table_schema = 'public'
      AND c.column_name = 'id'
      AND c.table_name NOT IN ('customer_groups', 'supplier_groups', 'product_groups', 'accounts', 'expense_codes',
                               'units', 'app_config', 'modules', 'roles', 'role_permissions');

    WHILE pending IS NOT NULL AND cardinality(pending) > 0 LOOP
        retry := '{}';
        progressed := FALSE;
        FOREACH t IN ARRAY pending LOOP
            BEGIN
                IF t = 'warehouses' THEN
                    DELETE FROM warehouses WHERE id LIKE 'seed%' AND id <> 'seed_wh_main';
                ELSE
                    EXECUTE format('DELETE FROM %I WHERE id::text LIKE ''seed%%''', t);
                END IF;
                progressed := TRUE;
            EXCEPTION WHEN foreign_key_violation THEN
                retry := retry || t;
                last_error := SQLERRM;
            END;
        END LOOP;
        IF NOT progressed THEN
            RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation', MESSAGE = last_error;
        END IF;
        pending := retry;
    END LOOP;
END
$$;
