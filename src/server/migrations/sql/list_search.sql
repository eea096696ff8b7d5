-- The lists' text search. A clerk types part of a number, a name or a note,
-- with or without accents; comparing unaccent(column) row by row read every
-- header of the shop twice (count and page). mervane_fold is the same
-- accent-free form, declared immutable so that trigram indexes can hold it:
-- a substring search then reads the index. Its dictionary is named with its
-- schema, so that a restore (which runs with an empty search path) builds
-- the same indexes.
CREATE EXTENSION IF NOT EXISTS pg_trgm;

CREATE OR REPLACE FUNCTION mervane_fold(t TEXT) RETURNS TEXT
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT public.unaccent('public.unaccent'::regdictionary, t) $$;

CREATE INDEX IF NOT EXISTS idx_sale_orders_fold_no ON sale_orders USING gin (mervane_fold(order_no) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_sale_orders_fold_note ON sale_orders USING gin (mervane_fold(note) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_purchase_orders_fold_no ON purchase_orders
    USING gin (mervane_fold(order_no) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_purchase_orders_fold_note ON purchase_orders USING gin (mervane_fold(note) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_quotations_fold_no ON quotations USING gin (mervane_fold(quote_no) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_quotations_fold_note ON quotations USING gin (mervane_fold(note) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_sale_returns_fold_no ON sale_returns USING gin (mervane_fold(return_no) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_sale_returns_fold_note ON sale_returns USING gin (mervane_fold(note) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_purchase_returns_fold_no ON purchase_returns
    USING gin (mervane_fold(return_no) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_purchase_returns_fold_note ON purchase_returns
    USING gin (mervane_fold(note) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_receipts_fold_no ON receipts USING gin (mervane_fold(receipt_no) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_receipts_fold_description ON receipts
    USING gin (mervane_fold(description) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_payments_fold_no ON payments USING gin (mervane_fold(payment_no) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_payments_fold_description ON payments
    USING gin (mervane_fold(description) gin_trgm_ops);

-- A document list looks up the partners whose name or code holds the text.
CREATE INDEX IF NOT EXISTS idx_customers_fold_name ON customers USING gin (mervane_fold(name) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_customers_fold_code ON customers USING gin (mervane_fold(code) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_suppliers_fold_name ON suppliers USING gin (mervane_fold(name) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_suppliers_fold_code ON suppliers USING gin (mervane_fold(code) gin_trgm_ops);

-- The partner and product lists and pickers match every typed word in one
-- text of the code, the name and, for a partner, the phone as stored and
-- by its digits alone.
CREATE INDEX IF NOT EXISTS idx_customers_fold_words ON customers USING gin (mervane_fold(code || ' ' || name || ' '
    || COALESCE(phone, '') || ' ' || regexp_replace(COALESCE(phone, ''), '[^0-9]', '', 'g')) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_suppliers_fold_words ON suppliers USING gin (mervane_fold(code || ' ' || name || ' '
    || COALESCE(phone, '') || ' ' || regexp_replace(COALESCE(phone, ''), '[^0-9]', '', 'g')) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_products_fold_words ON products
    USING gin (mervane_fold(code || ' ' || name) gin_trgm_ops);

-- A product code typed in a document list finds the documents whose lines
-- carry the product (the code as typed, in any case).
CREATE INDEX IF NOT EXISTS idx_products_lower_code ON products (lower(code));
CREATE INDEX IF NOT EXISTS idx_sale_order_items_product ON sale_order_items (product_id);
CREATE INDEX IF NOT EXISTS idx_purchase_order_items_product ON purchase_order_items (product_id);
CREATE INDEX IF NOT EXISTS idx_quotation_items_product ON quotation_items (product_id);
CREATE INDEX IF NOT EXISTS idx_sale_return_items_product ON sale_return_items (product_id);
CREATE INDEX IF NOT EXISTS idx_purchase_return_items_product ON purchase_return_items (product_id);

-- The audit log's search looks for its text literally in five columns: one
-- trigram index over them joined by a character no typed text holds.
CREATE INDEX IF NOT EXISTS idx_audit_logs_search ON audit_logs
    USING gin ((summary || E'\x1f' || COALESCE(doc_no, '') || E'\x1f' || COALESCE(username, '') || E'\x1f'
                || COALESCE(full_name, '') || E'\x1f' || path) gin_trgm_ops);
