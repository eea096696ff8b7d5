-- The tables and columns that the later steps of the run build on and that the
-- extension blocks before this point create. Each statement is a no-op once
-- those blocks have run; it only keeps the later steps runnable while the
-- blocks themselves are still empty. Delete this file and its runner line once
-- every block above is written.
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
CREATE TABLE IF NOT EXISTS netting_allocations (
    id TEXT PRIMARY KEY,
    netting_id TEXT NOT NULL REFERENCES debt_nettings(id) ON DELETE CASCADE,
    ref_type TEXT NOT NULL,
    order_id TEXT NOT NULL,
    amount DOUBLE PRECISION NOT NULL
);
CREATE TABLE IF NOT EXISTS sale_order_fees (
    id TEXT PRIMARY KEY,
    sale_order_id TEXT NOT NULL REFERENCES sale_orders(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    amount DOUBLE PRECISION NOT NULL,
    created_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS units_must_round (
    id TEXT PRIMARY KEY,
    unit_name TEXT NOT NULL UNIQUE,
    note TEXT,
    created_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS product_commissions (
    id TEXT PRIMARY KEY,
    product_id TEXT REFERENCES products(id) ON DELETE CASCADE,
    commission_type TEXT NOT NULL DEFAULT 'pct',
    value DOUBLE PRECISION NOT NULL DEFAULT 0,
    valid_from BIGINT NOT NULL,
    valid_to BIGINT,
    created_at BIGINT NOT NULL
);
ALTER TABLE product_commissions ADD COLUMN IF NOT EXISTS target_type TEXT NOT NULL DEFAULT 'product';
ALTER TABLE product_commissions ADD COLUMN IF NOT EXISTS target_id TEXT;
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
CREATE TABLE IF NOT EXISTS stock_adjustments (
    id TEXT PRIMARY KEY,
    adjust_no TEXT NOT NULL UNIQUE,
    adjust_date BIGINT NOT NULL,
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);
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
ALTER TABLE daily_unlock_requests ADD COLUMN IF NOT EXISTS voucher_type TEXT;
ALTER TABLE daily_unlock_requests ADD COLUMN IF NOT EXISTS voucher_id TEXT;
ALTER TABLE daily_unlock_requests ADD COLUMN IF NOT EXISTS used_at BIGINT;
CREATE TABLE IF NOT EXISTS sale_commissions (
    id TEXT PRIMARY KEY,
    sale_order_id TEXT NOT NULL REFERENCES sale_orders(id) ON DELETE CASCADE,
    sale_order_item_id TEXT,
    employee_id TEXT,
    product_id TEXT,
    amount DOUBLE PRECISION NOT NULL,
    created_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS kpi_tiers (
    id TEXT PRIMARY KEY,
    employee_id TEXT NOT NULL REFERENCES local_users(id) ON DELETE CASCADE,
    valid_from BIGINT NOT NULL,
    valid_to BIGINT,
    revenue_from DOUBLE PRECISION NOT NULL,
    pct DOUBLE PRECISION NOT NULL,
    created_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS units (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    created_at BIGINT NOT NULL
);
ALTER TABLE products ADD COLUMN IF NOT EXISTS min_stock DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE products ADD COLUMN IF NOT EXISTS has_expiry BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE product_units ADD COLUMN IF NOT EXISTS unit_price DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE inventory ADD COLUMN IF NOT EXISTS expires_at BIGINT;
ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS cost_includes_vat BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS extra_fee_1 DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS extra_fee_2 DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS extra_fee_3 DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE receipts ADD COLUMN IF NOT EXISTS expense_code_id TEXT REFERENCES expense_codes(id);
ALTER TABLE debt_nettings ADD COLUMN IF NOT EXISTS customer_id TEXT;
ALTER TABLE debt_nettings ADD COLUMN IF NOT EXISTS supplier_id TEXT;
