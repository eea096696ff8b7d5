-- The first extension of the base schema. Runs at every start as one batch
-- (one implicit transaction): every statement leaves a current database
-- unchanged, so a restored older database gains what it lacks and nothing
-- else happens. Later steps add columns to several of these tables.

-- Field extensions on existing tables

-- 0 means no minimum: the low-stock alert only looks at products above 0.
ALTER TABLE products ADD COLUMN IF NOT EXISTS min_stock DOUBLE PRECISION NOT NULL DEFAULT 0;
-- File name inside the product_images folder of the data directory.
ALTER TABLE products ADD COLUMN IF NOT EXISTS image_filename TEXT;
-- The VAT method frozen on the order when it is created: edits and deletes
-- reverse its costs by this flag, never by the setting of the day.
ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS cost_includes_vat BOOLEAN NOT NULL DEFAULT FALSE;
-- opening_balance, invoice, expense or other.
ALTER TABLE receipts ADD COLUMN IF NOT EXISTS payment_classification TEXT NOT NULL DEFAULT 'invoice';
ALTER TABLE payments ADD COLUMN IF NOT EXISTS payment_classification TEXT NOT NULL DEFAULT 'invoice';

-- Money allocations

-- The parts of one receipt applied to sale orders, oldest order first.
CREATE TABLE IF NOT EXISTS receipt_allocations (
    id TEXT PRIMARY KEY,
    receipt_id TEXT NOT NULL REFERENCES receipts(id) ON DELETE CASCADE,
    sale_order_id TEXT NOT NULL REFERENCES sale_orders(id),
    amount DOUBLE PRECISION NOT NULL
);

CREATE TABLE IF NOT EXISTS payment_allocations (
    id TEXT PRIMARY KEY,
    payment_id TEXT NOT NULL REFERENCES payments(id) ON DELETE CASCADE,
    purchase_order_id TEXT NOT NULL REFERENCES purchase_orders(id),
    amount DOUBLE PRECISION NOT NULL
);

-- What a debt netting reduced, so that deleting it gives every amount back.
-- ref_type sale/purchase: order_id is the order; customer_opening /
-- supplier_opening: order_id is the partner whose opening balance was reduced,
-- hence no reference.
CREATE TABLE IF NOT EXISTS netting_allocations (
    id TEXT PRIMARY KEY,
    netting_id TEXT NOT NULL REFERENCES debt_nettings(id) ON DELETE CASCADE,
    ref_type TEXT NOT NULL,
    order_id TEXT NOT NULL,
    amount DOUBLE PRECISION NOT NULL
);

-- Every deposit one sale order used, so that deleting the order gives each
-- deposit back in full, not only the last one.
CREATE TABLE IF NOT EXISTS sale_deposit_apps (
    id TEXT PRIMARY KEY,
    sale_order_id TEXT NOT NULL REFERENCES sale_orders(id) ON DELETE CASCADE,
    deposit_id TEXT NOT NULL REFERENCES deposits(id),
    amount DOUBLE PRECISION NOT NULL
);

