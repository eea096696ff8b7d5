-- Edit stamps for optimistic edits; documents saved before take their
-- creation time.
ALTER TABLE stock_adjustments ADD COLUMN IF NOT EXISTS updated_at BIGINT;
ALTER TABLE stock_disposals ADD COLUMN IF NOT EXISTS updated_at BIGINT;
ALTER TABLE debt_nettings ADD COLUMN IF NOT EXISTS updated_at BIGINT;
UPDATE stock_adjustments SET updated_at = created_at WHERE updated_at IS NULL;
UPDATE stock_disposals SET updated_at = created_at WHERE updated_at IS NULL;
UPDATE debt_nettings SET updated_at = created_at WHERE updated_at IS NULL;
