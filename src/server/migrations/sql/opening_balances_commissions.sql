-- Opening balances, opening-balance and payee columns of money documents,
-- partners of debt nettings, commission targets, per-line commissions and
-- KPI tiers. Existing partners start with no opening balance, and existing
-- money documents are not opening-balance documents.

-- opening_remaining: the part of the opening balance not yet settled by
-- receipts, payments or nettings.
ALTER TABLE customers ADD COLUMN IF NOT EXISTS opening_balance DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE customers ADD COLUMN IF NOT EXISTS opening_remaining DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE suppliers ADD COLUMN IF NOT EXISTS opening_balance DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE suppliers ADD COLUMN IF NOT EXISTS opening_remaining DOUBLE PRECISION NOT NULL DEFAULT 0;

ALTER TABLE receipts ADD COLUMN IF NOT EXISTS is_opening_balance BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE receipts ADD COLUMN IF NOT EXISTS expense_code_id TEXT REFERENCES expense_codes(id);
ALTER TABLE payments ADD COLUMN IF NOT EXISTS is_opening_balance BOOLEAN NOT NULL DEFAULT FALSE;
-- The person who hands over or receives the money, printed on the voucher.
ALTER TABLE receipts ADD COLUMN IF NOT EXISTS payee TEXT;
ALTER TABLE payments ADD COLUMN IF NOT EXISTS payee TEXT;

ALTER TABLE debt_nettings ADD COLUMN IF NOT EXISTS customer_id TEXT;
ALTER TABLE debt_nettings ADD COLUMN IF NOT EXISTS supplier_id TEXT;

-- One table of rules for products and product groups: target_type product or
-- group, target_id the product's or the group's id. A group rule has no
-- product; the product reference with its cascade stays for product rules.
ALTER TABLE product_commissions ADD COLUMN IF NOT EXISTS target_type TEXT NOT NULL DEFAULT 'product';
ALTER TABLE product_commissions ADD COLUMN IF NOT EXISTS target_id TEXT;
ALTER TABLE product_commissions ALTER COLUMN product_id DROP NOT NULL;

-- Rules from before targets existed are product rules; they kept target_type
-- "product" from the column default.
UPDATE product_commissions SET target_id = product_id WHERE target_id IS NULL AND product_id IS NOT NULL;

-- The commission of one sale order line, rebuilt whenever the order's
-- commissions are recomputed.
CREATE TABLE IF NOT EXISTS sale_commissions (
    id TEXT PRIMARY KEY,
    sale_order_id TEXT NOT NULL REFERENCES sale_orders(id) ON DELETE CASCADE,
    sale_order_item_id TEXT,
    employee_id TEXT,
    product_id TEXT,
    amount DOUBLE PRECISION NOT NULL,
    created_at BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_sale_commissions_emp ON sale_commissions(employee_id);

-- Revenue tiers of an employee, on top of product and group commissions: of
-- the tiers valid at the middle of the period, the highest revenue_from
-- reached gives its pct.
CREATE TABLE IF NOT EXISTS kpi_tiers (
    id TEXT PRIMARY KEY,
    employee_id TEXT NOT NULL REFERENCES local_users(id) ON DELETE CASCADE,
    valid_from BIGINT NOT NULL,
    valid_to BIGINT,
    revenue_from DOUBLE PRECISION NOT NULL,
    pct DOUBLE PRECISION NOT NULL,
    created_at BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_kpi_tiers_emp ON kpi_tiers(employee_id, valid_from);

-- Which rule wins when a product rule and a group rule both match a line.
INSERT INTO app_config(key, value, updated_at)
VALUES ('commission_priority', 'product', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT (key) DO NOTHING;
