-- Demo data set, batch: customers and suppliers. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO customers (id, code, name, address, phone, email, tax_code, customer_group_id, credit_limit, credit_days, is_active, created_at, updated_at) VALUES
    ('seed_cus_01', 'KHM001', 'Chị Lan', '10 Đường Lê Lợi, Quận 1, TP.HCM', '0908000001', NULL, NULL, 'seed_kh_le', 0, 0, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_02', 'KHM002', 'Anh Minh', '11 Đường Lê Lợi, Quận 1, TP.HCM', '0908000002', NULL, NULL, 'seed_kh_le', 0, 0, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_03', 'KHM003', 'Cô Hoa', '12 Đường Lê Lợi, Quận 1, TP.HCM', '0908000003', NULL, NULL, 'seed_kh_le', 0, 0, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_04', 'KHM004', 'Chú Tư', '13 Đường Lê Lợi, Quận 1, TP.HCM', '0908000004', NULL, NULL, 'seed_kh_le', 0, 0, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_05', 'KHM005', 'Bà Sáu', '14 Đường Lê Lợi, Quận 1, TP.HCM', '0908000005', NULL, NULL, 'seed_kh_le', 0, 0, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_06', 'KHM006', 'Tạp hoá Hồng Phát', '15 Đường Lê Lợi, Quận 1, TP.HCM', '0908000006', 'kh06@demo.vn', '0310000006', 'seed_kh_si', 20000000, 15, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_07', 'KHM007', 'Cửa hàng Thanh Tâm', '16 Đường Lê Lợi, Quận 1, TP.HCM', '0908000007', 'kh07@demo.vn', '0310000007', 'seed_kh_si', 20000000, 15, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_08', 'KHM008', 'Đại lý Phước Lộc', '17 Đường Lê Lợi, Quận 1, TP.HCM', '0908000008', 'kh08@demo.vn', '0310000008', 'seed_kh_dl', 50000000, 30, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_09', 'KHM009', 'Đại lý Minh Khang', '18 Đường Lê Lợi, Quận 1, TP.HCM', '0908000009', 'kh09@demo.vn', '0310000009', 'seed_kh_dl', 50000000, 30, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_cus_10', 'KHM010', 'Siêu thị mini An Bình', '19 Đường Lê Lợi, Quận 1, TP.HCM', '0908000010', 'kh10@demo.vn', '0310000010', 'seed_kh_vip', 100000000, 45, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO suppliers (id, code, name, address, phone, email, tax_code, supplier_group_id, credit_limit, credit_days, is_active, created_at, updated_at) VALUES
    ('seed_sup_01', 'NCCM001', 'Công ty Nước giải khát Sài Gòn', '100 Quốc lộ 1A, Bình Tân, TP.HCM', '0283800001', 'ncc01@demo.vn', '0302000001', 'seed_ncc_tn', 0, 7, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_sup_02', 'NCCM002', 'Công ty Thực phẩm Miền Nam', '101 Quốc lộ 1A, Bình Tân, TP.HCM', '0283800002', 'ncc02@demo.vn', '0302000002', 'seed_ncc_tn', 0, 15, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_sup_03', 'NCCM003', 'Công ty Hoá mỹ phẩm Phương Đông', '102 Quốc lộ 1A, Bình Tân, TP.HCM', '0283800003', 'ncc03@demo.vn', '0302000003', 'seed_ncc_tn', 0, 30, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_sup_04', 'NCCM004', 'Công ty Bánh kẹo Hải Hà', '103 Quốc lộ 1A, Bình Tân, TP.HCM', '0283800004', 'ncc04@demo.vn', '0302000004', 'seed_ncc_tn', 0, 45, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_sup_05', 'NCCM005', 'Công ty Nhập khẩu Đông Á', '104 Quốc lộ 1A, Bình Tân, TP.HCM', '0283800005', 'ncc05@demo.vn', '0302000005', 'seed_ncc_nn', 0, 30, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_sup_06', 'NCCM006', 'Dịch vụ Vận tải Nhanh', '105 Quốc lộ 1A, Bình Tân, TP.HCM', '0283800006', 'ncc06@demo.vn', '0302000006', 'seed_ncc_dv', 0, 10, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
