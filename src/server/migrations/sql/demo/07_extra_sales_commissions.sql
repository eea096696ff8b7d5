-- Demo data set, batch: further sales and commissions. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO sale_orders (id, order_no, order_date, customer_id, employee_id, warehouse_id, subtotal, discount_total, revenue, vat_total, total, paid, remaining, status, created_at, updated_at) VALUES
    ('seed_so_7', 'BH-DEMO-0007', EXTRACT(EPOCH FROM NOW())::BIGINT - 70 * 86400, 'seed_cus_06', 'seed_emp_01', 'seed_wh_main', 600000, 0, 600000, 0, 600000, 600000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_8', 'BH-DEMO-0008', EXTRACT(EPOCH FROM NOW())::BIGINT - 60 * 86400, 'seed_cus_07', 'seed_emp_02', 'seed_wh_main', 1104000, 0, 1104000, 0, 1104000, 1104000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_9', 'BH-DEMO-0009', EXTRACT(EPOCH FROM NOW())::BIGINT - 50 * 86400, 'seed_cus_09', 'seed_emp_01', 'seed_wh_main', 950000, 0, 950000, 0, 950000, 950000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_10', 'BH-DEMO-0010', EXTRACT(EPOCH FROM NOW())::BIGINT - 40 * 86400, 'seed_cus_02', 'seed_emp_03', 'seed_wh_main', 1450000, 0, 1450000, 0, 1450000, 1450000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_11', 'BH-DEMO-0011', EXTRACT(EPOCH FROM NOW())::BIGINT - 30 * 86400, 'seed_cus_11', 'seed_emp_01', 'seed_wh_main', 660000, 0, 660000, 0, 660000, 660000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_12', 'BH-DEMO-0012', EXTRACT(EPOCH FROM NOW())::BIGINT - 20 * 86400, 'seed_cus_12', 'seed_emp_02', 'seed_wh_main', 900000, 0, 900000, 0, 900000, 500000, 400000, 'partial', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_13', 'BH-DEMO-0013', EXTRACT(EPOCH FROM NOW())::BIGINT - 10 * 86400, 'seed_cus_08', 'seed_emp_03', 'seed_wh_main', 760000, 0, 760000, 0, 760000, 0, 760000, 'pending', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_14', 'BH-DEMO-0014', EXTRACT(EPOCH FROM NOW())::BIGINT - 2 * 86400, 'seed_cus_01', 'seed_emp_01', 'seed_wh_main', 360000, 0, 360000, 0, 360000, 0, 360000, 'pending', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total, cost_price, sort_order) VALUES
    ('seed_soi_7_1', 'seed_so_7', 'seed_prd_01', 'Chai', 48, 5000, 240000, 3500, 1),
    ('seed_soi_7_2', 'seed_so_7', 'seed_prd_03', 'Lon', 24, 15000, 360000, 11000, 2),
    ('seed_soi_8_1', 'seed_so_8', 'seed_prd_02', 'Lon', 48, 10000, 480000, 7000, 1),
    ('seed_soi_8_2', 'seed_so_8', 'seed_prd_04', 'Hộp', 48, 8000, 384000, 6000, 2),
    ('seed_soi_8_3', 'seed_so_8', 'seed_prd_05', 'Gói', 60, 4000, 240000, 3000, 3),
    ('seed_soi_9_1', 'seed_so_9', 'seed_prd_06', 'Chai', 10, 45000, 450000, 38000, 1),
    ('seed_soi_9_2', 'seed_so_9', 'seed_prd_07', 'Gói', 20, 25000, 500000, 20000, 2),
    ('seed_soi_10_1', 'seed_so_10', 'seed_prd_08', 'Bao', 5, 110000, 550000, 90000, 1),
    ('seed_soi_10_2', 'seed_so_10', 'seed_prd_09', 'Chai', 12, 35000, 420000, 28000, 2),
    ('seed_soi_10_3', 'seed_so_10', 'seed_prd_10', 'Túi', 4, 120000, 480000, 95000, 3),
    ('seed_soi_11_1', 'seed_so_11', 'seed_prd_11', 'Can', 4, 60000, 240000, 48000, 1),
    ('seed_soi_11_2', 'seed_so_11', 'seed_prd_12', 'Bộ', 6, 70000, 420000, 55000, 2),
    ('seed_soi_12_1', 'seed_so_12', 'seed_prd_13', 'Hộp', 20, 20000, 400000, 15000, 1),
    ('seed_soi_12_2', 'seed_so_12', 'seed_prd_14', 'Gói', 10, 50000, 500000, 40000, 2),
    ('seed_soi_13_1', 'seed_so_13', 'seed_prd_15', 'Hộp', 12, 30000, 360000, 24000, 1),
    ('seed_soi_13_2', 'seed_so_13', 'seed_prd_16', 'Hộp', 10, 40000, 400000, 32000, 2),
    ('seed_soi_14_1', 'seed_so_14', 'seed_prd_01', 'Chai', 24, 5000, 120000, 3500, 1),
    ('seed_soi_14_2', 'seed_so_14', 'seed_prd_02', 'Lon', 24, 10000, 240000, 7000, 2)
ON CONFLICT DO NOTHING;

INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES
    ('seed_im_so_7_1', 'seed_prd_01', 'seed_wh_main', 'out', 48, 3500, 'sale', 'seed_so_7', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_7_2', 'seed_prd_03', 'seed_wh_main', 'out', 24, 11000, 'sale', 'seed_so_7', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_8_1', 'seed_prd_02', 'seed_wh_main', 'out', 48, 7000, 'sale', 'seed_so_8', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_8_2', 'seed_prd_04', 'seed_wh_main', 'out', 48, 6000, 'sale', 'seed_so_8', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_8_3', 'seed_prd_05', 'seed_wh_main', 'out', 60, 3000, 'sale', 'seed_so_8', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_9_1', 'seed_prd_06', 'seed_wh_main', 'out', 10, 38000, 'sale', 'seed_so_9', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_9_2', 'seed_prd_07', 'seed_wh_main', 'out', 20, 20000, 'sale', 'seed_so_9', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_10_1', 'seed_prd_08', 'seed_wh_main', 'out', 5, 90000, 'sale', 'seed_so_10', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_10_2', 'seed_prd_09', 'seed_wh_main', 'out', 12, 28000, 'sale', 'seed_so_10', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_10_3', 'seed_prd_10', 'seed_wh_main', 'out', 4, 95000, 'sale', 'seed_so_10', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_11_1', 'seed_prd_11', 'seed_wh_main', 'out', 4, 48000, 'sale', 'seed_so_11', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_11_2', 'seed_prd_12', 'seed_wh_main', 'out', 6, 55000, 'sale', 'seed_so_11', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_12_1', 'seed_prd_13', 'seed_wh_main', 'out', 20, 15000, 'sale', 'seed_so_12', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_12_2', 'seed_prd_14', 'seed_wh_main', 'out', 10, 40000, 'sale', 'seed_so_12', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_13_1', 'seed_prd_15', 'seed_wh_main', 'out', 12, 24000, 'sale', 'seed_so_13', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_13_2', 'seed_prd_16', 'seed_wh_main', 'out', 10, 32000, 'sale', 'seed_so_13', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_14_1', 'seed_prd_01', 'seed_wh_main', 'out', 24, 3500, 'sale', 'seed_so_14', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_14_2', 'seed_prd_02', 'seed_wh_main', 'out', 24, 7000, 'sale', 'seed_so_14', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, description, sale_order_id, created_at) VALUES
    ('seed_rc_7', 'PT-DEMO-0007', EXTRACT(EPOCH FROM NOW())::BIGINT - 70 * 86400, 'customer', 'seed_cus_06', 'seed_acc_tm', 600000, 'Thu tiền đơn BH-DEMO-0007', 'seed_so_7', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_8', 'PT-DEMO-0008', EXTRACT(EPOCH FROM NOW())::BIGINT - 60 * 86400, 'customer', 'seed_cus_07', 'seed_acc_tm', 1104000, 'Thu tiền đơn BH-DEMO-0008', 'seed_so_8', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_9', 'PT-DEMO-0009', EXTRACT(EPOCH FROM NOW())::BIGINT - 50 * 86400, 'customer', 'seed_cus_09', 'seed_acc_tm', 950000, 'Thu tiền đơn BH-DEMO-0009', 'seed_so_9', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_10', 'PT-DEMO-0010', EXTRACT(EPOCH FROM NOW())::BIGINT - 40 * 86400, 'customer', 'seed_cus_02', 'seed_acc_tm', 1450000, 'Thu tiền đơn BH-DEMO-0010', 'seed_so_10', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_11', 'PT-DEMO-0011', EXTRACT(EPOCH FROM NOW())::BIGINT - 30 * 86400, 'customer', 'seed_cus_11', 'seed_acc_tm', 660000, 'Thu tiền đơn BH-DEMO-0011', 'seed_so_11', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_12', 'PT-DEMO-0012', EXTRACT(EPOCH FROM NOW())::BIGINT - 20 * 86400, 'customer', 'seed_cus_12', 'seed_acc_tm', 500000, 'Thu tiền đơn BH-DEMO-0012', 'seed_so_12', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount) VALUES
    ('seed_ra_1', 'seed_rc_1', 'seed_so_1', 280000),
    ('seed_ra_2', 'seed_rc_7', 'seed_so_7', 600000),
    ('seed_ra_3', 'seed_rc_12', 'seed_so_12', 500000)
ON CONFLICT DO NOTHING;

INSERT INTO sale_commissions (id, sale_order_id, sale_order_item_id, employee_id, product_id, amount, created_at) VALUES
    ('seed_scm_1', 'seed_so_7', 'seed_soi_7_2', 'seed_emp_01', 'seed_prd_03', 12000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_scm_2', 'seed_so_8', 'seed_soi_8_1', 'seed_emp_02', 'seed_prd_02', 9600.0, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_scm_3', 'seed_so_9', 'seed_soi_9_1', 'seed_emp_01', 'seed_prd_06', 9000.0, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_scm_4', 'seed_so_10', 'seed_soi_10_1', 'seed_emp_03', 'seed_prd_08', 11000.0, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO price_history (id, product_id, customer_id, supplier_id, txn_type, unit, unit_price, txn_date, sale_order_id, purchase_order_id, created_at) VALUES
    ('seed_ph_1', 'seed_prd_01', 'seed_cus_06', NULL, 'sale', 'Chai', 5000, EXTRACT(EPOCH FROM NOW())::BIGINT - 70 * 86400, 'seed_so_7', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_ph_2', 'seed_prd_02', 'seed_cus_07', NULL, 'sale', 'Lon', 10000, EXTRACT(EPOCH FROM NOW())::BIGINT - 60 * 86400, 'seed_so_8', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_ph_3', 'seed_prd_06', 'seed_cus_09', NULL, 'sale', 'Chai', 45000, EXTRACT(EPOCH FROM NOW())::BIGINT - 50 * 86400, 'seed_so_9', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_ph_4', 'seed_prd_01', NULL, 'seed_sup_01', 'purchase', 'Chai', 3500, EXTRACT(EPOCH FROM NOW())::BIGINT - 75 * 86400, NULL, 'seed_po_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_ph_5', 'seed_prd_06', NULL, 'seed_sup_02', 'purchase', 'Chai', 38000, EXTRACT(EPOCH FROM NOW())::BIGINT - 60 * 86400, NULL, 'seed_po_2', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
