-- Demo data set, batch: opening stock. Ids begin with "seed"; every insert skips rows
-- that exist, so a start in demo mode only puts back what is missing.

INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, created_at) VALUES
    ('seed_os_01', 'seed_prd_01', 'seed_wh_main', 500, 3500, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_02', 'seed_prd_02', 'seed_wh_main', 400, 7000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_03', 'seed_prd_03', 'seed_wh_main', 300, 11000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_04', 'seed_prd_04', 'seed_wh_main', 300, 6000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_05', 'seed_prd_05', 'seed_wh_main', 600, 3000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_06', 'seed_prd_06', 'seed_wh_main', 100, 38000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_07', 'seed_prd_07', 'seed_wh_main', 200, 20000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_08', 'seed_prd_08', 'seed_wh_main', 80, 90000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_09', 'seed_prd_09', 'seed_wh_main', 150, 28000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_10', 'seed_prd_10', 'seed_wh_main', 60, 95000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_11', 'seed_prd_11', 'seed_wh_main', 80, 48000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_12', 'seed_prd_12', 'seed_wh_main', 100, 55000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_13', 'seed_prd_13', 'seed_wh_main', 150, 15000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_14', 'seed_prd_14', 'seed_wh_main', 120, 40000, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_os_15', 'seed_prd_15', 'seed_wh_main', 100, 24000, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;

-- The stock rows of the main warehouse hold what every movement of the demo set
-- leaves there (the opening stock, then the sales, purchases, returns, transfer,
-- disposal and counts of the later batches), as a rebuild from the ledger gives them.
INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost) VALUES
    ('seed_inv_01', 'seed_prd_01', 'seed_wh_main', 548, 3500),
    ('seed_inv_02', 'seed_prd_02', 'seed_wh_main', 436, 7000),
    ('seed_inv_03', 'seed_prd_03', 'seed_wh_main', 324, 11000),
    ('seed_inv_04', 'seed_prd_04', 'seed_wh_main', 227, 6000),
    ('seed_inv_05', 'seed_prd_05', 'seed_wh_main', 470, 3000),
    ('seed_inv_06', 'seed_prd_06', 'seed_wh_main', 138, 38000),
    ('seed_inv_07', 'seed_prd_07', 'seed_wh_main', 273, 20000),
    ('seed_inv_08', 'seed_prd_08', 'seed_wh_main', 74, 90000),
    ('seed_inv_09', 'seed_prd_09', 'seed_wh_main', 127, 28000),
    ('seed_inv_10', 'seed_prd_10', 'seed_wh_main', 74, 95000),
    ('seed_inv_11', 'seed_prd_11', 'seed_wh_main', 103, 48000),
    ('seed_inv_12', 'seed_prd_12', 'seed_wh_main', 82, 55000),
    ('seed_inv_13', 'seed_prd_13', 'seed_wh_main', 121, 15000),
    ('seed_inv_14', 'seed_prd_14', 'seed_wh_main', 105, 40000),
    ('seed_inv_15', 'seed_prd_15', 'seed_wh_main', 81, 24000)
ON CONFLICT DO NOTHING;

INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES
    ('seed_im_01', 'seed_prd_01', 'seed_wh_main', 'in', 500, 3500, 'opening', 'seed_os_01', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_02', 'seed_prd_02', 'seed_wh_main', 'in', 400, 7000, 'opening', 'seed_os_02', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_03', 'seed_prd_03', 'seed_wh_main', 'in', 300, 11000, 'opening', 'seed_os_03', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_04', 'seed_prd_04', 'seed_wh_main', 'in', 300, 6000, 'opening', 'seed_os_04', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_05', 'seed_prd_05', 'seed_wh_main', 'in', 600, 3000, 'opening', 'seed_os_05', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_06', 'seed_prd_06', 'seed_wh_main', 'in', 100, 38000, 'opening', 'seed_os_06', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_07', 'seed_prd_07', 'seed_wh_main', 'in', 200, 20000, 'opening', 'seed_os_07', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_08', 'seed_prd_08', 'seed_wh_main', 'in', 80, 90000, 'opening', 'seed_os_08', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_09', 'seed_prd_09', 'seed_wh_main', 'in', 150, 28000, 'opening', 'seed_os_09', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_10', 'seed_prd_10', 'seed_wh_main', 'in', 60, 95000, 'opening', 'seed_os_10', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_11', 'seed_prd_11', 'seed_wh_main', 'in', 80, 48000, 'opening', 'seed_os_11', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_12', 'seed_prd_12', 'seed_wh_main', 'in', 100, 55000, 'opening', 'seed_os_12', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_13', 'seed_prd_13', 'seed_wh_main', 'in', 150, 15000, 'opening', 'seed_os_13', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_14', 'seed_prd_14', 'seed_wh_main', 'in', 120, 40000, 'opening', 'seed_os_14', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('seed_im_15', 'seed_prd_15', 'seed_wh_main', 'in', 100, 24000, 'opening', 'seed_os_15', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT DO NOTHING;
