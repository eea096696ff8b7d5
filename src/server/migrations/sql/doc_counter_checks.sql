-- Counter checks: a scope listed here has a counter at or above the highest
-- sequence any document of its table stores (the sequences numbering counts:
-- 1 to 9 digits), so the next number is the counter's next value and no
-- document table is searched. The numbering lists a scope after it brought the
-- counter up to the table; a document written or renumbered past the counter
-- (an import, a number typed by hand, a restored row) and a counter lowered or
-- deleted take the scope off the list, and the next number searches the table
-- once again, as every number did before.
CREATE TABLE IF NOT EXISTS doc_counter_checks (
    scope TEXT PRIMARY KEY
);

-- Argument: the table's number column.
CREATE OR REPLACE FUNCTION mv_doc_counter_checks_number() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
    num TEXT := to_jsonb(NEW) ->> TG_ARGV[0];
    seq TEXT;
    sc TEXT;
    counter BIGINT;
BEGIN
    IF num IS NULL OR (TG_OP = 'UPDATE' AND num IS NOT DISTINCT FROM (to_jsonb(OLD) ->> TG_ARGV[0])) THEN
        RETURN NULL;
    END IF;
    seq := split_part(num, '-', 3);
    IF seq !~ '^[0-9]{1,9}$' THEN
        RETURN NULL;
    END IF;
    sc := split_part(num, '-', 1) || '-' || split_part(num, '-', 2);
    -- Shared lock: a numbering of the scope in flight is waited for, so its
    -- raised counter (and its new check) is what this row is compared with.
    SELECT c.n INTO counter FROM doc_counters c WHERE c.scope = sc FOR SHARE;
    IF counter IS NULL OR counter < seq::BIGINT THEN
        DELETE FROM doc_counter_checks WHERE scope = sc;
    END IF;
    RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION mv_doc_counter_checks_counter() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM doc_counter_checks WHERE scope = OLD.scope;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS trg_doc_counters_checks_lowered ON doc_counters;
CREATE TRIGGER trg_doc_counters_checks_lowered AFTER UPDATE ON doc_counters
    FOR EACH ROW WHEN (NEW.n < OLD.n OR NEW.scope IS DISTINCT FROM OLD.scope)
    EXECUTE FUNCTION mv_doc_counter_checks_counter();
DROP TRIGGER IF EXISTS trg_doc_counters_checks_deleted ON doc_counters;
CREATE TRIGGER trg_doc_counters_checks_deleted AFTER DELETE ON doc_counters
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_counter();
CREATE OR REPLACE FUNCTION mv_doc_counter_checks_clear() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM doc_counter_checks;
    RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS trg_doc_counters_checks_truncated ON doc_counters;
CREATE TRIGGER trg_doc_counters_checks_truncated AFTER TRUNCATE ON doc_counters
    FOR EACH STATEMENT EXECUTE FUNCTION mv_doc_counter_checks_clear();
ALTER TABLE doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_lowered;
ALTER TABLE doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_deleted;
ALTER TABLE doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_truncated;

