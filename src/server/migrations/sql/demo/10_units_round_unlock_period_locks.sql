-- Demo data set, batch: whole units, unlock requests, closed periods. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO units_must_round (id, unit_name, note, created_at) VALUES
    ('seed_umr_1', 'Cái', 'Đếm theo cái', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_umr_2', 'Chai', 'Đếm theo chai', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_umr_3', 'Lon', 'Đếm theo lon', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO daily_unlock_requests (id, requested_by, target_date, reason, status, approved_by, approved_at, unlock_until, voucher_type, voucher_id, created_at) VALUES
    ('seed_unl_1', 'seed_emp_01', EXTRACT(EPOCH FROM NOW())::BIGINT - 2 * 86400, 'Sửa số lượng đơn bán', 'pending', NULL, NULL, NULL, 'sale', 'seed_so_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_unl_2', 'seed_emp_04', EXTRACT(EPOCH FROM NOW())::BIGINT - 10 * 86400, 'Sửa nội dung phiếu chi', 'approved', 'seed_emp_04', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT + 3600, 'payment', 'seed_pc_e3', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO period_locks (id, period_year, period_month, locked_at, locked_by) VALUES
    ('seed_pl_2023_01', 2023, 1, EXTRACT(EPOCH FROM NOW())::BIGINT - 300 * 86400, 'seed_emp_04'),
    ('seed_pl_2023_02', 2023, 2, EXTRACT(EPOCH FROM NOW())::BIGINT - 270 * 86400, 'seed_emp_04')
ON CONFLICT DO NOTHING;
