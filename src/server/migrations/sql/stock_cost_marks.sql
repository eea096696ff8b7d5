-- Cost marks: a stock key's replay state (running quantity and average, before
-- the closed-month anchors that come after it) right after one movement of its
-- ledger, named by that movement's place in the costing order. The cost step
-- after a write starts from a key's latest mark and replays only the movements
-- after it, so its work does not grow with the key's history. A few marks are
-- kept per key: an edit that takes back the newest document falls to the mark
-- before it.
CREATE TABLE IF NOT EXISTS stock_cost_marks (
    product_id TEXT NOT NULL,
    warehouse_id TEXT NOT NULL,
    lot TEXT NOT NULL,
    -- The movement's costing-order keys, as the costing-order index has them.
    doc_date BIGINT NOT NULL,
    ref_id TEXT NOT NULL,
    reversal INT NOT NULL,
    inbound INT NOT NULL,
    created_at BIGINT NOT NULL,
    movement_id TEXT NOT NULL,
    quantity DOUBLE PRECISION NOT NULL,
    avg_cost DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (product_id, warehouse_id, lot, doc_date, ref_id, reversal, inbound, created_at, movement_id)
);

-- The stock checks' walk of the key's ledger up to the mark's movement (the
-- stored quantities added one after another from 0, and the lowest balance on
-- the way, never above 0), so a stock-cover check goes on from the latest mark
-- instead of reading the month's movements again. A mark made before the walk
-- was kept has none and cannot start one: those marks go, and the next write
-- of each key replays it once from its first movement.
ALTER TABLE stock_cost_marks ADD COLUMN IF NOT EXISTS walk_qty DOUBLE PRECISION;
ALTER TABLE stock_cost_marks ADD COLUMN IF NOT EXISTS walk_low DOUBLE PRECISION;
DELETE FROM stock_cost_marks WHERE walk_qty IS NULL OR walk_low IS NULL;

-- A movement written, changed or deleted at or before a mark changes the
-- replay that mark holds: those marks go, in the writer's own transaction.
-- Marks before the movement stay true. A row whose keys cannot be compared
-- takes every mark of its key.
CREATE OR REPLACE FUNCTION mv_stock_cost_marks_forget() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        DELETE FROM stock_cost_marks k USING mv_new_movements m
         WHERE k.product_id = m.product_id AND k.warehouse_id = m.warehouse_id
           AND k.lot = COALESCE(m.lot_serial, '')
           AND (ROW(m.doc_date, COALESCE(m.ref_id, ''),
                    CASE WHEN COALESCE(m.ref_type, '') LIKE '%\_reverse' ESCAPE '\' THEN 1 ELSE 0 END,
                    CASE WHEN m.movement_type = 'in' THEN 1 ELSE 0 END, m.created_at, m.id)
                > ROW(k.doc_date, k.ref_id, k.reversal, k.inbound, k.created_at, k.movement_id)) IS NOT TRUE;
    END IF;
    IF TG_OP IN ('DELETE', 'UPDATE') THEN
        DELETE FROM stock_cost_marks k USING mv_old_movements m
         WHERE k.product_id = m.product_id AND k.warehouse_id = m.warehouse_id
           AND k.lot = COALESCE(m.lot_serial, '')
           AND (ROW(m.doc_date, COALESCE(m.ref_id, ''),
                    CASE WHEN COALESCE(m.ref_type, '') LIKE '%\_reverse' ESCAPE '\' THEN 1 ELSE 0 END,
                    CASE WHEN m.movement_type = 'in' THEN 1 ELSE 0 END, m.created_at, m.id)
                > ROW(k.doc_date, k.ref_id, k.reversal, k.inbound, k.created_at, k.movement_id)) IS NOT TRUE;
    END IF;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS trg_movements_cost_marks_insert ON inventory_movements;
CREATE TRIGGER trg_movements_cost_marks_insert AFTER INSERT ON inventory_movements
    REFERENCING NEW TABLE AS mv_new_movements
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_cost_marks_forget();
DROP TRIGGER IF EXISTS trg_movements_cost_marks_update ON inventory_movements;
CREATE TRIGGER trg_movements_cost_marks_update AFTER UPDATE ON inventory_movements
    REFERENCING OLD TABLE AS mv_old_movements NEW TABLE AS mv_new_movements
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_cost_marks_forget();
DROP TRIGGER IF EXISTS trg_movements_cost_marks_delete ON inventory_movements;
CREATE TRIGGER trg_movements_cost_marks_delete AFTER DELETE ON inventory_movements
    REFERENCING OLD TABLE AS mv_old_movements
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_cost_marks_forget();

-- Emptying the ledger at once leaves no mark standing.
CREATE OR REPLACE FUNCTION mv_stock_cost_marks_forget_all() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM stock_cost_marks;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS trg_movements_cost_marks_truncate ON inventory_movements;
CREATE TRIGGER trg_movements_cost_marks_truncate AFTER TRUNCATE ON inventory_movements
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_cost_marks_forget_all();

-- A month closed, reopened or re-snapshotted may land before a mark, where
-- the replay it holds never met it: every mark goes (such changes are rare,
-- and the next write of each key replays it once).
DROP TRIGGER IF EXISTS trg_period_locks_cost_marks ON period_locks;
CREATE TRIGGER trg_period_locks_cost_marks AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON period_locks
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_cost_marks_forget_all();
DROP TRIGGER IF EXISTS trg_period_snapshot_cost_marks ON period_inventory_snapshot;
CREATE TRIGGER trg_period_snapshot_cost_marks AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON period_inventory_snapshot
    FOR EACH STATEMENT EXECUTE FUNCTION mv_stock_cost_marks_forget_all();

-- Fired even on a session in replica mode (a restore's load, a tool that
-- writes rows without their documents): a stale mark may never survive a
-- change under it.
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_insert;
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_update;
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_delete;
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_truncate;
ALTER TABLE period_locks ENABLE ALWAYS TRIGGER trg_period_locks_cost_marks;
ALTER TABLE period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_cost_marks;
