-- Three extra fee slots of a purchase order (shipping and the like), in dong.
ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS extra_fee_1 DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS extra_fee_2 DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS extra_fee_3 DOUBLE PRECISION NOT NULL DEFAULT 0;

-- Default labels of the slots, separated by "|"; a label the user changed stays.
INSERT INTO app_config(key, value, updated_at)
VALUES ('mh_extra_fee_labels', 'Phí ship|Phí khác', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT (key) DO NOTHING;
