-- Every stock movement keeps its effective date in its own row (doc_date), so
-- that the cost replay, the stock cards and the reports read a plain column in
-- place of a sub-select per row into the document table behind the movement.
-- The date is the causing document's date (0 for opening stock), or the
-- movement's created_at when its kind has no document date or the document is
-- gone. The stock ledger writer stores it; the triggers below keep it true
-- when a row arrives without one (older tools, restored or seeded rows), when
-- a document's date changes, and when a document row goes.

ALTER TABLE inventory_movements ADD COLUMN IF NOT EXISTS doc_date BIGINT;

-- The date a movement takes from its causing document, by kind; NULL when the
-- kind has no document date or the document does not exist.
CREATE OR REPLACE FUNCTION mv_movement_document_date(p_ref_type TEXT, p_ref_id TEXT) RETURNS BIGINT
LANGUAGE sql STABLE AS $$
    SELECT CASE p_ref_type
        WHEN 'opening' THEN 0::BIGINT
        WHEN 'opening_reverse' THEN 0::BIGINT
        WHEN 'disposal_reverse' THEN (SELECT disposal_date FROM stock_disposals WHERE id = p_ref_id)
        WHEN 'adjustment_reverse' THEN (SELECT adjust_date FROM stock_adjustments WHERE id = p_ref_id)
        WHEN 'sale' THEN (SELECT order_date FROM sale_orders WHERE id = p_ref_id)
        WHEN 'purchase' THEN (SELECT order_date FROM purchase_orders WHERE id = p_ref_id)
        WHEN 'sale_return' THEN (SELECT return_date FROM sale_returns WHERE id = p_ref_id)
        WHEN 'purchase_return' THEN (SELECT return_date FROM purchase_returns WHERE id = p_ref_id)
        WHEN 'transfer' THEN (SELECT transfer_date FROM stock_transfers WHERE id = p_ref_id)
        WHEN 'disposal' THEN (SELECT disposal_date FROM stock_disposals WHERE id = p_ref_id)
        WHEN 'adjustment' THEN (SELECT adjust_date FROM stock_adjustments WHERE id = p_ref_id)
        WHEN 'consignment' THEN (SELECT consign_date FROM consignment_outs WHERE id = p_ref_id)
        WHEN 'consignment_return' THEN (SELECT return_date FROM consignment_returns WHERE id = p_ref_id)
        ELSE NULL END
$$;

UPDATE inventory_movements
   SET doc_date = COALESCE(mv_movement_document_date(ref_type, ref_id), created_at)
 WHERE doc_date IS NULL;

ALTER TABLE inventory_movements ALTER COLUMN doc_date SET NOT NULL;

-- A movement written without a date, or whose document link or creation
-- time is rewritten, takes the date of the rule above.
CREATE OR REPLACE FUNCTION mv_movement_doc_date_fill() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NEW.doc_date := COALESCE(mv_movement_document_date(NEW.ref_type, NEW.ref_id), NEW.created_at);
    RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS trg_movement_doc_date_insert ON inventory_movements;
CREATE TRIGGER trg_movement_doc_date_insert BEFORE INSERT ON inventory_movements
    FOR EACH ROW WHEN (NEW.doc_date IS NULL) EXECUTE FUNCTION mv_movement_doc_date_fill();
DROP TRIGGER IF EXISTS trg_movement_doc_date_relink ON inventory_movements;
CREATE TRIGGER trg_movement_doc_date_relink BEFORE UPDATE OF ref_type, ref_id, created_at ON inventory_movements
    FOR EACH ROW WHEN (OLD.ref_type IS DISTINCT FROM NEW.ref_type OR OLD.ref_id IS DISTINCT FROM NEW.ref_id
                       OR OLD.created_at IS DISTINCT FROM NEW.created_at)
    EXECUTE FUNCTION mv_movement_doc_date_fill();

-- Fired even on a session in replica mode (a test or a tool that writes rows
-- without their documents): a row may never lack its date.
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movement_doc_date_insert;
ALTER TABLE inventory_movements ENABLE ALWAYS TRIGGER trg_movement_doc_date_relink;

