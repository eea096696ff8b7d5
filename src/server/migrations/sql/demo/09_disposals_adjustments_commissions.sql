-- Demo data set, batch: disposals, stock counts, commission rules. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO stock_disposals (id, disposal_no, disposal_date, warehouse_id, reason, total_cost, created_at) VALUES
    ('seed_sd_1', 'XH-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 12 * 86400, 'seed_wh_main', 'Hàng hết hạn, hư hỏng', 82000, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO stock_disposal_items (id, disposal_id, product_id, quantity, unit_cost, line_cost) VALUES
    ('seed_sdi_1', 'seed_sd_1', 'seed_prd_04', 3, 6000, 18000),
    ('seed_sdi_2', 'seed_sd_1', 'seed_prd_16', 2, 32000, 64000)
ON CONFLICT DO NOTHING;

INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, note, created_at) VALUES
    ('seed_sa_1', 'KK-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 15 * 86400, 'seed_wh_main', 'Kiểm kê định kỳ', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty, unit_cost) VALUES
    ('seed_sai_1', 'seed_sa_1', 'seed_prd_07', 197, 195, -2, 20000),
    ('seed_sai_2', 'seed_sa_1', 'seed_prd_13', 140, 141, 1, 15000)
ON CONFLICT DO NOTHING;

INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES
    ('seed_im_sd_1', 'seed_prd_04', 'seed_wh_main', 'out', 3, 6000, 'disposal', 'seed_sd_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_sd_2', 'seed_prd_16', 'seed_wh_main', 'out', 2, 32000, 'disposal', 'seed_sd_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_sa_1', 'seed_prd_07', 'seed_wh_main', 'out', 2, 20000, 'adjustment', 'seed_sa_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_sa_2', 'seed_prd_13', 'seed_wh_main', 'in', 1, 15000, 'adjustment', 'seed_sa_1', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO product_commissions (id, product_id, target_type, target_id, commission_type, value, valid_from, valid_to, created_at) VALUES
    ('seed_pcm_1', 'seed_prd_03', 'product', 'seed_prd_03', 'fixed', 500, EXTRACT(EPOCH FROM NOW())::BIGINT - 120 * 86400, NULL, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pcm_2', NULL, 'group', 'seed_pg_hh', 'pct', 2, EXTRACT(EPOCH FROM NOW())::BIGINT - 120 * 86400, NULL, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO kpi_tiers (id, employee_id, valid_from, valid_to, revenue_from, pct, created_at) VALUES
    ('seed_kpi_1', 'seed_emp_01', EXTRACT(EPOCH FROM NOW())::BIGINT - 120 * 86400, NULL, 10000000, 1, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_kpi_2', 'seed_emp_01', EXTRACT(EPOCH FROM NOW())::BIGINT - 120 * 86400, NULL, 30000000, 2, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_kpi_3', 'seed_emp_02', EXTRACT(EPOCH FROM NOW())::BIGINT - 120 * 86400, NULL, 10000000, 1, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_kpi_4', 'seed_emp_02', EXTRACT(EPOCH FROM NOW())::BIGINT - 120 * 86400, NULL, 25000000, 1.5, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
