-- Month checkpoints of the stock replay: per cost scope and month end, every
-- stock key's replay state after its movements dated up to that second and
-- the totals of those movements. A report replays from them only what came
-- after. A set is written whole; its month row says it is complete.
CREATE TABLE IF NOT EXISTS stock_checkpoint_months (
    scope TEXT NOT NULL,
    period_end BIGINT NOT NULL,
    made_at BIGINT NOT NULL,
    PRIMARY KEY (scope, period_end)
);
CREATE TABLE IF NOT EXISTS stock_checkpoints (
    scope TEXT NOT NULL,
    period_end BIGINT NOT NULL,
    product_id TEXT NOT NULL,
    warehouse_id TEXT NOT NULL,
    lot TEXT NOT NULL,
    quantity DOUBLE PRECISION NOT NULL,
    avg_cost DOUBLE PRECISION NOT NULL,
    company_qty DOUBLE PRECISION NOT NULL,
    in_qty DOUBLE PRECISION NOT NULL,
    in_value DOUBLE PRECISION NOT NULL,
    out_qty DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (scope, period_end, product_id, warehouse_id, lot)
);
-- An on-hand set's key also keeps the stock checks' walk of its ledger up to
-- the set's end (movement after movement from 0, in the order the checks
-- walk it): the balance there and the lowest balance on the way. A check
-- goes on from them over the movements after the set instead of reading the
-- key's whole history. NULL: read whole. The on-hand sets made before the
-- columns go once, so that the next on-hand report makes them with walks.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_name = 'stock_checkpoints'
                   AND column_name = 'ledger_low' AND table_schema = current_schema()) THEN
        ALTER TABLE stock_checkpoints ADD COLUMN ledger_qty DOUBLE PRECISION;
        ALTER TABLE stock_checkpoints ADD COLUMN ledger_low DOUBLE PRECISION;
        DELETE FROM stock_checkpoints WHERE scope LIKE 'on\_hand:%';
        DELETE FROM stock_checkpoint_months WHERE scope LIKE 'on\_hand:%';
    END IF;
END
$$;
-- No foreign key to the month rows: a set's tens of thousands of rows would
-- each check it on insert. Every statement that deletes month rows deletes
-- their rows first.
ALTER TABLE stock_checkpoints DROP CONSTRAINT IF EXISTS stock_checkpoints_scope_period_end_fkey;
CREATE INDEX IF NOT EXISTS idx_stock_checkpoint_months_end ON stock_checkpoint_months (period_end);

-- The products a back-dated change took out of a set: their rows are gone
-- from it, and a reader replays them from their first movement until a report
-- that reads every key fills them in again.
CREATE TABLE IF NOT EXISTS stock_checkpoint_stale (
    scope TEXT NOT NULL,
    period_end BIGINT NOT NULL,
    product_id TEXT NOT NULL,
    PRIMARY KEY (scope, period_end, product_id),
    FOREIGN KEY (scope, period_end) REFERENCES stock_checkpoint_months (scope, period_end) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_stock_checkpoints_product ON stock_checkpoints (product_id, period_end);

-- A movement written, changed or deleted moves its product's replay up to
-- every month end at or after its date (under company-wide costing the
-- product's warehouses share one average, so the product is the unit in both
-- scopes): those rows go and the sets list the product as stale, in the
-- writer's own transaction. A change of many products at once (a month's
-- costs rewritten, a restore) takes the sets from its earliest date whole:
-- marking each product would cost more than making the sets again. The rows'
-- table is always written first, so a set being made holds it against every
-- change.
CREATE OR REPLACE FUNCTION mv_stock_checkpoints_forget_movements() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
    products TEXT[];
    dates BIGINT[];
    earliest BIGINT;
    set_scope TEXT;
    set_end BIGINT;
    -- A close or a reopening settles the cost scopes' sets itself (it keeps
    -- the later sets of every product it did not move): its transaction is
    -- told the products and the first date, and only the on-hand sets are
    -- forgotten here.
    deferred BOOLEAN := COALESCE(current_setting('mervane.month_sets_deferred', true) = 'on', FALSE);