-- A document that arrives, changes its date or goes re-dates the movements
-- that name it. Arguments: the document's date column, then the movement
-- kinds that take that date.
CREATE OR REPLACE FUNCTION mv_document_date_follow() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
    kinds TEXT[] := TG_ARGV[1:];
    d BIGINT;
BEGIN
    IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.id IS DISTINCT FROM NEW.id) THEN
        UPDATE inventory_movements m
           SET doc_date = COALESCE(mv_movement_document_date(m.ref_type, m.ref_id), m.created_at)
         WHERE m.ref_type = ANY(kinds) AND m.ref_id = OLD.id;
    END IF;
    IF TG_OP = 'DELETE' THEN
        RETURN OLD;
    END IF;
    d := (to_jsonb(NEW) ->> TG_ARGV[0])::BIGINT;
    UPDATE inventory_movements m SET doc_date = d
     WHERE m.ref_type = ANY(kinds) AND m.ref_id = NEW.id AND m.doc_date IS DISTINCT FROM d;
    RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS trg_sale_orders_movement_date ON sale_orders;
CREATE TRIGGER trg_sale_orders_movement_date AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON sale_orders
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('order_date', 'sale');
DROP TRIGGER IF EXISTS trg_purchase_orders_movement_date ON purchase_orders;
CREATE TRIGGER trg_purchase_orders_movement_date AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON purchase_orders
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('order_date', 'purchase');
DROP TRIGGER IF EXISTS trg_sale_returns_movement_date ON sale_returns;
CREATE TRIGGER trg_sale_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON sale_returns
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('return_date', 'sale_return');
DROP TRIGGER IF EXISTS trg_purchase_returns_movement_date ON purchase_returns;
CREATE TRIGGER trg_purchase_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON purchase_returns
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('return_date', 'purchase_return');
DROP TRIGGER IF EXISTS trg_stock_transfers_movement_date ON stock_transfers;
CREATE TRIGGER trg_stock_transfers_movement_date AFTER INSERT OR DELETE OR UPDATE OF transfer_date, id ON stock_transfers
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('transfer_date', 'transfer');
DROP TRIGGER IF EXISTS trg_stock_disposals_movement_date ON stock_disposals;
CREATE TRIGGER trg_stock_disposals_movement_date AFTER INSERT OR DELETE OR UPDATE OF disposal_date, id ON stock_disposals
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('disposal_date', 'disposal', 'disposal_reverse');
DROP TRIGGER IF EXISTS trg_stock_adjustments_movement_date ON stock_adjustments;
CREATE TRIGGER trg_stock_adjustments_movement_date AFTER INSERT OR DELETE OR UPDATE OF adjust_date, id ON stock_adjustments
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('adjust_date', 'adjustment', 'adjustment_reverse');
DROP TRIGGER IF EXISTS trg_consignment_outs_movement_date ON consignment_outs;
CREATE TRIGGER trg_consignment_outs_movement_date AFTER INSERT OR DELETE OR UPDATE OF consign_date, id ON consignment_outs
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('consign_date', 'consignment');
DROP TRIGGER IF EXISTS trg_consignment_returns_movement_date ON consignment_returns;
CREATE TRIGGER trg_consignment_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON consignment_returns
    FOR EACH ROW EXECUTE FUNCTION mv_document_date_follow('return_date', 'consignment_return');

ALTER TABLE sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_movement_date;
ALTER TABLE purchase_orders ENABLE ALWAYS TRIGGER trg_purchase_orders_movement_date;
ALTER TABLE sale_returns ENABLE ALWAYS TRIGGER trg_sale_returns_movement_date;
ALTER TABLE purchase_returns ENABLE ALWAYS TRIGGER trg_purchase_returns_movement_date;
ALTER TABLE stock_transfers ENABLE ALWAYS TRIGGER trg_stock_transfers_movement_date;
ALTER TABLE stock_disposals ENABLE ALWAYS TRIGGER trg_stock_disposals_movement_date;
ALTER TABLE stock_adjustments ENABLE ALWAYS TRIGGER trg_stock_adjustments_movement_date;
ALTER TABLE consignment_outs ENABLE ALWAYS TRIGGER trg_consignment_outs_movement_date;
ALTER TABLE consignment_returns ENABLE ALWAYS TRIGGER trg_consignment_returns_movement_date;
