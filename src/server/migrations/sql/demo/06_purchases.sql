-- Demo data set, batch: purchases. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, subtotal, vat_total, total, paid, remaining, status, created_at, updated_at) VALUES
    ('seed_po_1', 'MH-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 75 * 86400, 'seed_sup_01', 'seed_wh_main', 2736000, 0, 2736000, 2736000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_po_2', 'MH-DEMO-0002', EXTRACT(EPOCH FROM NOW())::BIGINT - 60 * 86400, 'seed_sup_02', 'seed_wh_main', 3900000, 0, 3900000, 3900000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_po_3', 'MH-DEMO-0003', EXTRACT(EPOCH FROM NOW())::BIGINT - 45 * 86400, 'seed_sup_03', 'seed_wh_main', 3340000, 0, 3340000, 3340000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_po_4', 'MH-DEMO-0004', EXTRACT(EPOCH FROM NOW())::BIGINT - 18 * 86400, 'seed_sup_04', 'seed_wh_main', 2100000, 0, 2100000, 0, 2100000, 'pending', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price, line_total, sort_order) VALUES
    ('seed_poi_1_1', 'seed_po_1', 'seed_prd_01', 'Chai', 240, 3500, 840000, 1),
    ('seed_poi_1_2', 'seed_po_1', 'seed_prd_02', 'Lon', 120, 7000, 840000, 2),
    ('seed_poi_1_3', 'seed_po_1', 'seed_prd_03', 'Lon', 96, 11000, 1056000, 3),
    ('seed_poi_2_1', 'seed_po_2', 'seed_prd_06', 'Chai', 50, 38000, 1900000, 1),
    ('seed_poi_2_2', 'seed_po_2', 'seed_prd_07', 'Gói', 100, 20000, 2000000, 2),
    ('seed_poi_3_1', 'seed_po_3', 'seed_prd_10', 'Túi', 20, 95000, 1900000, 1),
    ('seed_poi_3_2', 'seed_po_3', 'seed_prd_11', 'Can', 30, 48000, 1440000, 2),
    ('seed_poi_4_1', 'seed_po_4', 'seed_prd_16', 'Hộp', 50, 32000, 1600000, 1),
    ('seed_poi_4_2', 'seed_po_4', 'seed_prd_17', 'Cái', 100, 5000, 500000, 2)
ON CONFLICT DO NOTHING;

INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES
    ('seed_im_po_1_1', 'seed_prd_01', 'seed_wh_main', 'in', 240, 3500, 'purchase', 'seed_po_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_po_1_2', 'seed_prd_02', 'seed_wh_main', 'in', 120, 7000, 'purchase', 'seed_po_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_po_1_3', 'seed_prd_03', 'seed_wh_main', 'in', 96, 11000, 'purchase', 'seed_po_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_po_2_1', 'seed_prd_06', 'seed_wh_main', 'in', 50, 38000, 'purchase', 'seed_po_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_po_2_2', 'seed_prd_07', 'seed_wh_main', 'in', 100, 20000, 'purchase', 'seed_po_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_po_3_1', 'seed_prd_10', 'seed_wh_main', 'in', 20, 95000, 'purchase', 'seed_po_3', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_po_3_2', 'seed_prd_11', 'seed_wh_main', 'in', 30, 48000, 'purchase', 'seed_po_3', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_po_4_1', 'seed_prd_16', 'seed_wh_main', 'in', 50, 32000, 'purchase', 'seed_po_4', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_po_4_2', 'seed_prd_17', 'seed_wh_main', 'in', 100, 5000, 'purchase', 'seed_po_4', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

-- The two products first bought here have no opening stock: their rows hold what
-- this purchase, the later sale and the disposal leave.
INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost) VALUES
    ('seed_inv_16', 'seed_prd_16', 'seed_wh_main', 38, 32000),
    ('seed_inv_17', 'seed_prd_17', 'seed_wh_main', 100, 5000)
ON CONFLICT DO NOTHING;

INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id, expense_code_id, amount, description, purchase_order_id, created_at) VALUES
    ('seed_pc_1', 'PC-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 75 * 86400, 'supplier', 'seed_sup_01', 'seed_acc_nh', NULL, 2736000, 'Trả tiền đơn MH-DEMO-0001', 'seed_po_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pc_2', 'PC-DEMO-0002', EXTRACT(EPOCH FROM NOW())::BIGINT - 60 * 86400, 'supplier', 'seed_sup_02', 'seed_acc_nh', NULL, 3900000, 'Trả tiền đơn MH-DEMO-0002', 'seed_po_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pc_3', 'PC-DEMO-0003', EXTRACT(EPOCH FROM NOW())::BIGINT - 45 * 86400, 'supplier', 'seed_sup_03', 'seed_acc_nh', NULL, 3340000, 'Trả tiền đơn MH-DEMO-0003', 'seed_po_3', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pc_e1', 'PC-DEMO-0004', EXTRACT(EPOCH FROM NOW())::BIGINT - 30 * 86400, 'expense', NULL, 'seed_acc_tm', 'seed_exp_mb', 8000000, 'Tiền thuê mặt bằng tháng này', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pc_e2', 'PC-DEMO-0005', EXTRACT(EPOCH FROM NOW())::BIGINT - 20 * 86400, 'expense', NULL, 'seed_acc_tm', 'seed_exp_dien', 1500000, 'Tiền điện cửa hàng', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_pc_e3', 'PC-DEMO-0006', EXTRACT(EPOCH FROM NOW())::BIGINT - 10 * 86400, 'expense', NULL, 'seed_acc_tm', 'seed_exp_luong', 25000000, 'Lương nhân viên', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO payment_allocations (id, payment_id, purchase_order_id, amount) VALUES
    ('seed_pa_1', 'seed_pc_1', 'seed_po_1', 2736000),
    ('seed_pa_2', 'seed_pc_2', 'seed_po_2', 3900000),
    ('seed_pa_3', 'seed_pc_3', 'seed_po_3', 3340000)
ON CONFLICT DO NOTHING;
