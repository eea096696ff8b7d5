-- The base schema. Runs at every start as one batch (one implicit transaction):
-- every statement must leave an existing database unchanged, so tables,
-- columns and indexes are created only when missing and the one backfill only
-- touches rows that still lack a value. Later steps add columns to most of
-- these tables.

-- Vietnamese diacritics are stripped for the accent-blind list searches.
CREATE EXTENSION IF NOT EXISTS unaccent;

-- Users, sessions, settings

CREATE TABLE IF NOT EXISTS local_users (
    id TEXT PRIMARY KEY,
    username TEXT UNIQUE,
    email TEXT UNIQUE,
    password_hash TEXT NOT NULL,
    full_name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'employee',
    is_active BOOLEAN NOT NULL DEFAULT TRUE,
    kpi_target DOUBLE PRECISION DEFAULT 0,
    created_at BIGINT NOT NULL
);

-- Databases made before user names existed.
ALTER TABLE local_users ADD COLUMN IF NOT EXISTS username TEXT UNIQUE;

-- Employee code.
ALTER TABLE local_users ADD COLUMN IF NOT EXISTS code TEXT;

-- Users without a code get "NV" and the next numbers after the highest existing
-- NV number, in creation order. This must run before the unique index below so
-- that an older database gains the index only once every code is distinct.
-- The number is read as NUMERIC: a hand-typed code with many digits must not
-- overflow and stop every later start. Numbers of four digits or more are
-- written in full (LPAD alone would cut them).
WITH highest AS (
    SELECT COALESCE(MAX(SUBSTRING(code FROM 3)::NUMERIC), 0) AS n
    FROM local_users
    WHERE code ~ '^NV[0-9]+$'
),
numbered AS (
    SELECT id, ROW_NUMBER() OVER (ORDER BY created_at, id) AS rn
    FROM local_users
    WHERE code IS NULL OR code = ''
),
coded AS (
    SELECT numbered.id, (numbered.rn + highest.n)::TEXT AS digits
    FROM numbered CROSS JOIN highest
)
UPDATE local_users u
SET code = 'NV' || LPAD(coded.digits, GREATEST(4, LENGTH(coded.digits)), '0')
FROM coded
WHERE u.id = coded.id;

CREATE UNIQUE INDEX IF NOT EXISTS idx_local_users_code ON local_users(code) WHERE code IS NOT NULL;

-- Databases made when the e-mail address was required.
ALTER TABLE local_users ALTER COLUMN email DROP NOT NULL;

-- Set when an administrator creates an employee or resets a password: a new
-- password must be chosen at the next sign-in.
ALTER TABLE local_users ADD COLUMN IF NOT EXISTS must_change_password BOOLEAN NOT NULL DEFAULT FALSE;

-- The account has no password of its own yet (an owner set up from the cloud
-- account): its first password change does not ask for the old one.
ALTER TABLE local_users ADD COLUMN IF NOT EXISTS password_unset BOOLEAN NOT NULL DEFAULT FALSE;

-- One row per refresh token handed out; only the token's digest is kept.
CREATE TABLE IF NOT EXISTS local_sessions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES local_users(id),
    refresh_token_hash TEXT NOT NULL UNIQUE,
    expires_at BIGINT NOT NULL,
    created_at BIGINT NOT NULL
);

-- Settings, one-shot migration markers and other system-wide key/value pairs.
CREATE TABLE IF NOT EXISTS app_config (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at BIGINT NOT NULL
);

-- Master data

