-- Every sale and purchase line keeps its order's date in its own row
-- (doc_date), so that a report of a window reads the window's lines by an
-- index of their own instead of every line joined to its order. The date is
-- the order's order_date, or NULL while the line's order is not there (a row
-- loaded before its order, a line left behind by a tool that wrote without
-- the foreign keys): exactly the lines a join to their order finds in a
-- window. The triggers below keep it so whatever writes the line or the
-- order: a save, a date edit, an import, the demo rows, a restore's steps.

ALTER TABLE sale_order_items ADD COLUMN IF NOT EXISTS doc_date BIGINT;
ALTER TABLE purchase_order_items ADD COLUMN IF NOT EXISTS doc_date BIGINT;

UPDATE sale_order_items i SET doc_date = o.order_date FROM sale_orders o
 WHERE o.id = i.sale_order_id AND i.doc_date IS DISTINCT FROM o.order_date;
UPDATE sale_order_items i SET doc_date = NULL
 WHERE i.doc_date IS NOT NULL AND NOT EXISTS (SELECT 1 FROM sale_orders o WHERE o.id = i.sale_order_id);
UPDATE purchase_order_items i SET doc_date = o.order_date FROM purchase_orders o
 WHERE o.id = i.purchase_order_id AND i.doc_date IS DISTINCT FROM o.order_date;
UPDATE purchase_order_items i SET doc_date = NULL
 WHERE i.doc_date IS NOT NULL AND NOT EXISTS (SELECT 1 FROM purchase_orders o WHERE o.id = i.purchase_order_id);

-- A line takes its order's date whatever date it was written with: a writer
-- cannot give it another.
CREATE OR REPLACE FUNCTION mv_sale_line_doc_date() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NEW.doc_date := (SELECT o.order_date FROM sale_orders o WHERE o.id = NEW.sale_order_id);
    RETURN NEW;
END
$$;
CREATE OR REPLACE FUNCTION mv_purchase_line_doc_date() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NEW.doc_date := (SELECT o.order_date FROM purchase_orders o WHERE o.id = NEW.purchase_order_id);
    RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS trg_sale_line_doc_date ON sale_order_items;
CREATE TRIGGER trg_sale_line_doc_date BEFORE INSERT OR UPDATE OF sale_order_id, doc_date ON sale_order_items
    FOR EACH ROW EXECUTE FUNCTION mv_sale_line_doc_date();
DROP TRIGGER IF EXISTS trg_purchase_line_doc_date ON purchase_order_items;
CREATE TRIGGER trg_purchase_line_doc_date BEFORE INSERT OR UPDATE OF purchase_order_id, doc_date ON purchase_order_items
    FOR EACH ROW EXECUTE FUNCTION mv_purchase_line_doc_date();

-- An order that arrives, changes its date or its id, or goes re-dates its
-- lines (each line's own trigger reads the order's date again).
CREATE OR REPLACE FUNCTION mv_sale_order_line_dates() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.id IS DISTINCT FROM NEW.id) THEN
        UPDATE sale_order_items SET doc_date = NULL WHERE sale_order_id = OLD.id AND doc_date IS NOT NULL;
    END IF;
    IF TG_OP = 'DELETE' THEN
        RETURN OLD;
    END IF;
    UPDATE sale_order_items SET doc_date = NEW.order_date
     WHERE sale_order_id = NEW.id AND doc_date IS DISTINCT FROM NEW.order_date;
    RETURN NEW;
END
$$;
CREATE OR REPLACE FUNCTION mv_purchase_order_line_dates() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.id IS DISTINCT FROM NEW.id) THEN
        UPDATE purchase_order_items SET doc_date = NULL WHERE purchase_order_id = OLD.id AND doc_date IS NOT NULL;
    END IF;
    IF TG_OP = 'DELETE' THEN
        RETURN OLD;
    END IF;
    UPDATE purchase_order_items SET doc_date = NEW.order_date
     WHERE purchase_order_id = NEW.id AND doc_date IS DISTINCT FROM NEW.order_date;
    RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS trg_sale_orders_line_dates ON sale_orders;
CREATE TRIGGER trg_sale_orders_line_dates AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON sale_orders
    FOR EACH ROW EXECUTE FUNCTION mv_sale_order_line_dates();
DROP TRIGGER IF EXISTS trg_purchase_orders_line_dates ON purchase_orders;
CREATE TRIGGER trg_purchase_orders_line_dates AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON purchase_orders
    FOR EACH ROW EXECUTE FUNCTION mv_purchase_order_line_dates();

-- Fired even on a session in replica mode (a test or a tool that writes rows
-- without their documents): a line may never carry another date.
ALTER TABLE sale_order_items ENABLE ALWAYS TRIGGER trg_sale_line_doc_date;
ALTER TABLE purchase_order_items ENABLE ALWAYS TRIGGER trg_purchase_line_doc_date;
ALTER TABLE sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_line_dates;
ALTER TABLE purchase_orders ENABLE ALWAYS TRIGGER trg_purchase_orders_line_dates;

-- The window's sale lines with what their cost needs, read from the index
-- alone; the purchase lines of a window by their date.
CREATE INDEX IF NOT EXISTS idx_sale_order_items_doc_date
    ON sale_order_items (doc_date) INCLUDE (product_id, unit, quantity, cost_price);
CREATE INDEX IF NOT EXISTS idx_purchase_order_items_doc_date ON purchase_order_items (doc_date);

-- The planner learns the new dates at once, not at the next automatic analyze:
-- until then it would take a year of lines for a few days of them.
ANALYZE sale_order_items (doc_date);
ANALYZE purchase_order_items (doc_date);
