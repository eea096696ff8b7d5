-- Stock and average cost of each product, warehouse and batch at the end of a
-- closed month. Closing a month replaces its rows; the cost replays use them
-- as anchors only while the month is locked. No references: a snapshot
-- outlives the rows it describes.
CREATE TABLE IF NOT EXISTS period_inventory_snapshot (
    id TEXT PRIMARY KEY,
    period_year INTEGER NOT NULL,
    period_month INTEGER NOT NULL,
    product_id TEXT NOT NULL,
    warehouse_id TEXT NOT NULL,
    lot_serial TEXT,
    quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    avg_cost DOUBLE PRECISION NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_period_inv_snapshot_period ON period_inventory_snapshot(period_year, period_month);
