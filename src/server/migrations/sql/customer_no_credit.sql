-- Cash-only customer: a sale to them must be paid in full at once.
ALTER TABLE customers ADD COLUMN IF NOT EXISTS no_credit BOOLEAN NOT NULL DEFAULT FALSE;
-- The unit the deposit price was agreed in; NULL is the product's base unit.
ALTER TABLE deposit_items ADD COLUMN IF NOT EXISTS unit TEXT;
