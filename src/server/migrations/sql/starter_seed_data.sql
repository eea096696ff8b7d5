-- Starter master data that every small trading shop needs before its first
-- document. Runs at every start: a starter row the user deleted comes back, one
-- the user edited stays as edited (its id exists). ON CONFLICT without a target
-- also skips a row that clashes with a user's own unique value (a unit "Kg" or
-- an account code "TM" created by hand), so the user's row wins.
-- The groups get their codes from the group-code step at the next start.

INSERT INTO customer_groups (id, name, created_at) VALUES
    ('seed_kh_le',  'Khách lẻ',  EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_kh_si',  'Khách sỉ',  EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_kh_dl',  'Đại lý',    EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_kh_vip', 'Khách VIP', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO supplier_groups (id, name, created_at) VALUES
    ('seed_ncc_tn', 'NCC trong nước', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_ncc_nn', 'NCC nước ngoài', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_ncc_dv', 'NCC dịch vụ',    EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO product_groups (id, name, created_at) VALUES
    ('seed_pg_hh',   'Hàng hoá',        EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pg_nvl',  'Nguyên vật liệu', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pg_bb',   'Bao bì',          EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pg_vpp',  'Văn phòng phẩm',  EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pg_khac', 'Khác',            EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO accounts (id, code, name, type, is_active, created_at, updated_at) VALUES
    ('seed_acc_tm', 'TM',  'Tiền mặt',            'cash', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_acc_nh', 'NH1', 'Tài khoản ngân hàng', 'bank', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO expense_codes (id, code, name, is_active, created_at) VALUES
    ('seed_exp_luong',    'LUONG', 'Lương nhân viên',       TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_dien',     'DIEN',  'Tiền điện',             TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_nuoc',     'NUOC',  'Tiền nước',             TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_internet', 'INET',  'Internet / điện thoại', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_vpp',      'VPP',   'Văn phòng phẩm',        TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_mkt',      'MKT',   'Marketing / quảng cáo', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_vc',       'VC',    'Vận chuyển',            TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_pnh',      'PNH',   'Phí ngân hàng',         TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_mb',       'MB',    'Thuê mặt bằng',         TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_exp_khac',     'KHAC',  'Chi phí khác',          TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO warehouses (id, code, name, address, is_active, created_at, updated_at) VALUES
    ('seed_wh_main', 'KHO000001', 'Kho chính', NULL, TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO units (id, name, created_at) VALUES
    ('seed_u_cai',   'Cái',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_chiec', 'Chiếc', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_hop',   'Hộp',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_thung', 'Thùng', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_goi',   'Gói',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_bo',    'Bộ',    EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_kg',    'Kg',    EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_g',     'Gram',  EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_lit',   'Lít',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_ml',    'Ml',    EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_m',     'Mét',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_cm',    'Cm',    EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_cuon',  'Cuộn',  EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_to',    'Tờ',    EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_chai',  'Chai',  EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_lon',   'Lon',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_tui',   'Túi',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_bao',   'Bao',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_can',   'Can',   EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_u_doi',   'Đôi',   EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
