-- Edit stamps for optimistic edits; documents saved before take their
-- creation time.
ALTER TABLE receipts ADD COLUMN IF NOT EXISTS updated_at BIGINT;
ALTER TABLE payments ADD COLUMN IF NOT EXISTS updated_at BIGINT;
ALTER TABLE internal_transfers ADD COLUMN IF NOT EXISTS updated_at BIGINT;
ALTER TABLE stock_transfers ADD COLUMN IF NOT EXISTS updated_at BIGINT;
UPDATE receipts SET updated_at = created_at WHERE updated_at IS NULL;
UPDATE payments SET updated_at = created_at WHERE updated_at IS NULL;
UPDATE internal_transfers SET updated_at = created_at WHERE updated_at IS NULL;
UPDATE stock_transfers SET updated_at = created_at WHERE updated_at IS NULL;
