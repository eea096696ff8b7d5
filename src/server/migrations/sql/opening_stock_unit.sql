-- Unit chosen when an opening stock line was entered; NULL or blank is the
-- product's base unit.
ALTER TABLE opening_stocks ADD COLUMN IF NOT EXISTS unit TEXT;