-- Any number of named fees of a sale order; the three fixed fee columns of
-- sale_orders stay for older orders.
CREATE TABLE IF NOT EXISTS sale_order_fees (
    id TEXT PRIMARY KEY,
    sale_order_id TEXT NOT NULL REFERENCES sale_orders(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    amount DOUBLE PRECISION NOT NULL,
    created_at BIGINT NOT NULL
);

-- New masters

-- Base units counted in whole pieces only; the name is compared exactly.
CREATE TABLE IF NOT EXISTS units_must_round (
    id TEXT PRIMARY KEY,
    unit_name TEXT NOT NULL UNIQUE,
    note TEXT,
    created_at BIGINT NOT NULL
);

-- Commission rules with a period of validity; valid_to NULL is open-ended.
-- commission_type pct: per cent of revenue; fixed: dong per unit sold.
CREATE TABLE IF NOT EXISTS product_commissions (
    id TEXT PRIMARY KEY,
    product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    commission_type TEXT NOT NULL DEFAULT 'pct',
    value DOUBLE PRECISION NOT NULL DEFAULT 0,
    valid_from BIGINT NOT NULL,
    valid_to BIGINT,
    created_at BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_product_commissions_product ON product_commissions(product_id, valid_from);

-- One row each time a sale or purchase line is saved; a row without an order
-- is a price entered by hand.
CREATE TABLE IF NOT EXISTS price_history (
    id TEXT PRIMARY KEY,
    product_id TEXT NOT NULL REFERENCES products(id),
    customer_id TEXT REFERENCES customers(id),
    supplier_id TEXT REFERENCES suppliers(id),
    txn_type TEXT NOT NULL,
    unit TEXT NOT NULL,
    unit_price DOUBLE PRECISION NOT NULL,
    txn_date BIGINT NOT NULL,
    sale_order_id TEXT REFERENCES sale_orders(id),
    purchase_order_id TEXT REFERENCES purchase_orders(id),
    created_at BIGINT NOT NULL
);

-- The last price for a customer, or from a supplier, is read newest first.
CREATE INDEX IF NOT EXISTS idx_price_history_lookup ON price_history(product_id, customer_id, txn_date DESC);
CREATE INDEX IF NOT EXISTS idx_price_history_purchase ON price_history(product_id, supplier_id, txn_date DESC);

-- Quotations

-- status: open at creation; converted (with converted_sale_id) once it became
-- a sale order; expired past its validity.
CREATE TABLE IF NOT EXISTS quotations (
    id TEXT PRIMARY KEY,
    quote_no TEXT NOT NULL UNIQUE,
    quote_date BIGINT NOT NULL,
    customer_id TEXT NOT NULL REFERENCES customers(id),
    employee_id TEXT REFERENCES local_users(id),
    warehouse_id TEXT REFERENCES warehouses(id),
    valid_until BIGINT,
    subtotal DOUBLE PRECISION NOT NULL DEFAULT 0,
    discount_total DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_total DOUBLE PRECISION NOT NULL DEFAULT 0,
    total DOUBLE PRECISION NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'open',
    converted_sale_id TEXT REFERENCES sale_orders(id),
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS quotation_items (
    id TEXT PRIMARY KEY,
    quotation_id TEXT NOT NULL REFERENCES quotations(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    unit TEXT NOT NULL,
    quantity DOUBLE PRECISION NOT NULL,
    unit_price DOUBLE PRECISION NOT NULL,
    discount_pct DOUBLE PRECISION NOT NULL DEFAULT 0,
    discount_amount DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_pct DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_amount DOUBLE PRECISION NOT NULL DEFAULT 0,
    line_total DOUBLE PRECISION NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
);

-- Stock disposals (write-offs)

CREATE TABLE IF NOT EXISTS stock_disposals (
    id TEXT PRIMARY KEY,
    disposal_no TEXT NOT NULL UNIQUE,
    disposal_date BIGINT NOT NULL,
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    reason TEXT,
    total_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS stock_disposal_items (
    id TEXT PRIMARY KEY,
    disposal_id TEXT NOT NULL REFERENCES stock_disposals(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    quantity DOUBLE PRECISION NOT NULL,
    unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
    line_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
    lot_serial TEXT
);

-- Stock adjustments (stock counts)

CREATE TABLE IF NOT EXISTS stock_adjustments (
    id TEXT PRIMARY KEY,
    adjust_no TEXT NOT NULL UNIQUE,
    adjust_date BIGINT NOT NULL,
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

-- diff_qty = actual_qty - system_qty, negative for a shortage.
CREATE TABLE IF NOT EXISTS stock_adjustment_items (
    id TEXT PRIMARY KEY,
    adjust_id TEXT NOT NULL REFERENCES stock_adjustments(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    system_qty DOUBLE PRECISION NOT NULL,
    actual_qty DOUBLE PRECISION NOT NULL,
    diff_qty DOUBLE PRECISION NOT NULL,
    unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
    lot_serial TEXT
);

-- Consignments. Nothing writes these any more; they stay so that databases
-- holding consignment documents still start and the stock ledger can still
-- date and number their movements.

CREATE TABLE IF NOT EXISTS consignment_outs (
    id TEXT PRIMARY KEY,
    consign_no TEXT NOT NULL UNIQUE,
    consign_date BIGINT NOT NULL,
    customer_id TEXT NOT NULL REFERENCES customers(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    status TEXT NOT NULL DEFAULT 'open',
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS consignment_out_items (
    id TEXT PRIMARY KEY,
    consign_id TEXT NOT NULL REFERENCES consignment_outs(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    unit TEXT NOT NULL,
    quantity DOUBLE PRECISION NOT NULL,
    sold_quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    returned_quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
    lot_serial TEXT
);

CREATE TABLE IF NOT EXISTS consignment_sales (
    id TEXT PRIMARY KEY,
    sale_no TEXT NOT NULL UNIQUE,
    sale_date BIGINT NOT NULL,
    consign_id TEXT NOT NULL REFERENCES consignment_outs(id),
    customer_id TEXT NOT NULL REFERENCES customers(id),
    generated_sale_order_id TEXT REFERENCES sale_orders(id),
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS consignment_sale_items (
    id TEXT PRIMARY KEY,
    consign_sale_id TEXT NOT NULL REFERENCES consignment_sales(id) ON DELETE CASCADE,
    consign_item_id TEXT NOT NULL REFERENCES consignment_out_items(id),
    quantity DOUBLE PRECISION NOT NULL,
    unit_price DOUBLE PRECISION NOT NULL,
    discount_pct DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_pct DOUBLE PRECISION NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS consignment_returns (
    id TEXT PRIMARY KEY,
    return_no TEXT NOT NULL UNIQUE,
    return_date BIGINT NOT NULL,
    consign_id TEXT NOT NULL REFERENCES consignment_outs(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS consignment_return_items (
    id TEXT PRIMARY KEY,
    consign_return_id TEXT NOT NULL REFERENCES consignment_returns(id) ON DELETE CASCADE,
    consign_item_id TEXT NOT NULL REFERENCES consignment_out_items(id),
    quantity DOUBLE PRECISION NOT NULL,
    lot_serial TEXT
);

-- Daily unlock requests

-- status pending -> approved (approved_by, approved_at, unlock_until) or
-- denied (approved_by, approved_at); only a pending request is decided.
CREATE TABLE IF NOT EXISTS daily_unlock_requests (
    id TEXT PRIMARY KEY,
    requested_by TEXT NOT NULL REFERENCES local_users(id),
    target_date BIGINT NOT NULL,
    reason TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    approved_by TEXT REFERENCES local_users(id),
    approved_at BIGINT,
    unlock_until BIGINT,
    created_at BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_unlock_pending ON daily_unlock_requests(status, requested_by);

-- Warehouse confirmation: a confirmed sale order can no longer be edited or
-- deleted.
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS warehouse_confirmed_at BIGINT;
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS warehouse_confirmed_by TEXT REFERENCES local_users(id);

-- Default settings. A key that exists keeps its value, an empty one included.
INSERT INTO app_config(key, value, updated_at) VALUES
    ('gia_von_gom_vat', 'false', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('allow_negative_stock', 'false', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('allow_ship_kpi_in_report', 'false', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('bh_extra_fee_labels', 'Phí ship|Phí khác', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('gio_khoa_so_theo_ngay', '17:00', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('thoi_gian_chinh_sua_khi_mo', '60', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('ap_dung_khoa_theo_ngay', 'false', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('allow_manual_master_codes', 'true', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('cost_method', 'average', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('commission_mode', 'product', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT (key) DO NOTHING;
