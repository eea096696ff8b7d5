-- Returns booked in their own period, the VAT of return lines, and the mark of
-- allocations made by the automatic use of a customer's overpayment (deleting
-- or editing an order undoes exactly those, without comparing times).
ALTER TABLE sale_returns ADD COLUMN IF NOT EXISTS ky_tra BOOLEAN NOT NULL DEFAULT FALSE;
-- NULL on returns saved before the column: their revenue cut is unknown.
ALTER TABLE sale_returns ADD COLUMN IF NOT EXISTS revenue_cut DOUBLE PRECISION;
ALTER TABLE purchase_returns ADD COLUMN IF NOT EXISTS ky_tra BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE purchase_returns ADD COLUMN IF NOT EXISTS credit_cost DOUBLE PRECISION;
ALTER TABLE sale_return_items ADD COLUMN IF NOT EXISTS vat_pct DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE purchase_return_items ADD COLUMN IF NOT EXISTS vat_pct DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE receipt_allocations ADD COLUMN IF NOT EXISTS auto_credit BOOLEAN NOT NULL DEFAULT FALSE;
