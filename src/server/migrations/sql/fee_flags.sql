-- Whether a fee on a party voucher still counts in the partner's debt, and
-- whether sale order fees count in profit and loss.
--
-- Old vouchers follow the shop's setting of that time: fees were the shop's own
-- expense ("true", "TRUE", "1", or no setting at all) unless it said otherwise.
-- The columns are added nullable first so the backfill can tell old rows from
-- new ones; once NOT NULL, no row is ever backfilled again. One batch: when
-- SET NOT NULL fails, the backfill is undone with it.
ALTER TABLE payments ADD COLUMN IF NOT EXISTS fee_affects_debt BOOLEAN;
ALTER TABLE receipts ADD COLUMN IF NOT EXISTS fee_affects_debt BOOLEAN;

UPDATE payments
SET fee_affects_debt = NOT (COALESCE(NULLIF((SELECT value FROM app_config WHERE key = 'supplier_fee_is_expense'), ''), 'true') IN ('true', 'TRUE', '1'))
WHERE fee_affects_debt IS NULL;
UPDATE receipts
SET fee_affects_debt = NOT (COALESCE(NULLIF((SELECT value FROM app_config WHERE key = 'supplier_fee_is_expense'), ''), 'true') IN ('true', 'TRUE', '1'))
WHERE fee_affects_debt IS NULL;

ALTER TABLE payments ALTER COLUMN fee_affects_debt SET DEFAULT FALSE;
ALTER TABLE receipts ALTER COLUMN fee_affects_debt SET DEFAULT FALSE;
ALTER TABLE payments ALTER COLUMN fee_affects_debt SET NOT NULL;
ALTER TABLE receipts ALTER COLUMN fee_affects_debt SET NOT NULL;

ALTER TABLE sale_order_fees ADD COLUMN IF NOT EXISTS in_pnl BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS extra_fee_1_in_pnl BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS extra_fee_2_in_pnl BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS extra_fee_3_in_pnl BOOLEAN NOT NULL DEFAULT FALSE;
