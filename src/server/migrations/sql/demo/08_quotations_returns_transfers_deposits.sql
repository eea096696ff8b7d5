-- Demo data set, batch: quotations, returns, transfers, deposits. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO quotations (id, quote_no, quote_date, customer_id, employee_id, warehouse_id, valid_until, subtotal, discount_total, vat_total, total, status, converted_sale_id, created_at, updated_at) VALUES
    ('seed_qt_1', 'BG-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 3 * 86400, 'seed_cus_09', 'seed_emp_01', 'seed_wh_main', EXTRACT(EPOCH FROM NOW())::BIGINT + 20 * 86400, 600000, 0, 0, 600000, 'open', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_qt_2', 'BG-DEMO-0002', EXTRACT(EPOCH FROM NOW())::BIGINT - 72 * 86400, 'seed_cus_06', 'seed_emp_01', 'seed_wh_main', EXTRACT(EPOCH FROM NOW())::BIGINT - 42 * 86400, 600000, 0, 0, 600000, 'converted', 'seed_so_7', EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_qt_3', 'BG-DEMO-0003', EXTRACT(EPOCH FROM NOW())::BIGINT - 90 * 86400, 'seed_cus_03', 'seed_emp_01', 'seed_wh_main', EXTRACT(EPOCH FROM NOW())::BIGINT - 60 * 86400, 600000, 0, 0, 600000, 'expired', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO quotation_items (id, quotation_id, product_id, unit, quantity, unit_price, line_total, sort_order) VALUES
    ('seed_qti_1_1', 'seed_qt_1', 'seed_prd_01', 'Chai', 48, 5000, 240000, 1),
    ('seed_qti_1_2', 'seed_qt_1', 'seed_prd_03', 'Lon', 24, 15000, 360000, 2),
    ('seed_qti_2_1', 'seed_qt_2', 'seed_prd_01', 'Chai', 48, 5000, 240000, 1),
    ('seed_qti_2_2', 'seed_qt_2', 'seed_prd_03', 'Lon', 24, 15000, 360000, 2),
    ('seed_qti_3_1', 'seed_qt_3', 'seed_prd_10', 'Túi', 5, 120000, 600000, 1)
ON CONFLICT DO NOTHING;

INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, total, revenue_cut, note, created_at) VALUES
    ('seed_sr_1', 'TH-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 1 * 86400, 'seed_so_3', 'seed_cus_06', 'seed_wh_main', 16000, 16000, 'Hộp sữa bị móp', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO sale_return_items (id, sale_return_id, product_id, unit, quantity, unit_price, line_total) VALUES
    ('seed_sri_1', 'seed_sr_1', 'seed_prd_04', 'Hộp', 2, 8000, 16000)
ON CONFLICT DO NOTHING;

INSERT INTO purchase_returns (id, return_no, return_date, purchase_order_id, supplier_id, warehouse_id, total, note, created_at) VALUES
    ('seed_pr_1', 'TP-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 40 * 86400, 'seed_po_3', 'seed_sup_03', 'seed_wh_main', 96000, 'Can bị rò rỉ', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO purchase_return_items (id, purchase_return_id, product_id, unit, quantity, cost_price, line_total) VALUES
    ('seed_pri_1', 'seed_pr_1', 'seed_prd_11', 'Can', 2, 48000, 96000)
ON CONFLICT DO NOTHING;

-- A return takes its amount off its order, as the return save does: the sale
-- loses the returned revenue (no VAT on these lines) and its total, the
-- purchase its total; both were paid in full, so they stay paid with nothing
-- owed. An order still at its amount from before its return (as earlier demo
-- seeds left it) is cut too, so a demo start mends it.
UPDATE sale_orders SET revenue = revenue - 16000, total = total - 16000, remaining = 0, status = 'paid'
WHERE id = 'seed_so_3' AND total = 1122000 AND revenue = 1122000 AND paid = 1122000
  AND EXISTS (SELECT 1 FROM sale_returns WHERE id = 'seed_sr_1' AND sale_order_id = 'seed_so_3' AND total = 16000);
UPDATE sale_returns SET revenue_cut = 16000 WHERE id = 'seed_sr_1' AND revenue_cut IS NULL;

UPDATE purchase_orders SET total = total - 96000, remaining = 0, status = 'paid'
WHERE id = 'seed_po_3' AND total = 3340000 AND subtotal = 3340000 AND paid = 3340000
  AND EXISTS (SELECT 1 FROM purchase_returns WHERE id = 'seed_pr_1' AND purchase_order_id = 'seed_po_3'
              AND total = 96000);

INSERT INTO stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, note, created_at) VALUES
    ('seed_st_1', 'DC-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 8 * 86400, 'seed_wh_main', 'seed_wh_2', 'Chuyển hàng sang kho phụ', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO stock_transfer_items (id, transfer_id, product_id, unit, quantity) VALUES
    ('seed_sti_1', 'seed_st_1', 'seed_prd_01', 'Chai', 48),
    ('seed_sti_2', 'seed_st_1', 'seed_prd_05', 'Gói', 60)
ON CONFLICT DO NOTHING;

INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES
    ('seed_im_sr_1', 'seed_prd_04', 'seed_wh_main', 'in', 2, 6000, 'sale_return', 'seed_sr_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_pr_1', 'seed_prd_11', 'seed_wh_main', 'out', 2, 48000, 'purchase_return', 'seed_pr_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_st_1_out', 'seed_prd_01', 'seed_wh_main', 'out', 48, 3500, 'transfer', 'seed_st_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_st_1_in', 'seed_prd_01', 'seed_wh_2', 'in', 48, 3500, 'transfer', 'seed_st_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_st_2_out', 'seed_prd_05', 'seed_wh_main', 'out', 60, 3000, 'transfer', 'seed_st_1', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_st_2_in', 'seed_prd_05', 'seed_wh_2', 'in', 60, 3000, 'transfer', 'seed_st_1', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost) VALUES
    ('seed_inv_w2_01', 'seed_prd_01', 'seed_wh_2', 48, 3500),
    ('seed_inv_w2_05', 'seed_prd_05', 'seed_wh_2', 60, 3000)
ON CONFLICT DO NOTHING;

INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, account_id, total_value, paid_amount, used_amount, remaining, status, note, created_at) VALUES
    ('seed_dep_1', 'COC-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 5 * 86400, 'received', 'seed_cus_09', 'seed_acc_tm', 3400000, 1000000, 0, 1000000, 'active', 'Khách đặt cọc giữ giá', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO deposit_items (id, deposit_id, product_id, quantity, unit_price, amount) VALUES
    ('seed_depi_1', 'seed_dep_1', 'seed_prd_08', 20, 110000, 2200000),
    ('seed_depi_2', 'seed_dep_1', 'seed_prd_10', 10, 120000, 1200000)
ON CONFLICT DO NOTHING;

INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, description, sale_order_id, created_at) VALUES
    ('seed_rc_13', 'PT-DEMO-0013', EXTRACT(EPOCH FROM NOW())::BIGINT - 5 * 86400, 'deposit', 'seed_cus_09', 'seed_acc_tm', 1000000, 'Nhận cọc COC-DEMO-0001 #DEP:seed_dep_1', NULL, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

-- The deposit's money is the deposit's receipt, as a deposit saved in the
-- program writes it: typed as a customer's payment it lowered the debt once
-- when received and again when the deposit is taken into a sale. A demo
-- shop seeded with the old row gets it rewritten.
UPDATE receipts SET receipt_type = 'deposit', description = 'Nhận cọc COC-DEMO-0001 #DEP:seed_dep_1'
WHERE id = 'seed_rc_13' AND receipt_type = 'customer';

INSERT INTO internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount, description, created_at) VALUES
    ('seed_it_1', 'CKN-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 7 * 86400, 'seed_acc_tm', 'seed_acc_nh', 5000000, 'Nộp tiền mặt vào ngân hàng', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, customer_id, receivable_amount, payable_amount, netted_amount, note, created_at) VALUES
    ('seed_dn_1', 'DTR-DEMO-0001', EXTRACT(EPOCH FROM NOW())::BIGINT - 3 * 86400, 'seed_cus_08', 'seed_cus_08', 1150000, 200000, 200000, 'Đối trừ công nợ', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

INSERT INTO netting_allocations (id, netting_id, ref_type, order_id, amount) VALUES
    ('seed_na_1', 'seed_dn_1', 'sale', 'seed_so_5', 200000)
ON CONFLICT DO NOTHING;

-- The netting settles the part of the order it took, as a netting saved in
-- the program does: the order's rest is what the customer still owes on it.
UPDATE sale_orders SET paid = paid + 200000, remaining = remaining - 200000, status = 'partial'
WHERE id = 'seed_so_5' AND paid = 0 AND EXISTS (SELECT 1 FROM netting_allocations WHERE id = 'seed_na_1');
