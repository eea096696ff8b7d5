-- Demo data set, batch: products. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO products (id, code, name, unit, default_price, product_group_id, cost_method, track_lot_serial, is_active, created_at, updated_at) VALUES
    ('seed_prd_01', 'HHM001', 'Nước suối 500ml', 'Chai', 5000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_02', 'HHM002', 'Nước ngọt có ga', 'Lon', 10000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_03', 'HHM003', 'Bia lon 330ml', 'Lon', 15000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_04', 'HHM004', 'Sữa tươi 180ml', 'Hộp', 8000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_05', 'HHM005', 'Mì gói', 'Gói', 4000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_06', 'HHM006', 'Dầu ăn 1 lít', 'Chai', 45000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_07', 'HHM007', 'Đường trắng 1kg', 'Gói', 25000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_08', 'HHM008', 'Gạo thơm 5kg', 'Bao', 110000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_09', 'HHM009', 'Nước mắm 500ml', 'Chai', 35000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_10', 'HHM010', 'Bột giặt 3kg', 'Túi', 120000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_11', 'HHM011', 'Nước rửa chén 4 lít', 'Can', 60000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_12', 'HHM012', 'Giấy vệ sinh 10 cuộn', 'Bộ', 70000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_13', 'HHM013', 'Khăn giấy hộp', 'Hộp', 20000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_14', 'HHM014', 'Cà phê rang xay 500g', 'Gói', 50000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_15', 'HHM015', 'Trà túi lọc', 'Hộp', 30000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_16', 'HHM016', 'Bánh quy bơ', 'Hộp', 40000, 'seed_pg_hh', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_17', 'HHM017', 'Thùng carton', 'Cái', 8000, 'seed_pg_bb', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_18', 'HHM018', 'Băng keo trong', 'Cuộn', 15000, 'seed_pg_bb', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_19', 'HHM019', 'Bút bi', 'Cái', 5000, 'seed_pg_vpp', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_prd_20', 'HHM020', 'Giấy A4', 'Bộ', 75000, 'seed_pg_vpp', 'average', FALSE, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO product_units (id, product_id, unit_name, conversion_factor, is_base, unit_price) VALUES
    ('seed_pu_01b', 'seed_prd_01', 'Chai', 1, TRUE, 5000),
    ('seed_pu_01t', 'seed_prd_01', 'Thùng', 24, FALSE, 120000),
    ('seed_pu_02b', 'seed_prd_02', 'Lon', 1, TRUE, 10000),
    ('seed_pu_02t', 'seed_prd_02', 'Thùng', 30, FALSE, 300000),
    ('seed_pu_03b', 'seed_prd_03', 'Lon', 1, TRUE, 15000),
    ('seed_pu_03t', 'seed_prd_03', 'Thùng', 24, FALSE, 360000),
    ('seed_pu_04b', 'seed_prd_04', 'Hộp', 1, TRUE, 8000),
    ('seed_pu_04t', 'seed_prd_04', 'Thùng', 48, FALSE, 384000),
    ('seed_pu_05b', 'seed_prd_05', 'Gói', 1, TRUE, 4000),
    ('seed_pu_05h', 'seed_prd_05', 'Hộp', 12, FALSE, 45000)
ON CONFLICT DO NOTHING;
