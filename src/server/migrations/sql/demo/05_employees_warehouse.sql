-- Demo data set, batch: employees and second warehouse. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, kpi_target, created_at) VALUES
    ('seed_emp_01', 'demo_sales1', 'qkqz-cg-rswcv', 'Nguyễn Văn An', 'sales', TRUE, 50000000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_emp_02', 'demo_sales2', 'qkqz-cg-rswcv', 'Trần Thị Bình', 'sales', TRUE, 40000000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_emp_03', 'demo_sales3', 'qkqz-cg-rswcv', 'Lê Văn Cường', 'sales', TRUE, 30000000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_emp_04', 'demo_ketoan', 'qkqz-cg-rswcv', 'Phạm Thị Dung', 'accountant', TRUE, 0, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_emp_05', 'demo_thukho', 'qkqz-cg-rswcv', 'Hoàng Văn Em', 'warehouse', TRUE, 0, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO warehouses (id, code, name, address, is_active, created_at, updated_at) VALUES
    ('seed_wh_2', 'KHO000002', 'Kho phụ', '25 Đường số 7, Thủ Đức, TP.HCM', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO customers (id, code, name, address, phone, customer_group_id, sales_employee_id, credit_limit, credit_days, is_active, created_at, updated_at) VALUES
    ('seed_cus_11', 'KHM011', 'Tạp hoá Kim Ngân', '88 Nguyễn Trãi, Quận 5, TP.HCM', '0908000011', 'seed_kh_si', 'seed_emp_01', 20000000, 15, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_12', 'KHM012', 'Cửa hàng Hạnh Phúc', '12 Phan Văn Trị, Gò Vấp, TP.HCM', '0908000012', 'seed_kh_si', 'seed_emp_02', 20000000, 15, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
