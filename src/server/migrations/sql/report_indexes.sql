-- Indexes of the report and debt reads. They change no result, only the plan;
-- each is created once and left alone afterwards.

-- One partner's debt: the returns of the partner's orders are found through
-- the orders, the returns without an order through their own partner; the
-- deposits applied to the partner's orders and the partner's nettings by key.
CREATE INDEX IF NOT EXISTS idx_sale_returns_order ON sale_returns(sale_order_id);
CREATE INDEX IF NOT EXISTS idx_sale_returns_orderless_customer
    ON sale_returns(customer_id) WHERE sale_order_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_purchase_returns_order ON purchase_returns(purchase_order_id);
CREATE INDEX IF NOT EXISTS idx_purchase_returns_orderless_supplier
    ON purchase_returns(supplier_id) WHERE purchase_order_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_sale_deposit_apps_order ON sale_deposit_apps(sale_order_id);
CREATE INDEX IF NOT EXISTS idx_debt_nettings_customer ON debt_nettings(customer_id) WHERE customer_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_debt_nettings_supplier ON debt_nettings(supplier_id) WHERE supplier_id IS NOT NULL;
