-- The unit of return lines (old lines stay empty until the unit backfill finds
-- it) and the edit stamps of returns. A return saved before the stamp existed
-- takes its creation time; a stamped one keeps its stamp.
ALTER TABLE sale_return_items ADD COLUMN IF NOT EXISTS unit TEXT;
ALTER TABLE purchase_return_items ADD COLUMN IF NOT EXISTS unit TEXT;
ALTER TABLE sale_returns ADD COLUMN IF NOT EXISTS updated_at BIGINT;
ALTER TABLE purchase_returns ADD COLUMN IF NOT EXISTS updated_at BIGINT;
UPDATE sale_returns SET updated_at = created_at WHERE updated_at IS NULL;
UPDATE purchase_returns SET updated_at = created_at WHERE updated_at IS NULL;
