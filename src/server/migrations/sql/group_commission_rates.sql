-- Commission percentages per product group over a validity period (the
-- product-group commission mode). Overlapping periods of one group are not
-- refused here; the commission computation picks among them.
CREATE TABLE IF NOT EXISTS group_commission_rates (
    id TEXT PRIMARY KEY,
    product_group_id TEXT NOT NULL REFERENCES product_groups(id) ON DELETE CASCADE,
    pct DOUBLE PRECISION NOT NULL,
    valid_from BIGINT NOT NULL,
    valid_to BIGINT,
    created_at BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_group_commission_rates_grp ON group_commission_rates(product_group_id, valid_from);
