-- Date as of which a partner's opening balance holds; NULL when not given.
ALTER TABLE customers ADD COLUMN IF NOT EXISTS opening_balance_date BIGINT;
ALTER TABLE suppliers ADD COLUMN IF NOT EXISTS opening_balance_date BIGINT;