BEGIN
    IF TG_OP = 'INSERT' THEN
        SELECT array_agg(product_id), array_agg(d) INTO products, dates
          FROM (SELECT product_id, MIN(doc_date) AS d FROM mv_new_movements GROUP BY product_id) t;
    ELSIF TG_OP = 'DELETE' THEN
        SELECT array_agg(product_id), array_agg(d) INTO products, dates
          FROM (SELECT product_id, MIN(doc_date) AS d FROM mv_old_movements GROUP BY product_id) t;
    ELSE
        SELECT array_agg(product_id), array_agg(d) INTO products, dates
          FROM (SELECT product_id, MIN(doc_date) AS d FROM (SELECT product_id, doc_date FROM mv_old_movements
                UNION ALL SELECT product_id, doc_date FROM mv_new_movements) u GROUP BY product_id) t;
    END IF;
    IF products IS NULL THEN
        DELETE FROM stock_checkpoints WHERE FALSE;
        RETURN NULL;
    END IF;
    earliest := (SELECT MIN(x) FROM unnest(dates) x);
    IF deferred THEN
        PERFORM set_config('mervane.month_sets_moved_from',
                           LEAST(earliest, NULLIF(current_setting('mervane.month_sets_moved_from', true), '')::BIGINT)::TEXT,
                           true),
                set_config('mervane.month_sets_moved_products',
                           (COALESCE(NULLIF(current_setting('mervane.month_sets_moved_products', true), '')::TEXT[],
                                     '{}'::TEXT[]) || products)::TEXT, true);
    END IF;
    -- The rows' table first, as every change takes it; then the month rows
    -- this change reaches, in one order for every change: a change that
    -- deletes month rows holds them before it deletes, and one that lists
    -- its products on them holds them against that delete (a listing on a
    -- month row deleted meanwhile would break its foreign key, and the save
    -- would fail), so neither waits for the other in a circle.
    DELETE FROM stock_checkpoints WHERE FALSE;
    IF cardinality(products) > 64 THEN
        -- Set by set, through the month rows (every row belongs to its
        -- month's set, and the set's key leads the rows' key): only the rows
        -- that go are read, however many sets the table keeps, where a range
        -- of month ends alone would read every row's index entry.
        PERFORM 1 FROM stock_checkpoint_months
         WHERE period_end >= earliest AND (NOT deferred OR scope LIKE 'on\_hand:%' OR scope LIKE 'building:on\_hand:%')
         ORDER BY scope, period_end FOR UPDATE;
        FOR set_scope, set_end IN
            SELECT scope, period_end FROM stock_checkpoint_months
             WHERE period_end >= earliest AND (NOT deferred OR scope LIKE 'on\_hand:%')
        LOOP
            DELETE FROM stock_checkpoints WHERE scope = set_scope AND period_end = set_end;
        END LOOP;
        DELETE FROM stock_checkpoint_months
         WHERE period_end >= earliest AND (NOT deferred OR scope LIKE 'on\_hand:%' OR scope LIKE 'building:on\_hand:%');
        RETURN NULL;
    END IF;
    PERFORM 1 FROM stock_checkpoint_months
     WHERE period_end >= earliest AND (NOT deferred OR scope LIKE 'on\_hand:%' OR scope LIKE 'building:on\_hand:%')
     ORDER BY scope, period_end FOR KEY SHARE;
    DELETE FROM stock_checkpoints c USING unnest(products, dates) AS t(product_id, d)
     WHERE c.product_id = t.product_id AND c.period_end >= t.d AND (NOT deferred OR c.scope LIKE 'on\_hand:%');
    INSERT INTO stock_checkpoint_stale (scope, period_end, product_id)
    SELECT mo.scope, mo.period_end, t.product_id
      FROM (SELECT scope, period_end FROM stock_checkpoint_months
             WHERE period_end >= earliest AND (NOT deferred OR scope LIKE 'on\_hand:%' OR scope LIKE 'building:on\_hand:%')
             ORDER BY scope, period_end FOR KEY SHARE) mo
      JOIN unnest(products, dates) AS t(product_id, d) ON mo.period_end >= t.d
    ON CONFLICT DO NOTHING;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS trg_movements_checkpoints_insert ON inventory_movements;
CREATE TRIGGER trg_movements_checkpoints_insert AFTER INSERT ON inventory_movements
    REFERENCING NEW TABLE AS mv_new_movements
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_movements();
DROP TRIGGER IF EXISTS trg_movements_checkpoints_update ON inventory_movements;
CREATE TRIGGER trg_movements_checkpoints_update AFTER UPDATE ON inventory_movements
    REFERENCING OLD TABLE AS mv_old_movements NEW TABLE AS mv_new_movements
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_movements();
DROP TRIGGER IF EXISTS trg_movements_checkpoints_delete ON inventory_movements;
CREATE TRIGGER trg_movements_checkpoints_delete AFTER DELETE ON inventory_movements
    REFERENCING OLD TABLE AS mv_old_movements
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_movements();

-- A month closed, reopened or re-snapshotted anchors the replays from its
-- end on: the cost scopes' sets from that month's first second go (a month
-- out of the calendar takes every set). The on-hand sets stay: their replay
-- meets no anchor.
CREATE OR REPLACE FUNCTION mv_stock_checkpoints_month_start(p_year INT, p_month INT) RETURNS BIGINT
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN p_year BETWEEN 1970 AND 9999 AND p_month BETWEEN 1 AND 12
                THEN EXTRACT(EPOCH FROM make_timestamp(p_year, p_month, 1, 0, 0, 0))::BIGINT - 25200
                ELSE -9223372036854775807 - 1 END
$$;
CREATE OR REPLACE FUNCTION mv_stock_checkpoints_forget_months() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
    d BIGINT;
BEGIN
    IF TG_OP = 'INSERT' THEN
        SELECT MIN(mv_stock_checkpoints_month_start(period_year, period_month)) INTO d FROM mv_new_months;
    ELSIF TG_OP = 'DELETE' THEN
        SELECT MIN(mv_stock_checkpoints_month_start(period_year, period_month)) INTO d FROM mv_old_months;
    ELSE
        SELECT LEAST((SELECT MIN(mv_stock_checkpoints_month_start(period_year, period_month)) FROM mv_old_months),
                     (SELECT MIN(mv_stock_checkpoints_month_start(period_year, period_month)) FROM mv_new_months))
          INTO d;
    END IF;
    -- A close or a reopening of one month settles the sets itself: the sets
    -- after the month stand on each key's state at its end, and stay when
    -- that state comes out the same. It sets this flag for its transaction
    -- and is told the first month changed.
    IF current_setting('mervane.month_sets_deferred', true) = 'on' THEN
        IF d IS NOT NULL THEN
            PERFORM set_config('mervane.month_sets_changed_from',
                               LEAST(d, NULLIF(current_setting('mervane.month_sets_changed_from', true), '')::BIGINT)::TEXT,
                               true);
        END IF;
        DELETE FROM stock_checkpoints WHERE FALSE;  -- the rows' table's lock, as every change takes it
        RETURN NULL;
    END IF;
    -- The rows' table first, as every change writes it; the month rows
    -- that go are held first, in the order every change holds them.
    DELETE FROM stock_checkpoints WHERE FALSE;
    IF d IS NOT NULL THEN
        PERFORM 1 FROM stock_checkpoint_months WHERE period_end >= d AND scope NOT LIKE 'on\_hand:%'
         ORDER BY scope, period_end FOR UPDATE;
    END IF;
    DELETE FROM stock_checkpoints WHERE period_end >= d AND scope NOT LIKE 'on\_hand:%';
    IF d IS NOT NULL THEN
        DELETE FROM stock_checkpoint_months WHERE period_end >= d AND scope NOT LIKE 'on\_hand:%';
    END IF;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS trg_period_locks_checkpoints_insert ON period_locks;
CREATE TRIGGER trg_period_locks_checkpoints_insert AFTER INSERT ON period_locks
    REFERENCING NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_months();
DROP TRIGGER IF EXISTS trg_period_locks_checkpoints_update ON period_locks;
CREATE TRIGGER trg_period_locks_checkpoints_update AFTER UPDATE ON period_locks
    REFERENCING OLD TABLE AS mv_old_months NEW TABLE AS mv_new_months
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_months();
DROP TRIGGER IF EXISTS trg_period_locks_checkpoints_delete ON period_locks;
CREATE TRIGGER trg_period_locks_checkpoints_delete AFTER DELETE ON period_locks
    REFERENCING OLD TABLE AS mv_old_months FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_months();
DROP TRIGGER IF EXISTS trg_period_snapshot_checkpoints_insert ON period_inventory_snapshot;
CREATE TRIGGER trg_period_snapshot_checkpoints_insert AFTER INSERT ON period_inventory_snapshot
    REFERENCING NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_months();
DROP TRIGGER IF EXISTS trg_period_snapshot_checkpoints_update ON period_inventory_snapshot;
CREATE TRIGGER trg_period_snapshot_checkpoints_update AFTER UPDATE ON period_inventory_snapshot
    REFERENCING OLD TABLE AS mv_old_months NEW TABLE AS mv_new_months
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_months();
DROP TRIGGER IF EXISTS trg_period_snapshot_checkpoints_delete ON period_inventory_snapshot;
CREATE TRIGGER trg_period_snapshot_checkpoints_delete AFTER DELETE ON period_inventory_snapshot
    REFERENCING OLD TABLE AS mv_old_months FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_checkpoints_forget_months();

-- Fired even on a session in replica mode (a restore's load, a tool that
-- writes rows without their documents): a stale set may never survive a
-- change under it.
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_insert;
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_update;
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_delete;
ALTER TABLE period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_insert;
ALTER TABLE period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_update;
ALTER TABLE period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_delete;
ALTER TABLE period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_insert;
ALTER TABLE period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_update;
ALTER TABLE period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_delete;
