-- Demo data set, batch: old orders of inactive customers. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO sale_orders (id, order_no, order_date, customer_id, employee_id, warehouse_id, subtotal, discount_total, revenue, vat_total, total, paid, remaining, status, created_at, updated_at) VALUES
    ('seed_so_9001', 'BH-DEMO-9001', EXTRACT(EPOCH FROM NOW())::BIGINT - 120 * 86400, 'seed_cus_04', NULL, 'seed_wh_main', 50000, 0, 50000, 0, 50000, 50000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_so_9002', 'BH-DEMO-9002', EXTRACT(EPOCH FROM NOW())::BIGINT - 150 * 86400, 'seed_cus_05', NULL, 'seed_wh_main', 105000, 0, 105000, 0, 105000, 105000, 0, 'paid', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total, cost_price, sort_order) VALUES
    ('seed_soi_9001_1', 'seed_so_9001', 'seed_prd_07', 'Gói', 2, 25000, 50000, 20000, 1),
    ('seed_soi_9002_1', 'seed_so_9002', 'seed_prd_09', 'Chai', 3, 35000, 105000, 28000, 1)
ON CONFLICT DO NOTHING;

INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES
    ('seed_im_so_9001_1', 'seed_prd_07', 'seed_wh_main', 'out', 2, 20000, 'sale', 'seed_so_9001', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_so_9002_1', 'seed_prd_09', 'seed_wh_main', 'out', 3, 28000, 'sale', 'seed_so_9002', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, description, sale_order_id, created_at) VALUES
    ('seed_rc_9001', 'PT-DEMO-9001', EXTRACT(EPOCH FROM NOW())::BIGINT - 120 * 86400, 'customer', 'seed_cus_04', 'seed_acc_tm', 50000, 'Thu tiền đơn BH-DEMO-9001', 'seed_so_9001', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_rc_9002', 'PT-DEMO-9002', EXTRACT(EPOCH FROM NOW())::BIGINT - 150 * 86400, 'customer', 'seed_cus_05', 'seed_acc_tm', 105000, 'Thu tiền đơn BH-DEMO-9002', 'seed_so_9002', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
