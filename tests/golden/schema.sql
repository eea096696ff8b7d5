CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA public;

COMMENT ON EXTENSION pg_trgm IS 'text similarity measurement and index searching based on trigrams';

CREATE EXTENSION IF NOT EXISTS unaccent WITH SCHEMA public;

COMMENT ON EXTENSION unaccent IS 'text search dictionary that removes accents';

CREATE FUNCTION public.mervane_fold(t text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT public.unaccent('public.unaccent'::regdictionary, t) $$;

CREATE FUNCTION public.mv_doc_counter_checks_clear() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    DELETE FROM doc_counter_checks;
    RETURN NULL;
END
$$;

CREATE FUNCTION public.mv_doc_counter_checks_counter() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    DELETE FROM doc_counter_checks WHERE scope = OLD.scope;
    RETURN NULL;
END
$$;

CREATE FUNCTION public.mv_doc_counter_checks_number() RETURNS trigger
    LANGUAGE plpgsql
    AS $_$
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
$_$;

CREATE FUNCTION public.mv_document_date_follow() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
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

CREATE FUNCTION public.mv_movement_doc_date_fill() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    NEW.doc_date := COALESCE(mv_movement_document_date(NEW.ref_type, NEW.ref_id), NEW.created_at);
    RETURN NEW;
END
$$;

CREATE FUNCTION public.mv_movement_document_date(p_ref_type text, p_ref_id text) RETURNS bigint
    LANGUAGE sql STABLE
    AS $$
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

CREATE FUNCTION public.mv_payment_allocations_line() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF NEW.line_id IS NULL THEN
        NEW.line_id := (SELECT l.id FROM payment_lines l WHERE l.voucher_id = NEW.payment_id ORDER BY l.affects_debt DESC, l.line_no ASC LIMIT 1);
    END IF;
    RETURN NEW;
END
$$;

CREATE FUNCTION public.mv_payment_lines_mirror() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        IF NOT EXISTS (SELECT 1 FROM payment_lines WHERE voucher_id = NEW.id) THEN
            INSERT INTO payment_lines (id, voucher_id, line_no, line_kind, expense_code_id, entity_id, amount, purchase_order_id, affects_debt, mirror)
            VALUES (NEW.id || '-L1', NEW.id, 1, CASE WHEN NEW.payment_type IN ('customer', 'supplier') THEN CASE WHEN COALESCE(NEW.expense_code_id, '') = '' OR (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%') THEN 'debt' ELSE 'expense' END ELSE CASE WHEN COALESCE(NEW.expense_code_id, '') = '' THEN 'other' ELSE 'expense' END END, NULLIF(NEW.expense_code_id, ''), NEW.entity_id, NEW.amount, NEW.purchase_order_id, (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%'), TRUE)
            ON CONFLICT (id) DO NOTHING;
        END IF;
    ELSE
        UPDATE payment_lines SET
            line_kind = CASE WHEN NEW.payment_type IN ('customer', 'supplier') THEN CASE WHEN COALESCE(NEW.expense_code_id, '') = '' OR (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%') THEN 'debt' ELSE 'expense' END ELSE CASE WHEN COALESCE(NEW.expense_code_id, '') = '' THEN 'other' ELSE 'expense' END END,
            expense_code_id = NULLIF(NEW.expense_code_id, ''),
            entity_id = NEW.entity_id,
            amount = NEW.amount,
            purchase_order_id = NEW.purchase_order_id,
            affects_debt = (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%')
        WHERE voucher_id = NEW.id AND mirror;
    END IF;
    RETURN NULL;
END
$$;

CREATE FUNCTION public.mv_purchase_line_doc_date() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    NEW.doc_date := (SELECT o.order_date FROM purchase_orders o WHERE o.id = NEW.purchase_order_id);
    RETURN NEW;
END
$$;

CREATE FUNCTION public.mv_purchase_order_line_dates() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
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

CREATE FUNCTION public.mv_receipt_allocations_line() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF NEW.line_id IS NULL THEN
        NEW.line_id := (SELECT l.id FROM receipt_lines l WHERE l.voucher_id = NEW.receipt_id ORDER BY l.affects_debt DESC, l.line_no ASC LIMIT 1);
    END IF;
    RETURN NEW;
END
$$;

CREATE FUNCTION public.mv_receipt_lines_mirror() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        IF NOT EXISTS (SELECT 1 FROM receipt_lines WHERE voucher_id = NEW.id) THEN
            INSERT INTO receipt_lines (id, voucher_id, line_no, line_kind, expense_code_id, entity_id, amount, sale_order_id, affects_debt, mirror)
            VALUES (NEW.id || '-L1', NEW.id, 1, CASE WHEN NEW.receipt_type IN ('customer', 'supplier') THEN CASE WHEN COALESCE(NEW.expense_code_id, '') = '' OR (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%') THEN 'debt' ELSE 'income' END ELSE CASE WHEN COALESCE(NEW.expense_code_id, '') = '' THEN 'other' ELSE 'income' END END, NULLIF(NEW.expense_code_id, ''), NEW.entity_id, NEW.amount, NEW.sale_order_id, (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%'), TRUE)
            ON CONFLICT (id) DO NOTHING;
        END IF;
    ELSE
        UPDATE receipt_lines SET
            line_kind = CASE WHEN NEW.receipt_type IN ('customer', 'supplier') THEN CASE WHEN COALESCE(NEW.expense_code_id, '') = '' OR (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%') THEN 'debt' ELSE 'income' END ELSE CASE WHEN COALESCE(NEW.expense_code_id, '') = '' THEN 'other' ELSE 'income' END END,
            expense_code_id = NULLIF(NEW.expense_code_id, ''),
            entity_id = NEW.entity_id,
            amount = NEW.amount,
            sale_order_id = NEW.sale_order_id,
            affects_debt = (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%')
        WHERE voucher_id = NEW.id AND mirror;
    END IF;
    RETURN NULL;
END
$$;

CREATE FUNCTION public.mv_sale_line_doc_date() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    NEW.doc_date := (SELECT o.order_date FROM sale_orders o WHERE o.id = NEW.sale_order_id);
    RETURN NEW;
END
$$;

CREATE FUNCTION public.mv_sale_order_line_dates() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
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

CREATE FUNCTION public.mv_stock_checkpoints_forget_months() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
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

CREATE FUNCTION public.mv_stock_checkpoints_forget_movements() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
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

CREATE FUNCTION public.mv_stock_checkpoints_month_start(p_year integer, p_month integer) RETURNS bigint
    LANGUAGE sql IMMUTABLE
    AS $$
    SELECT CASE WHEN p_year BETWEEN 1970 AND 9999 AND p_month BETWEEN 1 AND 12
                THEN EXTRACT(EPOCH FROM make_timestamp(p_year, p_month, 1, 0, 0, 0))::BIGINT - 25200
                ELSE -9223372036854775807 - 1 END
$$;

CREATE FUNCTION public.mv_stock_cost_marks_forget() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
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

CREATE FUNCTION public.mv_stock_cost_marks_forget_all() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    DELETE FROM stock_cost_marks;
    RETURN NULL;
END
$$;

CREATE TABLE public.accounts (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    type text DEFAULT 'cash'::text NOT NULL,
    bank_account text,
    opening_balance double precision DEFAULT 0,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL
);

CREATE TABLE public.app_config (
    key text NOT NULL,
    value text NOT NULL,
    updated_at bigint NOT NULL
);

CREATE TABLE public.attachments (
    id text NOT NULL,
    entity_type text NOT NULL,
    entity_id text NOT NULL,
    stored_name text NOT NULL,
    original_name text NOT NULL,
    mime text,
    size_bytes bigint DEFAULT 0 NOT NULL,
    created_at bigint NOT NULL
);

CREATE TABLE public.audit_logs (
    id text NOT NULL,
    at bigint NOT NULL,
    user_id text,
    username text,
    full_name text,
    action text NOT NULL,
    method text NOT NULL,
    path text NOT NULL,
    entity_type text,
    entity_id text,
    doc_no text,
    summary text DEFAULT ''::text NOT NULL,
    ip text,
    status integer DEFAULT 0 NOT NULL
);

CREATE TABLE public.consignment_out_items (
    id text NOT NULL,
    consign_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    sold_quantity double precision DEFAULT 0 NOT NULL,
    returned_quantity double precision DEFAULT 0 NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    lot_serial text
);

CREATE TABLE public.consignment_outs (
    id text NOT NULL,
    consign_no text NOT NULL,
    consign_date bigint NOT NULL,
    customer_id text NOT NULL,
    warehouse_id text NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL
);

CREATE TABLE public.consignment_return_items (
    id text NOT NULL,
    consign_return_id text NOT NULL,
    consign_item_id text NOT NULL,
    quantity double precision NOT NULL,
    lot_serial text
);

CREATE TABLE public.consignment_returns (
    id text NOT NULL,
    return_no text NOT NULL,
    return_date bigint NOT NULL,
    consign_id text NOT NULL,
    warehouse_id text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL
);

CREATE TABLE public.consignment_sale_items (
    id text NOT NULL,
    consign_sale_id text NOT NULL,
    consign_item_id text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    discount_pct double precision DEFAULT 0 NOT NULL,
    vat_pct double precision DEFAULT 0 NOT NULL
);

CREATE TABLE public.consignment_sales (
    id text NOT NULL,
    sale_no text NOT NULL,
    sale_date bigint NOT NULL,
    consign_id text NOT NULL,
    customer_id text NOT NULL,
    generated_sale_order_id text,
    note text,
    created_by text,
    created_at bigint NOT NULL
);

CREATE TABLE public.customer_groups (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL,
    code text
);

CREATE TABLE public.customers (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    address text,
    phone text,
    email text,
    tax_code text,
    customer_group_id text,
    sales_employee_id text,
    credit_limit double precision DEFAULT 0,
    credit_days integer DEFAULT 0,
    note text,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    opening_balance double precision DEFAULT 0 NOT NULL,
    opening_remaining double precision DEFAULT 0 NOT NULL,
    opening_balance_date bigint,
    no_credit boolean DEFAULT false NOT NULL
);

CREATE TABLE public.daily_unlock_requests (
    id text NOT NULL,
    requested_by text NOT NULL,
    target_date bigint NOT NULL,
    reason text,
    status text DEFAULT 'pending'::text NOT NULL,
    approved_by text,
    approved_at bigint,
    unlock_until bigint,
    created_at bigint NOT NULL,
    voucher_type text,
    voucher_id text,
    used_at bigint
);

CREATE TABLE public.debt_nettings (
    id text NOT NULL,
    netting_no text NOT NULL,
    netting_date bigint NOT NULL,
    entity_id text NOT NULL,
    receivable_amount double precision NOT NULL,
    payable_amount double precision NOT NULL,
    netted_amount double precision NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    customer_id text,
    supplier_id text,
    updated_at bigint
);

CREATE TABLE public.deposit_items (
    id text NOT NULL,
    deposit_id text NOT NULL,
    product_id text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    amount double precision NOT NULL,
    unit text
);

CREATE TABLE public.deposits (
    id text NOT NULL,
    deposit_no text NOT NULL,
    deposit_date bigint NOT NULL,
    direction text DEFAULT 'received'::text NOT NULL,
    entity_id text NOT NULL,
    account_id text,
    total_value double precision DEFAULT 0 NOT NULL,
    paid_amount double precision DEFAULT 0 NOT NULL,
    used_amount double precision DEFAULT 0 NOT NULL,
    remaining double precision DEFAULT 0 NOT NULL,
    status text DEFAULT 'active'::text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    price_hold_until bigint
);

CREATE TABLE public.doc_counter_checks (
    scope text NOT NULL
);

CREATE TABLE public.doc_counters (
    scope text NOT NULL,
    n bigint NOT NULL
);

CREATE TABLE public.expense_codes (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL
);

CREATE TABLE public.group_commission_rates (
    id text NOT NULL,
    product_group_id text NOT NULL,
    pct double precision NOT NULL,
    valid_from bigint NOT NULL,
    valid_to bigint,
    created_at bigint NOT NULL
);

CREATE TABLE public.internal_transfers (
    id text NOT NULL,
    transfer_no text NOT NULL,
    transfer_date bigint NOT NULL,
    from_account_id text NOT NULL,
    to_account_id text NOT NULL,
    amount double precision NOT NULL,
    description text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint
);

CREATE TABLE public.inventory (
    id text NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot_serial text,
    quantity double precision DEFAULT 0 NOT NULL,
    avg_cost double precision DEFAULT 0 NOT NULL,
    expires_at bigint
);

CREATE TABLE public.inventory_movements (
    id text NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot_serial text,
    movement_type text NOT NULL,
    quantity double precision NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    ref_type text,
    ref_id text,
    created_at bigint NOT NULL,
    doc_date bigint NOT NULL
);

CREATE TABLE public.kpi_tiers (
    id text NOT NULL,
    employee_id text NOT NULL,
    valid_from bigint NOT NULL,
    valid_to bigint,
    revenue_from double precision NOT NULL,
    pct double precision NOT NULL,
    created_at bigint NOT NULL
);

CREATE TABLE public.local_sessions (
    id text NOT NULL,
    user_id text NOT NULL,
    refresh_token_hash text NOT NULL,
    expires_at bigint NOT NULL,
    created_at bigint NOT NULL,
    access_jti text
);

CREATE TABLE public.local_users (
    id text NOT NULL,
    username text,
    email text,
    password_hash text NOT NULL,
    full_name text NOT NULL,
    role text DEFAULT 'employee'::text NOT NULL,
    is_active boolean DEFAULT true NOT NULL,
    kpi_target double precision DEFAULT 0,
    created_at bigint NOT NULL,
    code text,
    must_change_password boolean DEFAULT false NOT NULL,
    password_unset boolean DEFAULT false NOT NULL
);

CREATE TABLE public.netting_allocations (
    id text NOT NULL,
    netting_id text NOT NULL,
    ref_type text NOT NULL,
    order_id text NOT NULL,
    amount double precision NOT NULL
);

CREATE TABLE public.opening_stocks (
    id text NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    quantity double precision DEFAULT 0 NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    lot_serial text,
    created_at bigint NOT NULL,
    expires_at bigint,
    unit text
);

CREATE TABLE public.payment_allocations (
    id text NOT NULL,
    payment_id text NOT NULL,
    purchase_order_id text NOT NULL,
    amount double precision NOT NULL,
    line_id text
);

CREATE TABLE public.payment_lines (
    id text NOT NULL,
    voucher_id text NOT NULL,
    line_no integer NOT NULL,
    line_kind text NOT NULL,
    expense_code_id text,
    entity_id text,
    amount double precision NOT NULL,
    purchase_order_id text,
    allocate_to_orders text,
    note text,
    affects_debt boolean NOT NULL,
    mirror boolean DEFAULT false NOT NULL
);

CREATE TABLE public.payments (
    id text NOT NULL,
    payment_no text NOT NULL,
    payment_date bigint NOT NULL,
    payment_type text DEFAULT 'supplier'::text NOT NULL,
    entity_id text,
    account_id text NOT NULL,
    expense_code_id text,
    amount double precision NOT NULL,
    description text,
    purchase_order_id text,
    created_by text,
    created_at bigint NOT NULL,
    payment_classification text DEFAULT 'invoice'::text NOT NULL,
    is_opening_balance boolean DEFAULT false NOT NULL,
    payee text,
    refund_deposit_id text,
    updated_at bigint,
    fee_affects_debt boolean DEFAULT false NOT NULL
);

CREATE TABLE public.period_inventory_snapshot (
    id text NOT NULL,
    period_year integer NOT NULL,
    period_month integer NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot_serial text,
    quantity double precision DEFAULT 0 NOT NULL,
    avg_cost double precision DEFAULT 0 NOT NULL,
    created_at bigint NOT NULL
);

CREATE TABLE public.period_locks (
    id text NOT NULL,
    period_year integer NOT NULL,
    period_month integer NOT NULL,
    locked_at bigint NOT NULL,
    locked_by text
);

CREATE TABLE public.price_history (
    id text NOT NULL,
    product_id text NOT NULL,
    customer_id text,
    supplier_id text,
    txn_type text NOT NULL,
    unit text NOT NULL,
    unit_price double precision NOT NULL,
    txn_date bigint NOT NULL,
    sale_order_id text,
    purchase_order_id text,
    created_at bigint NOT NULL
);

CREATE TABLE public.product_commissions (
    id text NOT NULL,
    product_id text,
    commission_type text DEFAULT 'pct'::text NOT NULL,
    value double precision DEFAULT 0 NOT NULL,
    valid_from bigint NOT NULL,
    valid_to bigint,
    created_at bigint NOT NULL,
    target_type text DEFAULT 'product'::text NOT NULL,
    target_id text
);

CREATE TABLE public.product_groups (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL,
    code text
);

CREATE TABLE public.product_units (
    id text NOT NULL,
    product_id text NOT NULL,
    unit_name text NOT NULL,
    conversion_factor double precision DEFAULT 1 NOT NULL,
    is_base boolean DEFAULT false NOT NULL,
    unit_price double precision DEFAULT 0 NOT NULL
);

CREATE TABLE public.products (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    unit text DEFAULT 'cai'::text NOT NULL,
    default_price double precision DEFAULT 0,
    color text,
    product_group_id text,
    cost_method text DEFAULT 'average'::text NOT NULL,
    track_lot_serial boolean DEFAULT false NOT NULL,
    note text,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    min_stock double precision DEFAULT 0 NOT NULL,
    image_filename text,
    has_expiry boolean DEFAULT false NOT NULL
);

CREATE TABLE public.purchase_order_items (
    id text NOT NULL,
    purchase_order_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    vat_pct double precision DEFAULT 0 NOT NULL,
    vat_amount double precision DEFAULT 0 NOT NULL,
    line_total double precision NOT NULL,
    lot_serial text,
    note text,
    sort_order integer DEFAULT 0 NOT NULL,
    warehouse_id text,
    doc_date bigint
);

CREATE TABLE public.purchase_orders (
    id text NOT NULL,
    order_no text NOT NULL,
    order_date bigint NOT NULL,
    supplier_id text NOT NULL,
    warehouse_id text NOT NULL,
    subtotal double precision DEFAULT 0 NOT NULL,
    vat_total double precision DEFAULT 0 NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    paid double precision DEFAULT 0 NOT NULL,
    remaining double precision DEFAULT 0 NOT NULL,
    status text DEFAULT 'pending'::text NOT NULL,
    supplier_invoice_no text,
    supplier_invoice_date bigint,
    note text,
    created_by text,
    updated_by text,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    cost_includes_vat boolean DEFAULT false NOT NULL,
    extra_fee_1 double precision DEFAULT 0 NOT NULL,
    extra_fee_2 double precision DEFAULT 0 NOT NULL,
    extra_fee_3 double precision DEFAULT 0 NOT NULL,
    fee_labels text,
    fee_in_cost boolean
);

CREATE TABLE public.purchase_return_items (
    id text NOT NULL,
    purchase_return_id text NOT NULL,
    product_id text NOT NULL,
    quantity double precision NOT NULL,
    cost_price double precision NOT NULL,
    line_total double precision NOT NULL,
    lot_serial text,
    vat_pct double precision DEFAULT 0 NOT NULL,
    unit text
);

CREATE TABLE public.purchase_returns (
    id text NOT NULL,
    return_no text NOT NULL,
    return_date bigint NOT NULL,
    purchase_order_id text,
    supplier_id text NOT NULL,
    warehouse_id text NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    ky_tra boolean DEFAULT false NOT NULL,
    credit_cost double precision,
    updated_at bigint
);

CREATE TABLE public.quotation_items (
    id text NOT NULL,
    quotation_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    discount_pct double precision DEFAULT 0 NOT NULL,
    discount_amount double precision DEFAULT 0 NOT NULL,
    vat_pct double precision DEFAULT 0 NOT NULL,
    vat_amount double precision DEFAULT 0 NOT NULL,
    line_total double precision NOT NULL,
    sort_order integer DEFAULT 0 NOT NULL
);

CREATE TABLE public.quotations (
    id text NOT NULL,
    quote_no text NOT NULL,
    quote_date bigint NOT NULL,
    customer_id text NOT NULL,
    employee_id text,
    warehouse_id text,
    valid_until bigint,
    subtotal double precision DEFAULT 0 NOT NULL,
    discount_total double precision DEFAULT 0 NOT NULL,
    vat_total double precision DEFAULT 0 NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    converted_sale_id text,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL
);

CREATE TABLE public.receipt_allocations (
    id text NOT NULL,
    receipt_id text NOT NULL,
    sale_order_id text NOT NULL,
    amount double precision NOT NULL,
    auto_credit boolean DEFAULT false NOT NULL,
    line_id text
);

CREATE TABLE public.receipt_lines (
    id text NOT NULL,
    voucher_id text NOT NULL,
    line_no integer NOT NULL,
    line_kind text NOT NULL,
    expense_code_id text,
    entity_id text,
    amount double precision NOT NULL,
    sale_order_id text,
    allocate_to_orders text,
    note text,
    affects_debt boolean NOT NULL,
    mirror boolean DEFAULT false NOT NULL
);

CREATE TABLE public.receipts (
    id text NOT NULL,
    receipt_no text NOT NULL,
    receipt_date bigint NOT NULL,
    receipt_type text DEFAULT 'customer'::text NOT NULL,
    entity_id text,
    account_id text NOT NULL,
    amount double precision NOT NULL,
    description text,
    sale_order_id text,
    created_by text,
    created_at bigint NOT NULL,
    payment_classification text DEFAULT 'invoice'::text NOT NULL,
    is_opening_balance boolean DEFAULT false NOT NULL,
    expense_code_id text,
    payee text,
    refund_deposit_id text,
    updated_at bigint,
    fee_affects_debt boolean DEFAULT false NOT NULL
);

CREATE TABLE public.role_permissions (
    role text NOT NULL,
    feature text NOT NULL,
    allowed boolean DEFAULT false NOT NULL,
    updated_at bigint NOT NULL,
    can_add boolean DEFAULT false NOT NULL,
    can_edit boolean DEFAULT false NOT NULL,
    can_delete boolean DEFAULT false NOT NULL
);

CREATE TABLE public.roles (
    key text NOT NULL,
    label text NOT NULL,
    is_system boolean DEFAULT false NOT NULL,
    created_at bigint NOT NULL
);

CREATE TABLE public.sale_commissions (
    id text NOT NULL,
    sale_order_id text NOT NULL,
    sale_order_item_id text,
    employee_id text,
    product_id text,
    amount double precision NOT NULL,
    created_at bigint NOT NULL
);

CREATE TABLE public.sale_deposit_apps (
    id text NOT NULL,
    sale_order_id text NOT NULL,
    deposit_id text NOT NULL,
    amount double precision NOT NULL
);

CREATE TABLE public.sale_order_fees (
    id text NOT NULL,
    sale_order_id text NOT NULL,
    label text NOT NULL,
    amount double precision NOT NULL,
    created_at bigint NOT NULL,
    in_pnl boolean DEFAULT false NOT NULL
);

CREATE TABLE public.sale_order_items (
    id text NOT NULL,
    sale_order_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    discount_pct double precision DEFAULT 0 NOT NULL,
    discount_amount double precision DEFAULT 0 NOT NULL,
    vat_pct double precision DEFAULT 0 NOT NULL,
    vat_amount double precision DEFAULT 0 NOT NULL,
    line_total double precision NOT NULL,
    cost_price double precision DEFAULT 0 NOT NULL,
    lot_serial text,
    note text,
    sort_order integer DEFAULT 0 NOT NULL,
    warehouse_id text,
    deposit_item_id text,
    deposit_base_qty double precision DEFAULT 0 NOT NULL,
    doc_date bigint
);

CREATE TABLE public.sale_orders (
    id text NOT NULL,
    order_no text NOT NULL,
    order_date bigint NOT NULL,
    customer_id text NOT NULL,
    employee_id text,
    warehouse_id text NOT NULL,
    subtotal double precision DEFAULT 0 NOT NULL,
    discount_total double precision DEFAULT 0 NOT NULL,
    revenue double precision DEFAULT 0 NOT NULL,
    vat_total double precision DEFAULT 0 NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    paid double precision DEFAULT 0 NOT NULL,
    remaining double precision DEFAULT 0 NOT NULL,
    status text DEFAULT 'pending'::text NOT NULL,
    note text,
    created_by text,
    updated_by text,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    warehouse_confirmed_at bigint,
    warehouse_confirmed_by text,
    deposit_id text,
    deposit_applied double precision DEFAULT 0 NOT NULL,
    extra_fee_1 double precision DEFAULT 0 NOT NULL,
    extra_fee_2 double precision DEFAULT 0 NOT NULL,
    extra_fee_3 double precision DEFAULT 0 NOT NULL,
    extra_fee_1_in_pnl boolean DEFAULT false NOT NULL,
    extra_fee_2_in_pnl boolean DEFAULT false NOT NULL,
    extra_fee_3_in_pnl boolean DEFAULT false NOT NULL
);

CREATE TABLE public.sale_return_items (
    id text NOT NULL,
    sale_return_id text NOT NULL,
    product_id text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    line_total double precision NOT NULL,
    lot_serial text,
    vat_pct double precision DEFAULT 0 NOT NULL,
    unit text
);

CREATE TABLE public.sale_returns (
    id text NOT NULL,
    return_no text NOT NULL,
    return_date bigint NOT NULL,
    sale_order_id text,
    customer_id text NOT NULL,
    warehouse_id text NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    ky_tra boolean DEFAULT false NOT NULL,
    revenue_cut double precision,
    updated_at bigint
);

CREATE TABLE public.stock_adjustment_items (
    id text NOT NULL,
    adjust_id text NOT NULL,
    product_id text NOT NULL,
    system_qty double precision NOT NULL,
    actual_qty double precision NOT NULL,
    diff_qty double precision NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    lot_serial text,
    warehouse_id text,
    unit text
);

CREATE TABLE public.stock_adjustments (
    id text NOT NULL,
    adjust_no text NOT NULL,
    adjust_date bigint NOT NULL,
    warehouse_id text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint
);

CREATE TABLE public.stock_checkpoint_months (
    scope text NOT NULL,
    period_end bigint NOT NULL,
    made_at bigint NOT NULL
);

CREATE TABLE public.stock_checkpoint_stale (
    scope text NOT NULL,
    period_end bigint NOT NULL,
    product_id text NOT NULL
);

CREATE TABLE public.stock_checkpoints (
    scope text NOT NULL,
    period_end bigint NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot text NOT NULL,
    quantity double precision NOT NULL,
    avg_cost double precision NOT NULL,
    company_qty double precision NOT NULL,
    in_qty double precision NOT NULL,
    in_value double precision NOT NULL,
    out_qty double precision NOT NULL,
    ledger_qty double precision,
    ledger_low double precision
);

CREATE TABLE public.stock_cost_marks (
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot text NOT NULL,
    doc_date bigint NOT NULL,
    ref_id text NOT NULL,
    reversal integer NOT NULL,
    inbound integer NOT NULL,
    created_at bigint NOT NULL,
    movement_id text NOT NULL,
    quantity double precision NOT NULL,
    avg_cost double precision NOT NULL,
    walk_qty double precision,
    walk_low double precision
);

CREATE TABLE public.stock_disposal_items (
    id text NOT NULL,
    disposal_id text NOT NULL,
    product_id text NOT NULL,
    quantity double precision NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    line_cost double precision DEFAULT 0 NOT NULL,
    lot_serial text,
    warehouse_id text,
    unit text
);

CREATE TABLE public.stock_disposals (
    id text NOT NULL,
    disposal_no text NOT NULL,
    disposal_date bigint NOT NULL,
    warehouse_id text NOT NULL,
    reason text,
    total_cost double precision DEFAULT 0 NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint
);

CREATE TABLE public.stock_transfer_items (
    id text NOT NULL,
    transfer_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    lot_serial text,
    to_warehouse_id text,
    from_warehouse_id text
);

CREATE TABLE public.stock_transfers (
    id text NOT NULL,
    transfer_no text NOT NULL,
    transfer_date bigint NOT NULL,
    from_warehouse_id text NOT NULL,
    to_warehouse_id text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint
);

CREATE TABLE public.supplier_groups (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL,
    code text
);

CREATE TABLE public.suppliers (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    address text,
    phone text,
    email text,
    tax_code text,
    supplier_group_id text,
    credit_limit double precision DEFAULT 0,
    credit_days integer DEFAULT 0,
    note text,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    opening_balance double precision DEFAULT 0 NOT NULL,
    opening_remaining double precision DEFAULT 0 NOT NULL,
    opening_balance_date bigint
);

CREATE TABLE public.units (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL
);

CREATE TABLE public.units_must_round (
    id text NOT NULL,
    unit_name text NOT NULL,
    note text,
    created_at bigint NOT NULL
);

CREATE TABLE public.warehouses (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    address text,
    manager_id text,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL
);

ALTER TABLE ONLY public.accounts
    ADD CONSTRAINT accounts_code_key UNIQUE (code);

ALTER TABLE ONLY public.accounts
    ADD CONSTRAINT accounts_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.app_config
    ADD CONSTRAINT app_config_pkey PRIMARY KEY (key);

ALTER TABLE ONLY public.attachments
    ADD CONSTRAINT attachments_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.audit_logs
    ADD CONSTRAINT audit_logs_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.consignment_out_items
    ADD CONSTRAINT consignment_out_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_consign_no_key UNIQUE (consign_no);

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.consignment_return_items
    ADD CONSTRAINT consignment_return_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_return_no_key UNIQUE (return_no);

ALTER TABLE ONLY public.consignment_sale_items
    ADD CONSTRAINT consignment_sale_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_sale_no_key UNIQUE (sale_no);

ALTER TABLE ONLY public.customer_groups
    ADD CONSTRAINT customer_groups_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_code_key UNIQUE (code);

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.daily_unlock_requests
    ADD CONSTRAINT daily_unlock_requests_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.debt_nettings
    ADD CONSTRAINT debt_nettings_netting_no_key UNIQUE (netting_no);

ALTER TABLE ONLY public.debt_nettings
    ADD CONSTRAINT debt_nettings_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.deposit_items
    ADD CONSTRAINT deposit_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.deposits
    ADD CONSTRAINT deposits_deposit_no_key UNIQUE (deposit_no);

ALTER TABLE ONLY public.deposits
    ADD CONSTRAINT deposits_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.doc_counter_checks
    ADD CONSTRAINT doc_counter_checks_pkey PRIMARY KEY (scope);

ALTER TABLE ONLY public.doc_counters
    ADD CONSTRAINT doc_counters_pkey PRIMARY KEY (scope);

ALTER TABLE ONLY public.expense_codes
    ADD CONSTRAINT expense_codes_code_key UNIQUE (code);

ALTER TABLE ONLY public.expense_codes
    ADD CONSTRAINT expense_codes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.group_commission_rates
    ADD CONSTRAINT group_commission_rates_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_transfer_no_key UNIQUE (transfer_no);

ALTER TABLE ONLY public.inventory_movements
    ADD CONSTRAINT inventory_movements_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.inventory
    ADD CONSTRAINT inventory_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.kpi_tiers
    ADD CONSTRAINT kpi_tiers_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.local_sessions
    ADD CONSTRAINT local_sessions_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.local_sessions
    ADD CONSTRAINT local_sessions_refresh_token_hash_key UNIQUE (refresh_token_hash);

ALTER TABLE ONLY public.local_users
    ADD CONSTRAINT local_users_email_key UNIQUE (email);

ALTER TABLE ONLY public.local_users
    ADD CONSTRAINT local_users_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.local_users
    ADD CONSTRAINT local_users_username_key UNIQUE (username);

ALTER TABLE ONLY public.netting_allocations
    ADD CONSTRAINT netting_allocations_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.opening_stocks
    ADD CONSTRAINT opening_stocks_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.payment_allocations
    ADD CONSTRAINT payment_allocations_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.payment_lines
    ADD CONSTRAINT payment_lines_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_payment_no_key UNIQUE (payment_no);

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.period_inventory_snapshot
    ADD CONSTRAINT period_inventory_snapshot_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.period_locks
    ADD CONSTRAINT period_locks_period_year_period_month_key UNIQUE (period_year, period_month);

ALTER TABLE ONLY public.period_locks
    ADD CONSTRAINT period_locks_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.product_commissions
    ADD CONSTRAINT product_commissions_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.product_groups
    ADD CONSTRAINT product_groups_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.product_units
    ADD CONSTRAINT product_units_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.products
    ADD CONSTRAINT products_code_key UNIQUE (code);

ALTER TABLE ONLY public.products
    ADD CONSTRAINT products_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.purchase_order_items
    ADD CONSTRAINT purchase_order_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_order_no_key UNIQUE (order_no);

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.purchase_return_items
    ADD CONSTRAINT purchase_return_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_return_no_key UNIQUE (return_no);

ALTER TABLE ONLY public.quotation_items
    ADD CONSTRAINT quotation_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_quote_no_key UNIQUE (quote_no);

ALTER TABLE ONLY public.receipt_allocations
    ADD CONSTRAINT receipt_allocations_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.receipt_lines
    ADD CONSTRAINT receipt_lines_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_receipt_no_key UNIQUE (receipt_no);

ALTER TABLE ONLY public.role_permissions
    ADD CONSTRAINT role_permissions_pkey PRIMARY KEY (role, feature);

ALTER TABLE ONLY public.roles
    ADD CONSTRAINT roles_pkey PRIMARY KEY (key);

ALTER TABLE ONLY public.sale_commissions
    ADD CONSTRAINT sale_commissions_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.sale_deposit_apps
    ADD CONSTRAINT sale_deposit_apps_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.sale_order_fees
    ADD CONSTRAINT sale_order_fees_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.sale_order_items
    ADD CONSTRAINT sale_order_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_order_no_key UNIQUE (order_no);

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.sale_return_items
    ADD CONSTRAINT sale_return_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_return_no_key UNIQUE (return_no);

ALTER TABLE ONLY public.stock_adjustment_items
    ADD CONSTRAINT stock_adjustment_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.stock_adjustments
    ADD CONSTRAINT stock_adjustments_adjust_no_key UNIQUE (adjust_no);

ALTER TABLE ONLY public.stock_adjustments
    ADD CONSTRAINT stock_adjustments_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.stock_checkpoint_months
    ADD CONSTRAINT stock_checkpoint_months_pkey PRIMARY KEY (scope, period_end);

ALTER TABLE ONLY public.stock_checkpoint_stale
    ADD CONSTRAINT stock_checkpoint_stale_pkey PRIMARY KEY (scope, period_end, product_id);

ALTER TABLE ONLY public.stock_checkpoints
    ADD CONSTRAINT stock_checkpoints_pkey PRIMARY KEY (scope, period_end, product_id, warehouse_id, lot);

ALTER TABLE ONLY public.stock_cost_marks
    ADD CONSTRAINT stock_cost_marks_pkey PRIMARY KEY (product_id, warehouse_id, lot, doc_date, ref_id, reversal, inbound, created_at, movement_id);

ALTER TABLE ONLY public.stock_disposal_items
    ADD CONSTRAINT stock_disposal_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.stock_disposals
    ADD CONSTRAINT stock_disposals_disposal_no_key UNIQUE (disposal_no);

ALTER TABLE ONLY public.stock_disposals
    ADD CONSTRAINT stock_disposals_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.stock_transfer_items
    ADD CONSTRAINT stock_transfer_items_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_transfer_no_key UNIQUE (transfer_no);

ALTER TABLE ONLY public.supplier_groups
    ADD CONSTRAINT supplier_groups_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.suppliers
    ADD CONSTRAINT suppliers_code_key UNIQUE (code);

ALTER TABLE ONLY public.suppliers
    ADD CONSTRAINT suppliers_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.units_must_round
    ADD CONSTRAINT units_must_round_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.units_must_round
    ADD CONSTRAINT units_must_round_unit_name_key UNIQUE (unit_name);

ALTER TABLE ONLY public.units
    ADD CONSTRAINT units_name_key UNIQUE (name);

ALTER TABLE ONLY public.units
    ADD CONSTRAINT units_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.warehouses
    ADD CONSTRAINT warehouses_code_key UNIQUE (code);

ALTER TABLE ONLY public.warehouses
    ADD CONSTRAINT warehouses_pkey PRIMARY KEY (id);

CREATE INDEX idx_attachments_entity ON public.attachments USING btree (entity_type, entity_id);

CREATE INDEX idx_audit_logs_at ON public.audit_logs USING btree (at DESC);

CREATE INDEX idx_audit_logs_entity ON public.audit_logs USING btree (entity_type, at DESC);

CREATE INDEX idx_audit_logs_search ON public.audit_logs USING gin ((((((((((summary || ''::text) || COALESCE(doc_no, ''::text)) || ''::text) || COALESCE(username, ''::text)) || ''::text) || COALESCE(full_name, ''::text)) || ''::text) || path)) public.gin_trgm_ops);

CREATE INDEX idx_audit_logs_user ON public.audit_logs USING btree (user_id, at DESC);

CREATE INDEX idx_customers_code ON public.customers USING btree (code);

CREATE INDEX idx_customers_fold_code ON public.customers USING gin (public.mervane_fold(code) public.gin_trgm_ops);

CREATE INDEX idx_customers_fold_name ON public.customers USING gin (public.mervane_fold(name) public.gin_trgm_ops);

CREATE INDEX idx_customers_fold_words ON public.customers USING gin (public.mervane_fold(((((((code || ' '::text) || name) || ' '::text) || COALESCE(phone, ''::text)) || ' '::text) || regexp_replace(COALESCE(phone, ''::text), '[^0-9]'::text, ''::text, 'g'::text))) public.gin_trgm_ops);

CREATE INDEX idx_customers_group ON public.customers USING btree (customer_group_id);

CREATE INDEX idx_debt_nettings_customer ON public.debt_nettings USING btree (customer_id) WHERE (customer_id IS NOT NULL);

CREATE INDEX idx_debt_nettings_supplier ON public.debt_nettings USING btree (supplier_id) WHERE (supplier_id IS NOT NULL);

CREATE INDEX idx_deposit_items_deposit ON public.deposit_items USING btree (deposit_id);

CREATE INDEX idx_deposits_entity ON public.deposits USING btree (entity_id);

CREATE INDEX idx_group_commission_rates_grp ON public.group_commission_rates USING btree (product_group_id, valid_from);

CREATE INDEX idx_inventory_movements_costing_order ON public.inventory_movements USING btree (product_id, warehouse_id, COALESCE(lot_serial, ''::text), doc_date, COALESCE(ref_id, ''::text), (
CASE
    WHEN (COALESCE(ref_type, ''::text) ~~ like_escape('%\_reverse'::text, '\'::text)) THEN 1
    ELSE 0
END), (
CASE
    WHEN (movement_type = 'in'::text) THEN 1
    ELSE 0
END), created_at, id) INCLUDE (quantity, unit_cost, movement_type, ref_type, ref_id, lot_serial);

CREATE INDEX idx_inventory_movements_doc_date ON public.inventory_movements USING btree (doc_date);

CREATE INDEX idx_inventory_movements_ref ON public.inventory_movements USING btree (ref_type, ref_id);

CREATE INDEX idx_inventory_movements_stock_key ON public.inventory_movements USING btree (product_id, warehouse_id, lot_serial, created_at);

CREATE INDEX idx_inventory_movements_warehouse_order ON public.inventory_movements USING btree (warehouse_id, product_id, COALESCE(lot_serial, ''::text), doc_date, (
CASE
    WHEN (movement_type = 'in'::text) THEN 0
    ELSE 1
END), created_at, id) INCLUDE (quantity, unit_cost, movement_type, lot_serial);

CREATE UNIQUE INDEX idx_inventory_unique ON public.inventory USING btree (product_id, warehouse_id, COALESCE(lot_serial, ''::text));

CREATE INDEX idx_kpi_tiers_emp ON public.kpi_tiers USING btree (employee_id, valid_from);

CREATE UNIQUE INDEX idx_local_users_code ON public.local_users USING btree (code) WHERE (code IS NOT NULL);

CREATE INDEX idx_netting_allocations_order ON public.netting_allocations USING btree (order_id);

CREATE UNIQUE INDEX idx_opening_stocks_unique ON public.opening_stocks USING btree (product_id, warehouse_id, COALESCE(lot_serial, ''::text));

CREATE INDEX idx_payment_allocations_line ON public.payment_allocations USING btree (line_id);

CREATE INDEX idx_payment_allocations_order ON public.payment_allocations USING btree (purchase_order_id);

CREATE INDEX idx_payment_allocations_payment ON public.payment_allocations USING btree (payment_id);

CREATE INDEX idx_payment_lines_voucher ON public.payment_lines USING btree (voucher_id, line_no);

CREATE INDEX idx_payments_entity ON public.payments USING btree (entity_id);

CREATE INDEX idx_payments_fold_description ON public.payments USING gin (public.mervane_fold(description) public.gin_trgm_ops);

CREATE INDEX idx_payments_fold_no ON public.payments USING gin (public.mervane_fold(payment_no) public.gin_trgm_ops);

CREATE INDEX idx_payments_purchase_order ON public.payments USING btree (purchase_order_id);

CREATE INDEX idx_period_inv_snapshot_period ON public.period_inventory_snapshot USING btree (period_year, period_month);

CREATE INDEX idx_price_history_lookup ON public.price_history USING btree (product_id, customer_id, txn_date DESC);

CREATE INDEX idx_price_history_purchase ON public.price_history USING btree (product_id, supplier_id, txn_date DESC);

CREATE INDEX idx_product_commissions_product ON public.product_commissions USING btree (product_id, valid_from);

CREATE INDEX idx_products_fold_words ON public.products USING gin (public.mervane_fold(((code || ' '::text) || name)) public.gin_trgm_ops);

CREATE INDEX idx_products_lower_code ON public.products USING btree (lower(code));

CREATE INDEX idx_purchase_order_items_doc_date ON public.purchase_order_items USING btree (doc_date);

CREATE INDEX idx_purchase_order_items_order ON public.purchase_order_items USING btree (purchase_order_id);

CREATE INDEX idx_purchase_order_items_product ON public.purchase_order_items USING btree (product_id);

CREATE INDEX idx_purchase_orders_fold_no ON public.purchase_orders USING gin (public.mervane_fold(order_no) public.gin_trgm_ops);

CREATE INDEX idx_purchase_orders_fold_note ON public.purchase_orders USING gin (public.mervane_fold(note) public.gin_trgm_ops);

CREATE INDEX idx_purchase_orders_open_by_date ON public.purchase_orders USING btree (order_date, created_at) WHERE (remaining > (0.01)::double precision);

CREATE INDEX idx_purchase_orders_supplier ON public.purchase_orders USING btree (supplier_id, order_date);

CREATE INDEX idx_purchase_return_items_product ON public.purchase_return_items USING btree (product_id);

CREATE INDEX idx_purchase_return_items_return ON public.purchase_return_items USING btree (purchase_return_id);

CREATE INDEX idx_purchase_returns_fold_no ON public.purchase_returns USING gin (public.mervane_fold(return_no) public.gin_trgm_ops);

CREATE INDEX idx_purchase_returns_fold_note ON public.purchase_returns USING gin (public.mervane_fold(note) public.gin_trgm_ops);

CREATE INDEX idx_purchase_returns_order ON public.purchase_returns USING btree (purchase_order_id);

CREATE INDEX idx_purchase_returns_orderless_supplier ON public.purchase_returns USING btree (supplier_id) WHERE (purchase_order_id IS NULL);

CREATE INDEX idx_quotation_items_product ON public.quotation_items USING btree (product_id);

CREATE INDEX idx_quotation_items_quotation ON public.quotation_items USING btree (quotation_id);

CREATE INDEX idx_quotations_fold_no ON public.quotations USING gin (public.mervane_fold(quote_no) public.gin_trgm_ops);

CREATE INDEX idx_quotations_fold_note ON public.quotations USING gin (public.mervane_fold(note) public.gin_trgm_ops);

CREATE INDEX idx_receipt_allocations_line ON public.receipt_allocations USING btree (line_id);

CREATE INDEX idx_receipt_allocations_order ON public.receipt_allocations USING btree (sale_order_id);

CREATE INDEX idx_receipt_allocations_receipt ON public.receipt_allocations USING btree (receipt_id);

CREATE INDEX idx_receipt_lines_voucher ON public.receipt_lines USING btree (voucher_id, line_no);

CREATE INDEX idx_receipts_entity ON public.receipts USING btree (entity_id);

CREATE INDEX idx_receipts_fold_description ON public.receipts USING gin (public.mervane_fold(description) public.gin_trgm_ops);

CREATE INDEX idx_receipts_fold_no ON public.receipts USING gin (public.mervane_fold(receipt_no) public.gin_trgm_ops);

CREATE INDEX idx_receipts_sale_order ON public.receipts USING btree (sale_order_id);

CREATE INDEX idx_sale_commissions_emp ON public.sale_commissions USING btree (employee_id);

CREATE INDEX idx_sale_deposit_apps_order ON public.sale_deposit_apps USING btree (sale_order_id);

CREATE INDEX idx_sale_order_items_doc_date ON public.sale_order_items USING btree (doc_date) INCLUDE (product_id, unit, quantity, cost_price);

CREATE INDEX idx_sale_order_items_order ON public.sale_order_items USING btree (sale_order_id);

CREATE INDEX idx_sale_order_items_product ON public.sale_order_items USING btree (product_id);

CREATE INDEX idx_sale_orders_customer ON public.sale_orders USING btree (customer_id, order_date);

CREATE INDEX idx_sale_orders_fold_no ON public.sale_orders USING gin (public.mervane_fold(order_no) public.gin_trgm_ops);

CREATE INDEX idx_sale_orders_fold_note ON public.sale_orders USING gin (public.mervane_fold(note) public.gin_trgm_ops);

CREATE INDEX idx_sale_orders_open_by_date ON public.sale_orders USING btree (order_date, created_at) WHERE (remaining > (0.01)::double precision);

CREATE INDEX idx_sale_orders_order_date ON public.sale_orders USING btree (order_date);

CREATE INDEX idx_sale_return_items_product ON public.sale_return_items USING btree (product_id);

CREATE INDEX idx_sale_return_items_return ON public.sale_return_items USING btree (sale_return_id);

CREATE INDEX idx_sale_returns_fold_no ON public.sale_returns USING gin (public.mervane_fold(return_no) public.gin_trgm_ops);

CREATE INDEX idx_sale_returns_fold_note ON public.sale_returns USING gin (public.mervane_fold(note) public.gin_trgm_ops);

CREATE INDEX idx_sale_returns_order ON public.sale_returns USING btree (sale_order_id);

CREATE INDEX idx_sale_returns_orderless_customer ON public.sale_returns USING btree (customer_id) WHERE (sale_order_id IS NULL);

CREATE INDEX idx_soi_deposit_item ON public.sale_order_items USING btree (deposit_item_id) WHERE (deposit_item_id IS NOT NULL);

CREATE INDEX idx_stock_adjustment_items_adjust ON public.stock_adjustment_items USING btree (adjust_id);

CREATE INDEX idx_stock_checkpoint_months_end ON public.stock_checkpoint_months USING btree (period_end);

CREATE INDEX idx_stock_checkpoints_product ON public.stock_checkpoints USING btree (product_id, period_end);

CREATE INDEX idx_stock_disposal_items_disposal ON public.stock_disposal_items USING btree (disposal_id);

CREATE INDEX idx_stock_transfer_items_transfer ON public.stock_transfer_items USING btree (transfer_id);

CREATE INDEX idx_suppliers_fold_code ON public.suppliers USING gin (public.mervane_fold(code) public.gin_trgm_ops);

CREATE INDEX idx_suppliers_fold_name ON public.suppliers USING gin (public.mervane_fold(name) public.gin_trgm_ops);

CREATE INDEX idx_suppliers_fold_words ON public.suppliers USING gin (public.mervane_fold(((((((code || ' '::text) || name) || ' '::text) || COALESCE(phone, ''::text)) || ' '::text) || regexp_replace(COALESCE(phone, ''::text), '[^0-9]'::text, ''::text, 'g'::text))) public.gin_trgm_ops);

CREATE INDEX idx_unlock_pending ON public.daily_unlock_requests USING btree (status, requested_by);

CREATE INDEX idx_unlock_voucher ON public.daily_unlock_requests USING btree (voucher_type, voucher_id, status);

CREATE UNIQUE INDEX local_sessions_access_jti_key ON public.local_sessions USING btree (access_jti);

CREATE UNIQUE INDEX ux_customer_groups_code ON public.customer_groups USING btree (lower(code));

CREATE UNIQUE INDEX ux_product_groups_code ON public.product_groups USING btree (lower(code));

CREATE UNIQUE INDEX ux_supplier_groups_code ON public.supplier_groups USING btree (lower(code));

CREATE TRIGGER trg_consignment_outs_movement_date AFTER INSERT OR DELETE OR UPDATE OF consign_date, id ON public.consignment_outs FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('consign_date', 'consignment');

ALTER TABLE public.consignment_outs ENABLE ALWAYS TRIGGER trg_consignment_outs_movement_date;

CREATE TRIGGER trg_consignment_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON public.consignment_returns FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('return_date', 'consignment_return');

ALTER TABLE public.consignment_returns ENABLE ALWAYS TRIGGER trg_consignment_returns_movement_date;

CREATE TRIGGER trg_debt_nettings_counter_checks AFTER INSERT OR UPDATE OF netting_no ON public.debt_nettings FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('netting_no');

ALTER TABLE public.debt_nettings ENABLE ALWAYS TRIGGER trg_debt_nettings_counter_checks;

CREATE TRIGGER trg_deposits_counter_checks AFTER INSERT OR UPDATE OF deposit_no ON public.deposits FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('deposit_no');

ALTER TABLE public.deposits ENABLE ALWAYS TRIGGER trg_deposits_counter_checks;

CREATE TRIGGER trg_doc_counters_checks_deleted AFTER DELETE ON public.doc_counters FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_counter();

ALTER TABLE public.doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_deleted;

CREATE TRIGGER trg_doc_counters_checks_lowered AFTER UPDATE ON public.doc_counters FOR EACH ROW WHEN (((new.n < old.n) OR (new.scope IS DISTINCT FROM old.scope))) EXECUTE FUNCTION public.mv_doc_counter_checks_counter();

ALTER TABLE public.doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_lowered;

CREATE TRIGGER trg_doc_counters_checks_truncated AFTER TRUNCATE ON public.doc_counters FOR EACH STATEMENT EXECUTE FUNCTION public.mv_doc_counter_checks_clear();

ALTER TABLE public.doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_truncated;

CREATE TRIGGER trg_internal_transfers_counter_checks AFTER INSERT OR UPDATE OF transfer_no ON public.internal_transfers FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('transfer_no');

ALTER TABLE public.internal_transfers ENABLE ALWAYS TRIGGER trg_internal_transfers_counter_checks;

CREATE TRIGGER trg_movement_doc_date_insert BEFORE INSERT ON public.inventory_movements FOR EACH ROW WHEN ((new.doc_date IS NULL)) EXECUTE FUNCTION public.mv_movement_doc_date_fill();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movement_doc_date_insert;

CREATE TRIGGER trg_movement_doc_date_relink BEFORE UPDATE OF ref_type, ref_id, created_at ON public.inventory_movements FOR EACH ROW WHEN (((old.ref_type IS DISTINCT FROM new.ref_type) OR (old.ref_id IS DISTINCT FROM new.ref_id) OR (old.created_at IS DISTINCT FROM new.created_at))) EXECUTE FUNCTION public.mv_movement_doc_date_fill();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movement_doc_date_relink;

CREATE TRIGGER trg_movements_checkpoints_delete AFTER DELETE ON public.inventory_movements REFERENCING OLD TABLE AS mv_old_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_movements();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_delete;

CREATE TRIGGER trg_movements_checkpoints_insert AFTER INSERT ON public.inventory_movements REFERENCING NEW TABLE AS mv_new_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_movements();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_insert;

CREATE TRIGGER trg_movements_checkpoints_update AFTER UPDATE ON public.inventory_movements REFERENCING OLD TABLE AS mv_old_movements NEW TABLE AS mv_new_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_movements();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_update;

CREATE TRIGGER trg_movements_cost_marks_delete AFTER DELETE ON public.inventory_movements REFERENCING OLD TABLE AS mv_old_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_delete;

CREATE TRIGGER trg_movements_cost_marks_insert AFTER INSERT ON public.inventory_movements REFERENCING NEW TABLE AS mv_new_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_insert;

CREATE TRIGGER trg_movements_cost_marks_truncate AFTER TRUNCATE ON public.inventory_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget_all();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_truncate;

CREATE TRIGGER trg_movements_cost_marks_update AFTER UPDATE ON public.inventory_movements REFERENCING OLD TABLE AS mv_old_movements NEW TABLE AS mv_new_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_update;

CREATE TRIGGER trg_payment_allocations_line BEFORE INSERT ON public.payment_allocations FOR EACH ROW EXECUTE FUNCTION public.mv_payment_allocations_line();

CREATE TRIGGER trg_payment_lines_mirror AFTER INSERT OR UPDATE ON public.payments FOR EACH ROW EXECUTE FUNCTION public.mv_payment_lines_mirror();

CREATE TRIGGER trg_payments_counter_checks AFTER INSERT OR UPDATE OF payment_no ON public.payments FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('payment_no');

ALTER TABLE public.payments ENABLE ALWAYS TRIGGER trg_payments_counter_checks;

CREATE TRIGGER trg_period_locks_checkpoints_delete AFTER DELETE ON public.period_locks REFERENCING OLD TABLE AS mv_old_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_delete;

CREATE TRIGGER trg_period_locks_checkpoints_insert AFTER INSERT ON public.period_locks REFERENCING NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_insert;

CREATE TRIGGER trg_period_locks_checkpoints_update AFTER UPDATE ON public.period_locks REFERENCING OLD TABLE AS mv_old_months NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_update;

CREATE TRIGGER trg_period_locks_cost_marks AFTER INSERT OR DELETE OR UPDATE OR TRUNCATE ON public.period_locks FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget_all();

ALTER TABLE public.period_locks ENABLE ALWAYS TRIGGER trg_period_locks_cost_marks;

CREATE TRIGGER trg_period_snapshot_checkpoints_delete AFTER DELETE ON public.period_inventory_snapshot REFERENCING OLD TABLE AS mv_old_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_delete;

CREATE TRIGGER trg_period_snapshot_checkpoints_insert AFTER INSERT ON public.period_inventory_snapshot REFERENCING NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_insert;

CREATE TRIGGER trg_period_snapshot_checkpoints_update AFTER UPDATE ON public.period_inventory_snapshot REFERENCING OLD TABLE AS mv_old_months NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_update;

CREATE TRIGGER trg_period_snapshot_cost_marks AFTER INSERT OR DELETE OR UPDATE OR TRUNCATE ON public.period_inventory_snapshot FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget_all();

ALTER TABLE public.period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_cost_marks;

CREATE TRIGGER trg_purchase_line_doc_date BEFORE INSERT OR UPDATE OF purchase_order_id, doc_date ON public.purchase_order_items FOR EACH ROW EXECUTE FUNCTION public.mv_purchase_line_doc_date();

ALTER TABLE public.purchase_order_items ENABLE ALWAYS TRIGGER trg_purchase_line_doc_date;

CREATE TRIGGER trg_purchase_orders_counter_checks AFTER INSERT OR UPDATE OF order_no ON public.purchase_orders FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('order_no');

ALTER TABLE public.purchase_orders ENABLE ALWAYS TRIGGER trg_purchase_orders_counter_checks;

CREATE TRIGGER trg_purchase_orders_line_dates AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON public.purchase_orders FOR EACH ROW EXECUTE FUNCTION public.mv_purchase_order_line_dates();

ALTER TABLE public.purchase_orders ENABLE ALWAYS TRIGGER trg_purchase_orders_line_dates;

CREATE TRIGGER trg_purchase_orders_movement_date AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON public.purchase_orders FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('order_date', 'purchase');

ALTER TABLE public.purchase_orders ENABLE ALWAYS TRIGGER trg_purchase_orders_movement_date;

CREATE TRIGGER trg_purchase_returns_counter_checks AFTER INSERT OR UPDATE OF return_no ON public.purchase_returns FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('return_no');

ALTER TABLE public.purchase_returns ENABLE ALWAYS TRIGGER trg_purchase_returns_counter_checks;

CREATE TRIGGER trg_purchase_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON public.purchase_returns FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('return_date', 'purchase_return');

ALTER TABLE public.purchase_returns ENABLE ALWAYS TRIGGER trg_purchase_returns_movement_date;

CREATE TRIGGER trg_quotations_counter_checks AFTER INSERT OR UPDATE OF quote_no ON public.quotations FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('quote_no');

ALTER TABLE public.quotations ENABLE ALWAYS TRIGGER trg_quotations_counter_checks;

CREATE TRIGGER trg_receipt_allocations_line BEFORE INSERT ON public.receipt_allocations FOR EACH ROW EXECUTE FUNCTION public.mv_receipt_allocations_line();

CREATE TRIGGER trg_receipt_lines_mirror AFTER INSERT OR UPDATE ON public.receipts FOR EACH ROW EXECUTE FUNCTION public.mv_receipt_lines_mirror();

CREATE TRIGGER trg_receipts_counter_checks AFTER INSERT OR UPDATE OF receipt_no ON public.receipts FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('receipt_no');

ALTER TABLE public.receipts ENABLE ALWAYS TRIGGER trg_receipts_counter_checks;

CREATE TRIGGER trg_sale_line_doc_date BEFORE INSERT OR UPDATE OF sale_order_id, doc_date ON public.sale_order_items FOR EACH ROW EXECUTE FUNCTION public.mv_sale_line_doc_date();

ALTER TABLE public.sale_order_items ENABLE ALWAYS TRIGGER trg_sale_line_doc_date;

CREATE TRIGGER trg_sale_orders_counter_checks AFTER INSERT OR UPDATE OF order_no ON public.sale_orders FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('order_no');

ALTER TABLE public.sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_counter_checks;

CREATE TRIGGER trg_sale_orders_line_dates AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON public.sale_orders FOR EACH ROW EXECUTE FUNCTION public.mv_sale_order_line_dates();

ALTER TABLE public.sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_line_dates;

CREATE TRIGGER trg_sale_orders_movement_date AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON public.sale_orders FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('order_date', 'sale');

ALTER TABLE public.sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_movement_date;

CREATE TRIGGER trg_sale_returns_counter_checks AFTER INSERT OR UPDATE OF return_no ON public.sale_returns FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('return_no');

ALTER TABLE public.sale_returns ENABLE ALWAYS TRIGGER trg_sale_returns_counter_checks;

CREATE TRIGGER trg_sale_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON public.sale_returns FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('return_date', 'sale_return');

ALTER TABLE public.sale_returns ENABLE ALWAYS TRIGGER trg_sale_returns_movement_date;

CREATE TRIGGER trg_stock_adjustments_counter_checks AFTER INSERT OR UPDATE OF adjust_no ON public.stock_adjustments FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('adjust_no');

ALTER TABLE public.stock_adjustments ENABLE ALWAYS TRIGGER trg_stock_adjustments_counter_checks;

CREATE TRIGGER trg_stock_adjustments_movement_date AFTER INSERT OR DELETE OR UPDATE OF adjust_date, id ON public.stock_adjustments FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('adjust_date', 'adjustment', 'adjustment_reverse');

ALTER TABLE public.stock_adjustments ENABLE ALWAYS TRIGGER trg_stock_adjustments_movement_date;

CREATE TRIGGER trg_stock_disposals_counter_checks AFTER INSERT OR UPDATE OF disposal_no ON public.stock_disposals FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('disposal_no');

ALTER TABLE public.stock_disposals ENABLE ALWAYS TRIGGER trg_stock_disposals_counter_checks;

CREATE TRIGGER trg_stock_disposals_movement_date AFTER INSERT OR DELETE OR UPDATE OF disposal_date, id ON public.stock_disposals FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('disposal_date', 'disposal', 'disposal_reverse');

ALTER TABLE public.stock_disposals ENABLE ALWAYS TRIGGER trg_stock_disposals_movement_date;

CREATE TRIGGER trg_stock_transfers_counter_checks AFTER INSERT OR UPDATE OF transfer_no ON public.stock_transfers FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('transfer_no');

ALTER TABLE public.stock_transfers ENABLE ALWAYS TRIGGER trg_stock_transfers_counter_checks;

CREATE TRIGGER trg_stock_transfers_movement_date AFTER INSERT OR DELETE OR UPDATE OF transfer_date, id ON public.stock_transfers FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('transfer_date', 'transfer');

ALTER TABLE public.stock_transfers ENABLE ALWAYS TRIGGER trg_stock_transfers_movement_date;

ALTER TABLE ONLY public.consignment_out_items
    ADD CONSTRAINT consignment_out_items_consign_id_fkey FOREIGN KEY (consign_id) REFERENCES public.consignment_outs(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.consignment_out_items
    ADD CONSTRAINT consignment_out_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.consignment_return_items
    ADD CONSTRAINT consignment_return_items_consign_item_id_fkey FOREIGN KEY (consign_item_id) REFERENCES public.consignment_out_items(id);

ALTER TABLE ONLY public.consignment_return_items
    ADD CONSTRAINT consignment_return_items_consign_return_id_fkey FOREIGN KEY (consign_return_id) REFERENCES public.consignment_returns(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_consign_id_fkey FOREIGN KEY (consign_id) REFERENCES public.consignment_outs(id);

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.consignment_sale_items
    ADD CONSTRAINT consignment_sale_items_consign_item_id_fkey FOREIGN KEY (consign_item_id) REFERENCES public.consignment_out_items(id);

ALTER TABLE ONLY public.consignment_sale_items
    ADD CONSTRAINT consignment_sale_items_consign_sale_id_fkey FOREIGN KEY (consign_sale_id) REFERENCES public.consignment_sales(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_consign_id_fkey FOREIGN KEY (consign_id) REFERENCES public.consignment_outs(id);

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_generated_sale_order_id_fkey FOREIGN KEY (generated_sale_order_id) REFERENCES public.sale_orders(id);

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_customer_group_id_fkey FOREIGN KEY (customer_group_id) REFERENCES public.customer_groups(id);

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_sales_employee_id_fkey FOREIGN KEY (sales_employee_id) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.daily_unlock_requests
    ADD CONSTRAINT daily_unlock_requests_approved_by_fkey FOREIGN KEY (approved_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.daily_unlock_requests
    ADD CONSTRAINT daily_unlock_requests_requested_by_fkey FOREIGN KEY (requested_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.debt_nettings
    ADD CONSTRAINT debt_nettings_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.deposit_items
    ADD CONSTRAINT deposit_items_deposit_id_fkey FOREIGN KEY (deposit_id) REFERENCES public.deposits(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.deposit_items
    ADD CONSTRAINT deposit_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.deposits
    ADD CONSTRAINT deposits_account_id_fkey FOREIGN KEY (account_id) REFERENCES public.accounts(id);

ALTER TABLE ONLY public.deposits
    ADD CONSTRAINT deposits_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.group_commission_rates
    ADD CONSTRAINT group_commission_rates_product_group_id_fkey FOREIGN KEY (product_group_id) REFERENCES public.product_groups(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_from_account_id_fkey FOREIGN KEY (from_account_id) REFERENCES public.accounts(id);

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_to_account_id_fkey FOREIGN KEY (to_account_id) REFERENCES public.accounts(id);

ALTER TABLE ONLY public.inventory_movements
    ADD CONSTRAINT inventory_movements_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.inventory_movements
    ADD CONSTRAINT inventory_movements_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.inventory
    ADD CONSTRAINT inventory_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.inventory
    ADD CONSTRAINT inventory_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.kpi_tiers
    ADD CONSTRAINT kpi_tiers_employee_id_fkey FOREIGN KEY (employee_id) REFERENCES public.local_users(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.local_sessions
    ADD CONSTRAINT local_sessions_user_id_fkey FOREIGN KEY (user_id) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.netting_allocations
    ADD CONSTRAINT netting_allocations_netting_id_fkey FOREIGN KEY (netting_id) REFERENCES public.debt_nettings(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.opening_stocks
    ADD CONSTRAINT opening_stocks_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.opening_stocks
    ADD CONSTRAINT opening_stocks_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.payment_allocations
    ADD CONSTRAINT payment_allocations_payment_id_fkey FOREIGN KEY (payment_id) REFERENCES public.payments(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.payment_allocations
    ADD CONSTRAINT payment_allocations_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id);

ALTER TABLE ONLY public.payment_lines
    ADD CONSTRAINT payment_lines_expense_code_id_fkey FOREIGN KEY (expense_code_id) REFERENCES public.expense_codes(id);

ALTER TABLE ONLY public.payment_lines
    ADD CONSTRAINT payment_lines_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.payment_lines
    ADD CONSTRAINT payment_lines_voucher_id_fkey FOREIGN KEY (voucher_id) REFERENCES public.payments(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_account_id_fkey FOREIGN KEY (account_id) REFERENCES public.accounts(id);

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_expense_code_id_fkey FOREIGN KEY (expense_code_id) REFERENCES public.expense_codes(id);

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id);

ALTER TABLE ONLY public.period_locks
    ADD CONSTRAINT period_locks_locked_by_fkey FOREIGN KEY (locked_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id);

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id);

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_supplier_id_fkey FOREIGN KEY (supplier_id) REFERENCES public.suppliers(id);

ALTER TABLE ONLY public.product_commissions
    ADD CONSTRAINT product_commissions_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.product_units
    ADD CONSTRAINT product_units_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.products
    ADD CONSTRAINT products_product_group_id_fkey FOREIGN KEY (product_group_id) REFERENCES public.product_groups(id);

ALTER TABLE ONLY public.purchase_order_items
    ADD CONSTRAINT purchase_order_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.purchase_order_items
    ADD CONSTRAINT purchase_order_items_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_supplier_id_fkey FOREIGN KEY (supplier_id) REFERENCES public.suppliers(id);

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_updated_by_fkey FOREIGN KEY (updated_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.purchase_return_items
    ADD CONSTRAINT purchase_return_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.purchase_return_items
    ADD CONSTRAINT purchase_return_items_purchase_return_id_fkey FOREIGN KEY (purchase_return_id) REFERENCES public.purchase_returns(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id);

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_supplier_id_fkey FOREIGN KEY (supplier_id) REFERENCES public.suppliers(id);

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.quotation_items
    ADD CONSTRAINT quotation_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.quotation_items
    ADD CONSTRAINT quotation_items_quotation_id_fkey FOREIGN KEY (quotation_id) REFERENCES public.quotations(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_converted_sale_id_fkey FOREIGN KEY (converted_sale_id) REFERENCES public.sale_orders(id);

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_employee_id_fkey FOREIGN KEY (employee_id) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.receipt_allocations
    ADD CONSTRAINT receipt_allocations_receipt_id_fkey FOREIGN KEY (receipt_id) REFERENCES public.receipts(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.receipt_allocations
    ADD CONSTRAINT receipt_allocations_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id);

ALTER TABLE ONLY public.receipt_lines
    ADD CONSTRAINT receipt_lines_expense_code_id_fkey FOREIGN KEY (expense_code_id) REFERENCES public.expense_codes(id);

ALTER TABLE ONLY public.receipt_lines
    ADD CONSTRAINT receipt_lines_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.receipt_lines
    ADD CONSTRAINT receipt_lines_voucher_id_fkey FOREIGN KEY (voucher_id) REFERENCES public.receipts(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_account_id_fkey FOREIGN KEY (account_id) REFERENCES public.accounts(id);

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_expense_code_id_fkey FOREIGN KEY (expense_code_id) REFERENCES public.expense_codes(id);

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id);

ALTER TABLE ONLY public.sale_commissions
    ADD CONSTRAINT sale_commissions_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.sale_deposit_apps
    ADD CONSTRAINT sale_deposit_apps_deposit_id_fkey FOREIGN KEY (deposit_id) REFERENCES public.deposits(id);

ALTER TABLE ONLY public.sale_deposit_apps
    ADD CONSTRAINT sale_deposit_apps_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.sale_order_fees
    ADD CONSTRAINT sale_order_fees_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.sale_order_items
    ADD CONSTRAINT sale_order_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.sale_order_items
    ADD CONSTRAINT sale_order_items_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_deposit_id_fkey FOREIGN KEY (deposit_id) REFERENCES public.deposits(id);

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_employee_id_fkey FOREIGN KEY (employee_id) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_updated_by_fkey FOREIGN KEY (updated_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_warehouse_confirmed_by_fkey FOREIGN KEY (warehouse_confirmed_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.sale_return_items
    ADD CONSTRAINT sale_return_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.sale_return_items
    ADD CONSTRAINT sale_return_items_sale_return_id_fkey FOREIGN KEY (sale_return_id) REFERENCES public.sale_returns(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id);

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.stock_adjustment_items
    ADD CONSTRAINT stock_adjustment_items_adjust_id_fkey FOREIGN KEY (adjust_id) REFERENCES public.stock_adjustments(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.stock_adjustment_items
    ADD CONSTRAINT stock_adjustment_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.stock_adjustments
    ADD CONSTRAINT stock_adjustments_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.stock_adjustments
    ADD CONSTRAINT stock_adjustments_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.stock_checkpoint_stale
    ADD CONSTRAINT stock_checkpoint_stale_scope_period_end_fkey FOREIGN KEY (scope, period_end) REFERENCES public.stock_checkpoint_months(scope, period_end) ON DELETE CASCADE;

ALTER TABLE ONLY public.stock_disposal_items
    ADD CONSTRAINT stock_disposal_items_disposal_id_fkey FOREIGN KEY (disposal_id) REFERENCES public.stock_disposals(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.stock_disposal_items
    ADD CONSTRAINT stock_disposal_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.stock_disposals
    ADD CONSTRAINT stock_disposals_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.stock_disposals
    ADD CONSTRAINT stock_disposals_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.stock_transfer_items
    ADD CONSTRAINT stock_transfer_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);

ALTER TABLE ONLY public.stock_transfer_items
    ADD CONSTRAINT stock_transfer_items_transfer_id_fkey FOREIGN KEY (transfer_id) REFERENCES public.stock_transfers(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_from_warehouse_id_fkey FOREIGN KEY (from_warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_to_warehouse_id_fkey FOREIGN KEY (to_warehouse_id) REFERENCES public.warehouses(id);

ALTER TABLE ONLY public.suppliers
    ADD CONSTRAINT suppliers_supplier_group_id_fkey FOREIGN KEY (supplier_group_id) REFERENCES public.supplier_groups(id);

ALTER TABLE ONLY public.warehouses
    ADD CONSTRAINT warehouses_manager_id_fkey FOREIGN KEY (manager_id) REFERENCES public.local_users(id);
