-- Demo data set, batch: low stock, expiry, stock counts. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

-- Minimum stock above what is on hand, so the low-stock alert has rows.
UPDATE products SET min_stock = 150 WHERE id = 'seed_prd_06';
UPDATE products SET min_stock = 100 WHERE id = 'seed_prd_08';
UPDATE products SET min_stock = 80 WHERE id = 'seed_prd_10';
UPDATE products SET min_stock = 120 WHERE id = 'seed_prd_11';
UPDATE products SET has_expiry = TRUE WHERE id IN ('seed_prd_04', 'seed_prd_09', 'seed_prd_14', 'seed_prd_15');
-- Expiry dates relative to today, so the expiry alert always has rows.
UPDATE inventory SET expires_at = EXTRACT(EPOCH FROM NOW())::BIGINT + 12 * 86400 WHERE id = 'seed_inv_04';
UPDATE inventory SET expires_at = EXTRACT(EPOCH FROM NOW())::BIGINT + 28 * 86400 WHERE id = 'seed_inv_09';
UPDATE inventory SET expires_at = EXTRACT(EPOCH FROM NOW())::BIGINT + 6 * 86400 WHERE id = 'seed_inv_14';
UPDATE inventory SET expires_at = EXTRACT(EPOCH FROM NOW())::BIGINT + 55 * 86400 WHERE id = 'seed_inv_15';

INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, note, created_at) VALUES
    ('seed_sa_2', 'KK-DEMO-0002', EXTRACT(EPOCH FROM NOW())::BIGINT - 9 * 86400, 'seed_wh_main', 'Kiểm kê hàng có hạn dùng', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_sa_3', 'KK-DEMO-0003', EXTRACT(EPOCH FROM NOW())::BIGINT - 4 * 86400, 'seed_wh_main', 'Kiểm kê cuối tuần', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty, unit_cost) VALUES
    ('seed_sai_3', 'seed_sa_2', 'seed_prd_09', 144, 142, -2, 28000),
    ('seed_sai_4', 'seed_sa_2', 'seed_prd_14', 115, 115, 0, 40000),
    ('seed_sai_5', 'seed_sa_3', 'seed_prd_12', 90, 88, -2, 55000),
    ('seed_sai_6', 'seed_sa_3', 'seed_prd_15', 90, 93, 3, 24000)
ON CONFLICT DO NOTHING;

INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES
    ('seed_im_sa_3', 'seed_prd_09', 'seed_wh_main', 'out', 2, 28000, 'adjustment', 'seed_sa_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_sa_5', 'seed_prd_12', 'seed_wh_main', 'out', 2, 55000, 'adjustment', 'seed_sa_3', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_sa_6', 'seed_prd_15', 'seed_wh_main', 'in', 3, 24000, 'adjustment', 'seed_sa_3', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