-- Fired even on a session in replica mode (a restore's load): a check may
-- never outlive a number past its counter.
DROP TRIGGER IF EXISTS trg_sale_orders_counter_checks ON sale_orders;
CREATE TRIGGER trg_sale_orders_counter_checks AFTER INSERT OR UPDATE OF order_no ON sale_orders
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('order_no');
ALTER TABLE sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_counter_checks;
DROP TRIGGER IF EXISTS trg_purchase_orders_counter_checks ON purchase_orders;
CREATE TRIGGER trg_purchase_orders_counter_checks AFTER INSERT OR UPDATE OF order_no ON purchase_orders
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('order_no');
ALTER TABLE purchase_orders ENABLE ALWAYS TRIGGER trg_purchase_orders_counter_checks;
DROP TRIGGER IF EXISTS trg_receipts_counter_checks ON receipts;
CREATE TRIGGER trg_receipts_counter_checks AFTER INSERT OR UPDATE OF receipt_no ON receipts
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('receipt_no');
ALTER TABLE receipts ENABLE ALWAYS TRIGGER trg_receipts_counter_checks;
DROP TRIGGER IF EXISTS trg_payments_counter_checks ON payments;
CREATE TRIGGER trg_payments_counter_checks AFTER INSERT OR UPDATE OF payment_no ON payments
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('payment_no');
ALTER TABLE payments ENABLE ALWAYS TRIGGER trg_payments_counter_checks;
DROP TRIGGER IF EXISTS trg_deposits_counter_checks ON deposits;
CREATE TRIGGER trg_deposits_counter_checks AFTER INSERT OR UPDATE OF deposit_no ON deposits
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('deposit_no');
ALTER TABLE deposits ENABLE ALWAYS TRIGGER trg_deposits_counter_checks;
DROP TRIGGER IF EXISTS trg_stock_transfers_counter_checks ON stock_transfers;
CREATE TRIGGER trg_stock_transfers_counter_checks AFTER INSERT OR UPDATE OF transfer_no ON stock_transfers
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('transfer_no');
ALTER TABLE stock_transfers ENABLE ALWAYS TRIGGER trg_stock_transfers_counter_checks;
DROP TRIGGER IF EXISTS trg_stock_disposals_counter_checks ON stock_disposals;
CREATE TRIGGER trg_stock_disposals_counter_checks AFTER INSERT OR UPDATE OF disposal_no ON stock_disposals
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('disposal_no');
ALTER TABLE stock_disposals ENABLE ALWAYS TRIGGER trg_stock_disposals_counter_checks;
DROP TRIGGER IF EXISTS trg_quotations_counter_checks ON quotations;
CREATE TRIGGER trg_quotations_counter_checks AFTER INSERT OR UPDATE OF quote_no ON quotations
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('quote_no');
ALTER TABLE quotations ENABLE ALWAYS TRIGGER trg_quotations_counter_checks;
DROP TRIGGER IF EXISTS trg_stock_adjustments_counter_checks ON stock_adjustments;
CREATE TRIGGER trg_stock_adjustments_counter_checks AFTER INSERT OR UPDATE OF adjust_no ON stock_adjustments
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('adjust_no');
ALTER TABLE stock_adjustments ENABLE ALWAYS TRIGGER trg_stock_adjustments_counter_checks;
DROP TRIGGER IF EXISTS trg_sale_returns_counter_checks ON sale_returns;
CREATE TRIGGER trg_sale_returns_counter_checks AFTER INSERT OR UPDATE OF return_no ON sale_returns
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('return_no');
ALTER TABLE sale_returns ENABLE ALWAYS TRIGGER trg_sale_returns_counter_checks;
DROP TRIGGER IF EXISTS trg_purchase_returns_counter_checks ON purchase_returns;
CREATE TRIGGER trg_purchase_returns_counter_checks AFTER INSERT OR UPDATE OF return_no ON purchase_returns
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('return_no');
ALTER TABLE purchase_returns ENABLE ALWAYS TRIGGER trg_purchase_returns_counter_checks;
DROP TRIGGER IF EXISTS trg_debt_nettings_counter_checks ON debt_nettings;
CREATE TRIGGER trg_debt_nettings_counter_checks AFTER INSERT OR UPDATE OF netting_no ON debt_nettings
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('netting_no');
ALTER TABLE debt_nettings ENABLE ALWAYS TRIGGER trg_debt_nettings_counter_checks;
DROP TRIGGER IF EXISTS trg_internal_transfers_counter_checks ON internal_transfers;
CREATE TRIGGER trg_internal_transfers_counter_checks AFTER INSERT OR UPDATE OF transfer_no ON internal_transfers
    FOR EACH ROW EXECUTE FUNCTION mv_doc_counter_checks_number('transfer_no');
ALTER TABLE internal_transfers ENABLE ALWAYS TRIGGER trg_internal_transfers_counter_checks;
