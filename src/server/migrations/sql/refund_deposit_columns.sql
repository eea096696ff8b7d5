-- A payment that pays a customer's deposit back, or a receipt by which a
-- supplier pays ours back, names that deposit ("legacy" for refunds recorded
-- before this column). Debt counts such documents never: a refund does not
-- change what the partner owes.
ALTER TABLE payments ADD COLUMN IF NOT EXISTS refund_deposit_id TEXT;
ALTER TABLE receipts ADD COLUMN IF NOT EXISTS refund_deposit_id TEXT;
