-- Deposit and fixed fee slots of sale orders. deposit_applied counts in the
-- order's paid amount; with several deposits, sale_deposit_apps holds each
-- use. The three slots carry the fees named by bh_extra_fee_labels; further
-- fees live in sale_order_fees.
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS deposit_id TEXT REFERENCES deposits(id);
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS deposit_applied DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS extra_fee_1 DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS extra_fee_2 DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE sale_orders ADD COLUMN IF NOT EXISTS extra_fee_3 DOUBLE PRECISION NOT NULL DEFAULT 0;
