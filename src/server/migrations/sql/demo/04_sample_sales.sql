-- Demo data set, batch: sample sales. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO sale_orders (id, order_no, order_date, customer_id, employee_id, warehouse_id, subtotal, discount_total, revenue, vat_total, total, paid, remaining, status, created_at, updated_at) VALUES
    ('seed_so_1', 'BH-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 1 * 86400, 'seed_cus_01', NULL, 'seed_wh_main', 280000, 0, 280000, 0, 280000, 280000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_2', 'BH-DEMO-0002', EXTRACT(EPOCH FROM NOW())::BIGINT - 2 * 86400, 'seed_cus_02', NULL, 'seed_wh_main', 275000, 0, 275000, 0, 275000, 275000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_3', 'BH-DEMO-0003', EXTRACT(EPOCH FROM NOW())::BIGINT - 3 * 86400, 'seed_cus_06', NULL, 'seed_wh_main', 1122000, 0, 1122000, 0, 1122000, 1122000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_4', 'BH-DEMO-0004', EXTRACT(EPOCH FROM NOW())::BIGINT - 4 * 86400, 'seed_cus_03', NULL, 'seed_wh_main', 300000, 0, 300000, 0, 300000, 300000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_5', 'BH-DEMO-0005', EXTRACT(EPOCH FROM NOW())::BIGINT - 5 * 86400, 'seed_cus_08', NULL, 'seed_wh_main', 1150000, 0, 1150000, 0, 1150000, 0, 1150000, 'pending', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_6', 'BH-DEMO-0006', EXTRACT(EPOCH FROM NOW())::BIGINT - 6 * 86400, 'seed_cus_07', NULL, 'seed_wh_main', 540000, 0, 540000, 0, 540000, 0, 540000, 'pending', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total, cost_price, sort_order) VALUES
    ('seed_soi_1_1', 'seed_so_1', 'seed_prd_01', 'Chai', 24, 5000, 120000, 3500, 1),
    ('seed_soi_1_2', 'seed_so_1', 'seed_prd_02', 'Lon', 12, 10000, 120000, 7000, 2),
    ('seed_soi_1_3', 'seed_so_1', 'seed_prd_05', 'Gói', 10, 4000, 40000, 3000, 3),
    ('seed_soi_2_1', 'seed_so_2', 'seed_prd_06', 'Chai', 2, 45000, 90000, 38000, 1),
    ('seed_soi_2_2', 'seed_so_2', 'seed_prd_07', 'Gói', 3, 25000, 75000, 20000, 2),
    ('seed_soi_2_3', 'seed_so_2', 'seed_prd_08', 'Bao', 1, 110000, 110000, 90000, 3),
    ('seed_soi_3_1', 'seed_so_3', 'seed_prd_03', 'Lon', 48, 15000, 720000, 11000, 1),
    ('seed_soi_3_2', 'seed_so_3', 'seed_prd_04', 'Hộp', 24, 8000, 192000, 6000, 2),
    ('seed_soi_3_3', 'seed_so_3', 'seed_prd_09', 'Chai', 6, 35000, 210000, 28000, 3),
    ('seed_soi_4_1', 'seed_so_4', 'seed_prd_10', 'Túi', 2, 120000, 240000, 95000, 1),
    ('seed_soi_4_2', 'seed_so_4', 'seed_prd_11', 'Can', 1, 60000, 60000, 48000, 2),
    ('seed_soi_5_1', 'seed_so_5', 'seed_prd_12', 'Bộ', 10, 70000, 700000, 55000, 1),
    ('seed_soi_5_2', 'seed_so_5', 'seed_prd_13', 'Hộp', 10, 20000, 200000, 15000, 2),
    ('seed_soi_5_3', 'seed_so_5', 'seed_prd_14', 'Gói', 5, 50000, 250000, 40000, 3),
    ('seed_soi_6_1', 'seed_so_6', 'seed_prd_15', 'Hộp', 10, 30000, 300000, 24000, 1),
    ('seed_soi_6_2', 'seed_so_6', 'seed_prd_01', 'Chai', 48, 5000, 240000, 3500, 2)
ON CONFLICT DO NOTHING;

INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES
    ('seed_im_so_1_1', 'seed_prd_01', 'seed_wh_main', 'out', 24, 3500, 'sale', 'seed_so_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_1_2', 'seed_prd_02', 'seed_wh_main', 'out', 12, 7000, 'sale', 'seed_so_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_1_3', 'seed_prd_05', 'seed_wh_main', 'out', 10, 3000, 'sale', 'seed_so_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_2_1', 'seed_prd_06', 'seed_wh_main', 'out', 2, 38000, 'sale', 'seed_so_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_2_2', 'seed_prd_07', 'seed_wh_main', 'out', 3, 20000, 'sale', 'seed_so_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_2_3', 'seed_prd_08', 'seed_wh_main', 'out', 1, 90000, 'sale', 'seed_so_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_3_1', 'seed_prd_03', 'seed_wh_main', 'out', 48, 11000, 'sale', 'seed_so_3', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_3_2', 'seed_prd_04', 'seed_wh_main', 'out', 24, 6000, 'sale', 'seed_so_3', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_3_3', 'seed_prd_09', 'seed_wh_main', 'out', 6, 28000, 'sale', 'seed_so_3', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_4_1', 'seed_prd_10', 'seed_wh_main', 'out', 2, 95000, 'sale', 'seed_so_4', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_4_2', 'seed_prd_11', 'seed_wh_main', 'out', 1, 48000, 'sale', 'seed_so_4', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_5_1', 'seed_prd_12', 'seed_wh_main', 'out', 10, 55000, 'sale', 'seed_so_5', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_5_2', 'seed_prd_13', 'seed_wh_main', 'out', 10, 15000, 'sale', 'seed_so_5', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_5_3', 'seed_prd_14', 'seed_wh_main', 'out', 5, 40000, 'sale', 'seed_so_5', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_6_1', 'seed_prd_15', 'seed_wh_main', 'out', 10, 24000, 'sale', 'seed_so_6', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_6_2', 'seed_prd_01', 'seed_wh_main', 'out', 48, 3500, 'sale', 'seed_so_6', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, description, sale_order_id, created_at) VALUES
    ('seed_rc_1', 'PT-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 1 * 86400, 'customer', 'seed_cus_01', 'seed_acc_tm', 280000, 'Thu tiền đơn BH-DEMO-0001', 'seed_so_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_2', 'PT-DEMO-0002', EXTRACT(EPOCH FROM NOW())::BIGINT - 2 * 86400, 'customer', 'seed_cus_02', 'seed_acc_tm', 275000, 'Thu tiền đơn BH-DEMO-0002', 'seed_so_2', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_3', 'PT-DEMO-0003', EXTRACT(EPOCH FROM NOW())::BIGINT - 3 * 86400, 'customer', 'seed_cus_06', 'seed_acc_tm', 1122000, 'Thu tiền đơn BH-DEMO-0003', 'seed_so_3', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_4', 'PT-DEMO-0004', EXTRACT(EPOCH FROM NOW())::BIGINT - 4 * 86400, 'customer', 'seed_cus_03', 'seed_acc_tm', 300000, 'Thu tiền đơn BH-DEMO-0004', 'seed_so_4', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