CREATE TABLE IF NOT EXISTS customer_groups (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS customers (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    address TEXT,
    phone TEXT,
    email TEXT,
    tax_code TEXT,
    customer_group_id TEXT REFERENCES customer_groups(id),
    sales_employee_id TEXT REFERENCES local_users(id),
    credit_limit DOUBLE PRECISION DEFAULT 0,
    credit_days INTEGER DEFAULT 0,
    note TEXT,
    is_active BOOLEAN NOT NULL DEFAULT TRUE,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_customers_code ON customers(code);
CREATE INDEX IF NOT EXISTS idx_customers_group ON customers(customer_group_id);

CREATE TABLE IF NOT EXISTS supplier_groups (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS suppliers (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    address TEXT,
    phone TEXT,
    email TEXT,
    tax_code TEXT,
    supplier_group_id TEXT REFERENCES supplier_groups(id),
    credit_limit DOUBLE PRECISION DEFAULT 0,
    credit_days INTEGER DEFAULT 0,
    note TEXT,
    is_active BOOLEAN NOT NULL DEFAULT TRUE,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS product_groups (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS products (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    unit TEXT NOT NULL DEFAULT 'cai',
    default_price DOUBLE PRECISION DEFAULT 0,
    color TEXT,
    product_group_id TEXT REFERENCES product_groups(id),
    cost_method TEXT NOT NULL DEFAULT 'average',
    track_lot_serial BOOLEAN NOT NULL DEFAULT FALSE,
    note TEXT,
    is_active BOOLEAN NOT NULL DEFAULT TRUE,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

-- Further units of a product, with their factor to the base unit.
CREATE TABLE IF NOT EXISTS product_units (
    id TEXT PRIMARY KEY,
    product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    unit_name TEXT NOT NULL,
    conversion_factor DOUBLE PRECISION NOT NULL DEFAULT 1,
    is_base BOOLEAN NOT NULL DEFAULT FALSE
);

CREATE TABLE IF NOT EXISTS warehouses (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    address TEXT,
    manager_id TEXT REFERENCES local_users(id),
    is_active BOOLEAN NOT NULL DEFAULT TRUE,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

-- Cash and bank accounts.
CREATE TABLE IF NOT EXISTS accounts (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    type TEXT NOT NULL DEFAULT 'cash',
    bank_account TEXT,
    opening_balance DOUBLE PRECISION DEFAULT 0,
    is_active BOOLEAN NOT NULL DEFAULT TRUE,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS expense_codes (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    is_active BOOLEAN NOT NULL DEFAULT TRUE,
    created_at BIGINT NOT NULL
);

-- Document number counters.
CREATE TABLE IF NOT EXISTS doc_counters (
    scope TEXT PRIMARY KEY,
    n BIGINT NOT NULL
);

-- Stock

-- Opening quantity of a product in a warehouse, optionally per batch.
CREATE TABLE IF NOT EXISTS opening_stocks (
    id TEXT PRIMARY KEY,
    product_id TEXT NOT NULL REFERENCES products(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
    lot_serial TEXT,
    created_at BIGINT NOT NULL
);

-- One opening row per product, warehouse and batch; no batch is the empty batch.
CREATE UNIQUE INDEX IF NOT EXISTS idx_opening_stocks_unique
    ON opening_stocks(product_id, warehouse_id, COALESCE(lot_serial, ''));

-- On-hand quantity and average cost per product, warehouse and batch.
CREATE TABLE IF NOT EXISTS inventory (
    id TEXT PRIMARY KEY,
    product_id TEXT NOT NULL REFERENCES products(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    lot_serial TEXT,
    quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    avg_cost DOUBLE PRECISION NOT NULL DEFAULT 0
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_inventory_unique
    ON inventory(product_id, warehouse_id, COALESCE(lot_serial, ''));

-- The stock ledger. ref_type/ref_id name the causing document as plain text:
-- a movement outlives a deleted document.
CREATE TABLE IF NOT EXISTS inventory_movements (
    id TEXT PRIMARY KEY,
    product_id TEXT NOT NULL REFERENCES products(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    lot_serial TEXT,
    movement_type TEXT NOT NULL,
    quantity DOUBLE PRECISION NOT NULL,
    unit_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
    ref_type TEXT,
    ref_id TEXT,
    created_at BIGINT NOT NULL
);

-- Sales and purchases

CREATE TABLE IF NOT EXISTS sale_orders (
    id TEXT PRIMARY KEY,
    order_no TEXT NOT NULL UNIQUE,
    order_date BIGINT NOT NULL,
    customer_id TEXT NOT NULL REFERENCES customers(id),
    employee_id TEXT REFERENCES local_users(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    subtotal DOUBLE PRECISION NOT NULL DEFAULT 0,
    discount_total DOUBLE PRECISION NOT NULL DEFAULT 0,
    revenue DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_total DOUBLE PRECISION NOT NULL DEFAULT 0,
    total DOUBLE PRECISION NOT NULL DEFAULT 0,
    paid DOUBLE PRECISION NOT NULL DEFAULT 0,
    remaining DOUBLE PRECISION NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'pending',
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    updated_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS sale_order_items (
    id TEXT PRIMARY KEY,
    sale_order_id TEXT NOT NULL REFERENCES sale_orders(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    unit TEXT NOT NULL,
    quantity DOUBLE PRECISION NOT NULL,
    unit_price DOUBLE PRECISION NOT NULL,
    discount_pct DOUBLE PRECISION NOT NULL DEFAULT 0,
    discount_amount DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_pct DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_amount DOUBLE PRECISION NOT NULL DEFAULT 0,
    line_total DOUBLE PRECISION NOT NULL,
    cost_price DOUBLE PRECISION NOT NULL DEFAULT 0,
    lot_serial TEXT,
    note TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS purchase_orders (
    id TEXT PRIMARY KEY,
    order_no TEXT NOT NULL UNIQUE,
    order_date BIGINT NOT NULL,
    supplier_id TEXT NOT NULL REFERENCES suppliers(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    subtotal DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_total DOUBLE PRECISION NOT NULL DEFAULT 0,
    total DOUBLE PRECISION NOT NULL DEFAULT 0,
    paid DOUBLE PRECISION NOT NULL DEFAULT 0,
    remaining DOUBLE PRECISION NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'pending',
    supplier_invoice_no TEXT,
    supplier_invoice_date BIGINT,
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    updated_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS purchase_order_items (
    id TEXT PRIMARY KEY,
    purchase_order_id TEXT NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    unit TEXT NOT NULL,
    quantity DOUBLE PRECISION NOT NULL,
    unit_price DOUBLE PRECISION NOT NULL,
    vat_pct DOUBLE PRECISION NOT NULL DEFAULT 0,
    vat_amount DOUBLE PRECISION NOT NULL DEFAULT 0,
    line_total DOUBLE PRECISION NOT NULL,
    lot_serial TEXT,
    note TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0
);

-- Returns and transfers

CREATE TABLE IF NOT EXISTS sale_returns (
    id TEXT PRIMARY KEY,
    return_no TEXT NOT NULL UNIQUE,
    return_date BIGINT NOT NULL,
    sale_order_id TEXT NOT NULL REFERENCES sale_orders(id),
    customer_id TEXT NOT NULL REFERENCES customers(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    total DOUBLE PRECISION NOT NULL DEFAULT 0,
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS sale_return_items (
    id TEXT PRIMARY KEY,
    sale_return_id TEXT NOT NULL REFERENCES sale_returns(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    quantity DOUBLE PRECISION NOT NULL,
    unit_price DOUBLE PRECISION NOT NULL,
    line_total DOUBLE PRECISION NOT NULL,
    lot_serial TEXT
);

CREATE TABLE IF NOT EXISTS purchase_returns (
    id TEXT PRIMARY KEY,
    return_no TEXT NOT NULL UNIQUE,
    return_date BIGINT NOT NULL,
    purchase_order_id TEXT NOT NULL REFERENCES purchase_orders(id),
    supplier_id TEXT NOT NULL REFERENCES suppliers(id),
    warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    total DOUBLE PRECISION NOT NULL DEFAULT 0,
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS purchase_return_items (
    id TEXT PRIMARY KEY,
    purchase_return_id TEXT NOT NULL REFERENCES purchase_returns(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    quantity DOUBLE PRECISION NOT NULL,
    cost_price DOUBLE PRECISION NOT NULL,
    line_total DOUBLE PRECISION NOT NULL,
    lot_serial TEXT
);

CREATE TABLE IF NOT EXISTS stock_transfers (
    id TEXT PRIMARY KEY,
    transfer_no TEXT NOT NULL UNIQUE,
    transfer_date BIGINT NOT NULL,
    from_warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    to_warehouse_id TEXT NOT NULL REFERENCES warehouses(id),
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS stock_transfer_items (
    id TEXT PRIMARY KEY,
    transfer_id TEXT NOT NULL REFERENCES stock_transfers(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    unit TEXT NOT NULL,
    quantity DOUBLE PRECISION NOT NULL,
    lot_serial TEXT
);

-- Money

-- Money received. entity_id is a customer or a supplier id, hence plain text.
CREATE TABLE IF NOT EXISTS receipts (
    id TEXT PRIMARY KEY,
    receipt_no TEXT NOT NULL UNIQUE,
    receipt_date BIGINT NOT NULL,
    receipt_type TEXT NOT NULL DEFAULT 'customer',
    entity_id TEXT,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    amount DOUBLE PRECISION NOT NULL,
    description TEXT,
    sale_order_id TEXT REFERENCES sale_orders(id),
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

-- Money paid out.
CREATE TABLE IF NOT EXISTS payments (
    id TEXT PRIMARY KEY,
    payment_no TEXT NOT NULL UNIQUE,
    payment_date BIGINT NOT NULL,
    payment_type TEXT NOT NULL DEFAULT 'supplier',
    entity_id TEXT,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    expense_code_id TEXT REFERENCES expense_codes(id),
    amount DOUBLE PRECISION NOT NULL,
    description TEXT,
    purchase_order_id TEXT REFERENCES purchase_orders(id),
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

-- Money moved between two of our accounts.
CREATE TABLE IF NOT EXISTS internal_transfers (
    id TEXT PRIMARY KEY,
    transfer_no TEXT NOT NULL UNIQUE,
    transfer_date BIGINT NOT NULL,
    from_account_id TEXT NOT NULL REFERENCES accounts(id),
    to_account_id TEXT NOT NULL REFERENCES accounts(id),
    amount DOUBLE PRECISION NOT NULL,
    description TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

-- Advance payments received from customers or paid to suppliers.
CREATE TABLE IF NOT EXISTS deposits (
    id TEXT PRIMARY KEY,
    deposit_no TEXT NOT NULL UNIQUE,
    deposit_date BIGINT NOT NULL,
    direction TEXT NOT NULL DEFAULT 'received',
    entity_id TEXT NOT NULL,
    account_id TEXT REFERENCES accounts(id),
    total_value DOUBLE PRECISION NOT NULL DEFAULT 0,
    paid_amount DOUBLE PRECISION NOT NULL DEFAULT 0,
    used_amount DOUBLE PRECISION NOT NULL DEFAULT 0,
    remaining DOUBLE PRECISION NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'active',
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

CREATE TABLE IF NOT EXISTS deposit_items (
    id TEXT PRIMARY KEY,
    deposit_id TEXT NOT NULL REFERENCES deposits(id) ON DELETE CASCADE,
    product_id TEXT NOT NULL REFERENCES products(id),
    quantity DOUBLE PRECISION NOT NULL,
    unit_price DOUBLE PRECISION NOT NULL,
    amount DOUBLE PRECISION NOT NULL
);

-- Receivable and payable of one partner set against each other.
CREATE TABLE IF NOT EXISTS debt_nettings (
    id TEXT PRIMARY KEY,
    netting_no TEXT NOT NULL UNIQUE,
    netting_date BIGINT NOT NULL,
    entity_id TEXT NOT NULL,
    receivable_amount DOUBLE PRECISION NOT NULL,
    payable_amount DOUBLE PRECISION NOT NULL,
    netted_amount DOUBLE PRECISION NOT NULL,
    note TEXT,
    created_by TEXT REFERENCES local_users(id),
    created_at BIGINT NOT NULL
);

-- Closed accounting months.
CREATE TABLE IF NOT EXISTS period_locks (
    id TEXT PRIMARY KEY,
    period_year INTEGER NOT NULL,
    period_month INTEGER NOT NULL,
    locked_at BIGINT NOT NULL,
    locked_by TEXT REFERENCES local_users(id),
    UNIQUE (period_year, period_month)
);
