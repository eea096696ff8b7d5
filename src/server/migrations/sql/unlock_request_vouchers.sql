-- An unlock request names the one document it is about, and records when the
-- granted unlock was first used. Older requests keep NULL: no lookup by
-- document finds them.
ALTER TABLE daily_unlock_requests ADD COLUMN IF NOT EXISTS voucher_type TEXT;
ALTER TABLE daily_unlock_requests ADD COLUMN IF NOT EXISTS voucher_id TEXT;
ALTER TABLE daily_unlock_requests ADD COLUMN IF NOT EXISTS used_at BIGINT;

CREATE INDEX IF NOT EXISTS idx_unlock_voucher ON daily_unlock_requests(voucher_type, voucher_id, status);
