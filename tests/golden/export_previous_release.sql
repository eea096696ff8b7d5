--
-- PostgreSQL database dump
--

\restrict pHmhqtpn8kkOjsnwSLjO6cuIkz7T555DuFRFOloBDiLOolndjLfJmtcB1RXjsE9

-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

ALTER TABLE IF EXISTS ONLY public.warehouses DROP CONSTRAINT IF EXISTS warehouses_manager_id_fkey;
ALTER TABLE IF EXISTS ONLY public.suppliers DROP CONSTRAINT IF EXISTS suppliers_supplier_group_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_transfers DROP CONSTRAINT IF EXISTS stock_transfers_to_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_transfers DROP CONSTRAINT IF EXISTS stock_transfers_from_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_transfers DROP CONSTRAINT IF EXISTS stock_transfers_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_transfer_items DROP CONSTRAINT IF EXISTS stock_transfer_items_transfer_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_transfer_items DROP CONSTRAINT IF EXISTS stock_transfer_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_disposals DROP CONSTRAINT IF EXISTS stock_disposals_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_disposals DROP CONSTRAINT IF EXISTS stock_disposals_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_disposal_items DROP CONSTRAINT IF EXISTS stock_disposal_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_disposal_items DROP CONSTRAINT IF EXISTS stock_disposal_items_disposal_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_checkpoint_stale DROP CONSTRAINT IF EXISTS stock_checkpoint_stale_scope_period_end_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_adjustments DROP CONSTRAINT IF EXISTS stock_adjustments_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_adjustments DROP CONSTRAINT IF EXISTS stock_adjustments_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_adjustment_items DROP CONSTRAINT IF EXISTS stock_adjustment_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.stock_adjustment_items DROP CONSTRAINT IF EXISTS stock_adjustment_items_adjust_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_returns DROP CONSTRAINT IF EXISTS sale_returns_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_returns DROP CONSTRAINT IF EXISTS sale_returns_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_returns DROP CONSTRAINT IF EXISTS sale_returns_customer_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_returns DROP CONSTRAINT IF EXISTS sale_returns_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_return_items DROP CONSTRAINT IF EXISTS sale_return_items_sale_return_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_return_items DROP CONSTRAINT IF EXISTS sale_return_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_warehouse_confirmed_by_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_updated_by_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_employee_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_deposit_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_customer_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_order_items DROP CONSTRAINT IF EXISTS sale_order_items_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_order_items DROP CONSTRAINT IF EXISTS sale_order_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_order_fees DROP CONSTRAINT IF EXISTS sale_order_fees_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_deposit_apps DROP CONSTRAINT IF EXISTS sale_deposit_apps_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_deposit_apps DROP CONSTRAINT IF EXISTS sale_deposit_apps_deposit_id_fkey;
ALTER TABLE IF EXISTS ONLY public.sale_commissions DROP CONSTRAINT IF EXISTS sale_commissions_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.receipts DROP CONSTRAINT IF EXISTS receipts_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.receipts DROP CONSTRAINT IF EXISTS receipts_expense_code_id_fkey;
ALTER TABLE IF EXISTS ONLY public.receipts DROP CONSTRAINT IF EXISTS receipts_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.receipts DROP CONSTRAINT IF EXISTS receipts_account_id_fkey;
ALTER TABLE IF EXISTS ONLY public.receipt_lines DROP CONSTRAINT IF EXISTS receipt_lines_voucher_id_fkey;
ALTER TABLE IF EXISTS ONLY public.receipt_lines DROP CONSTRAINT IF EXISTS receipt_lines_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.receipt_lines DROP CONSTRAINT IF EXISTS receipt_lines_expense_code_id_fkey;
ALTER TABLE IF EXISTS ONLY public.receipt_allocations DROP CONSTRAINT IF EXISTS receipt_allocations_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.receipt_allocations DROP CONSTRAINT IF EXISTS receipt_allocations_receipt_id_fkey;
ALTER TABLE IF EXISTS ONLY public.quotations DROP CONSTRAINT IF EXISTS quotations_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.quotations DROP CONSTRAINT IF EXISTS quotations_employee_id_fkey;
ALTER TABLE IF EXISTS ONLY public.quotations DROP CONSTRAINT IF EXISTS quotations_customer_id_fkey;
ALTER TABLE IF EXISTS ONLY public.quotations DROP CONSTRAINT IF EXISTS quotations_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.quotations DROP CONSTRAINT IF EXISTS quotations_converted_sale_id_fkey;
ALTER TABLE IF EXISTS ONLY public.quotation_items DROP CONSTRAINT IF EXISTS quotation_items_quotation_id_fkey;
ALTER TABLE IF EXISTS ONLY public.quotation_items DROP CONSTRAINT IF EXISTS quotation_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_returns DROP CONSTRAINT IF EXISTS purchase_returns_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_returns DROP CONSTRAINT IF EXISTS purchase_returns_supplier_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_returns DROP CONSTRAINT IF EXISTS purchase_returns_purchase_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_returns DROP CONSTRAINT IF EXISTS purchase_returns_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_return_items DROP CONSTRAINT IF EXISTS purchase_return_items_purchase_return_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_return_items DROP CONSTRAINT IF EXISTS purchase_return_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_orders DROP CONSTRAINT IF EXISTS purchase_orders_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_orders DROP CONSTRAINT IF EXISTS purchase_orders_updated_by_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_orders DROP CONSTRAINT IF EXISTS purchase_orders_supplier_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_orders DROP CONSTRAINT IF EXISTS purchase_orders_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_order_items DROP CONSTRAINT IF EXISTS purchase_order_items_purchase_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.purchase_order_items DROP CONSTRAINT IF EXISTS purchase_order_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.products DROP CONSTRAINT IF EXISTS products_product_group_id_fkey;
ALTER TABLE IF EXISTS ONLY public.product_units DROP CONSTRAINT IF EXISTS product_units_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.product_commissions DROP CONSTRAINT IF EXISTS product_commissions_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.price_history DROP CONSTRAINT IF EXISTS price_history_supplier_id_fkey;
ALTER TABLE IF EXISTS ONLY public.price_history DROP CONSTRAINT IF EXISTS price_history_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.price_history DROP CONSTRAINT IF EXISTS price_history_purchase_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.price_history DROP CONSTRAINT IF EXISTS price_history_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.price_history DROP CONSTRAINT IF EXISTS price_history_customer_id_fkey;
ALTER TABLE IF EXISTS ONLY public.period_locks DROP CONSTRAINT IF EXISTS period_locks_locked_by_fkey;
ALTER TABLE IF EXISTS ONLY public.payments DROP CONSTRAINT IF EXISTS payments_purchase_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.payments DROP CONSTRAINT IF EXISTS payments_expense_code_id_fkey;
ALTER TABLE IF EXISTS ONLY public.payments DROP CONSTRAINT IF EXISTS payments_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.payments DROP CONSTRAINT IF EXISTS payments_account_id_fkey;
ALTER TABLE IF EXISTS ONLY public.payment_lines DROP CONSTRAINT IF EXISTS payment_lines_voucher_id_fkey;
ALTER TABLE IF EXISTS ONLY public.payment_lines DROP CONSTRAINT IF EXISTS payment_lines_purchase_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.payment_lines DROP CONSTRAINT IF EXISTS payment_lines_expense_code_id_fkey;
ALTER TABLE IF EXISTS ONLY public.payment_allocations DROP CONSTRAINT IF EXISTS payment_allocations_purchase_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.payment_allocations DROP CONSTRAINT IF EXISTS payment_allocations_payment_id_fkey;
ALTER TABLE IF EXISTS ONLY public.opening_stocks DROP CONSTRAINT IF EXISTS opening_stocks_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.opening_stocks DROP CONSTRAINT IF EXISTS opening_stocks_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.netting_allocations DROP CONSTRAINT IF EXISTS netting_allocations_netting_id_fkey;
ALTER TABLE IF EXISTS ONLY public.local_sessions DROP CONSTRAINT IF EXISTS local_sessions_user_id_fkey;
ALTER TABLE IF EXISTS ONLY public.kpi_tiers DROP CONSTRAINT IF EXISTS kpi_tiers_employee_id_fkey;
ALTER TABLE IF EXISTS ONLY public.inventory DROP CONSTRAINT IF EXISTS inventory_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.inventory DROP CONSTRAINT IF EXISTS inventory_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.inventory_movements DROP CONSTRAINT IF EXISTS inventory_movements_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.inventory_movements DROP CONSTRAINT IF EXISTS inventory_movements_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.internal_transfers DROP CONSTRAINT IF EXISTS internal_transfers_to_account_id_fkey;
ALTER TABLE IF EXISTS ONLY public.internal_transfers DROP CONSTRAINT IF EXISTS internal_transfers_from_account_id_fkey;
ALTER TABLE IF EXISTS ONLY public.internal_transfers DROP CONSTRAINT IF EXISTS internal_transfers_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.group_commission_rates DROP CONSTRAINT IF EXISTS group_commission_rates_product_group_id_fkey;
ALTER TABLE IF EXISTS ONLY public.deposits DROP CONSTRAINT IF EXISTS deposits_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.deposits DROP CONSTRAINT IF EXISTS deposits_account_id_fkey;
ALTER TABLE IF EXISTS ONLY public.deposit_items DROP CONSTRAINT IF EXISTS deposit_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.deposit_items DROP CONSTRAINT IF EXISTS deposit_items_deposit_id_fkey;
ALTER TABLE IF EXISTS ONLY public.debt_nettings DROP CONSTRAINT IF EXISTS debt_nettings_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.daily_unlock_requests DROP CONSTRAINT IF EXISTS daily_unlock_requests_requested_by_fkey;
ALTER TABLE IF EXISTS ONLY public.daily_unlock_requests DROP CONSTRAINT IF EXISTS daily_unlock_requests_approved_by_fkey;
ALTER TABLE IF EXISTS ONLY public.customers DROP CONSTRAINT IF EXISTS customers_sales_employee_id_fkey;
ALTER TABLE IF EXISTS ONLY public.customers DROP CONSTRAINT IF EXISTS customers_customer_group_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_sales DROP CONSTRAINT IF EXISTS consignment_sales_generated_sale_order_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_sales DROP CONSTRAINT IF EXISTS consignment_sales_customer_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_sales DROP CONSTRAINT IF EXISTS consignment_sales_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_sales DROP CONSTRAINT IF EXISTS consignment_sales_consign_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_sale_items DROP CONSTRAINT IF EXISTS consignment_sale_items_consign_sale_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_sale_items DROP CONSTRAINT IF EXISTS consignment_sale_items_consign_item_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_returns DROP CONSTRAINT IF EXISTS consignment_returns_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_returns DROP CONSTRAINT IF EXISTS consignment_returns_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_returns DROP CONSTRAINT IF EXISTS consignment_returns_consign_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_return_items DROP CONSTRAINT IF EXISTS consignment_return_items_consign_return_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_return_items DROP CONSTRAINT IF EXISTS consignment_return_items_consign_item_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_outs DROP CONSTRAINT IF EXISTS consignment_outs_warehouse_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_outs DROP CONSTRAINT IF EXISTS consignment_outs_customer_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_outs DROP CONSTRAINT IF EXISTS consignment_outs_created_by_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_out_items DROP CONSTRAINT IF EXISTS consignment_out_items_product_id_fkey;
ALTER TABLE IF EXISTS ONLY public.consignment_out_items DROP CONSTRAINT IF EXISTS consignment_out_items_consign_id_fkey;
DROP TRIGGER IF EXISTS trg_stock_transfers_movement_date ON public.stock_transfers;
DROP TRIGGER IF EXISTS trg_stock_transfers_counter_checks ON public.stock_transfers;
DROP TRIGGER IF EXISTS trg_stock_disposals_movement_date ON public.stock_disposals;
DROP TRIGGER IF EXISTS trg_stock_disposals_counter_checks ON public.stock_disposals;
DROP TRIGGER IF EXISTS trg_stock_adjustments_movement_date ON public.stock_adjustments;
DROP TRIGGER IF EXISTS trg_stock_adjustments_counter_checks ON public.stock_adjustments;
DROP TRIGGER IF EXISTS trg_sale_returns_movement_date ON public.sale_returns;
DROP TRIGGER IF EXISTS trg_sale_returns_counter_checks ON public.sale_returns;
DROP TRIGGER IF EXISTS trg_sale_orders_movement_date ON public.sale_orders;
DROP TRIGGER IF EXISTS trg_sale_orders_counter_checks ON public.sale_orders;
DROP TRIGGER IF EXISTS trg_receipts_counter_checks ON public.receipts;
DROP TRIGGER IF EXISTS trg_receipt_lines_mirror ON public.receipts;
DROP TRIGGER IF EXISTS trg_receipt_allocations_line ON public.receipt_allocations;
DROP TRIGGER IF EXISTS trg_quotations_counter_checks ON public.quotations;
DROP TRIGGER IF EXISTS trg_purchase_returns_movement_date ON public.purchase_returns;
DROP TRIGGER IF EXISTS trg_purchase_returns_counter_checks ON public.purchase_returns;
DROP TRIGGER IF EXISTS trg_purchase_orders_movement_date ON public.purchase_orders;
DROP TRIGGER IF EXISTS trg_purchase_orders_counter_checks ON public.purchase_orders;
DROP TRIGGER IF EXISTS trg_period_snapshot_cost_marks ON public.period_inventory_snapshot;
DROP TRIGGER IF EXISTS trg_period_snapshot_checkpoints_update ON public.period_inventory_snapshot;
DROP TRIGGER IF EXISTS trg_period_snapshot_checkpoints_insert ON public.period_inventory_snapshot;
DROP TRIGGER IF EXISTS trg_period_snapshot_checkpoints_delete ON public.period_inventory_snapshot;
DROP TRIGGER IF EXISTS trg_period_locks_cost_marks ON public.period_locks;
DROP TRIGGER IF EXISTS trg_period_locks_checkpoints_update ON public.period_locks;
DROP TRIGGER IF EXISTS trg_period_locks_checkpoints_insert ON public.period_locks;
DROP TRIGGER IF EXISTS trg_period_locks_checkpoints_delete ON public.period_locks;
DROP TRIGGER IF EXISTS trg_payments_counter_checks ON public.payments;
DROP TRIGGER IF EXISTS trg_payment_lines_mirror ON public.payments;
DROP TRIGGER IF EXISTS trg_payment_allocations_line ON public.payment_allocations;
DROP TRIGGER IF EXISTS trg_movements_cost_marks_update ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_movements_cost_marks_truncate ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_movements_cost_marks_insert ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_movements_cost_marks_delete ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_movements_checkpoints_update ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_movements_checkpoints_insert ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_movements_checkpoints_delete ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_movement_doc_date_relink ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_movement_doc_date_insert ON public.inventory_movements;
DROP TRIGGER IF EXISTS trg_internal_transfers_counter_checks ON public.internal_transfers;
DROP TRIGGER IF EXISTS trg_doc_counters_checks_truncated ON public.doc_counters;
DROP TRIGGER IF EXISTS trg_doc_counters_checks_lowered ON public.doc_counters;
DROP TRIGGER IF EXISTS trg_doc_counters_checks_deleted ON public.doc_counters;
DROP TRIGGER IF EXISTS trg_deposits_counter_checks ON public.deposits;
DROP TRIGGER IF EXISTS trg_debt_nettings_counter_checks ON public.debt_nettings;
DROP TRIGGER IF EXISTS trg_consignment_returns_movement_date ON public.consignment_returns;
DROP TRIGGER IF EXISTS trg_consignment_outs_movement_date ON public.consignment_outs;
DROP INDEX IF EXISTS public.ux_supplier_groups_code;
DROP INDEX IF EXISTS public.ux_product_groups_code;
DROP INDEX IF EXISTS public.ux_customer_groups_code;
DROP INDEX IF EXISTS public.idx_unlock_voucher;
DROP INDEX IF EXISTS public.idx_unlock_pending;
DROP INDEX IF EXISTS public.idx_stock_transfer_items_transfer;
DROP INDEX IF EXISTS public.idx_stock_disposal_items_disposal;
DROP INDEX IF EXISTS public.idx_stock_checkpoints_product;
DROP INDEX IF EXISTS public.idx_stock_checkpoint_months_end;
DROP INDEX IF EXISTS public.idx_stock_adjustment_items_adjust;
DROP INDEX IF EXISTS public.idx_soi_deposit_item;
DROP INDEX IF EXISTS public.idx_sale_returns_orderless_customer;
DROP INDEX IF EXISTS public.idx_sale_returns_order;
DROP INDEX IF EXISTS public.idx_sale_return_items_return;
DROP INDEX IF EXISTS public.idx_sale_orders_order_date;
DROP INDEX IF EXISTS public.idx_sale_orders_open_by_date;
DROP INDEX IF EXISTS public.idx_sale_orders_customer;
DROP INDEX IF EXISTS public.idx_sale_order_items_order;
DROP INDEX IF EXISTS public.idx_sale_deposit_apps_order;
DROP INDEX IF EXISTS public.idx_sale_commissions_emp;
DROP INDEX IF EXISTS public.idx_receipts_sale_order;
DROP INDEX IF EXISTS public.idx_receipts_entity;
DROP INDEX IF EXISTS public.idx_receipt_lines_voucher;
DROP INDEX IF EXISTS public.idx_receipt_allocations_receipt;
DROP INDEX IF EXISTS public.idx_receipt_allocations_order;
DROP INDEX IF EXISTS public.idx_receipt_allocations_line;
DROP INDEX IF EXISTS public.idx_quotation_items_quotation;
DROP INDEX IF EXISTS public.idx_purchase_returns_orderless_supplier;
DROP INDEX IF EXISTS public.idx_purchase_returns_order;
DROP INDEX IF EXISTS public.idx_purchase_return_items_return;
DROP INDEX IF EXISTS public.idx_purchase_orders_supplier;
DROP INDEX IF EXISTS public.idx_purchase_orders_open_by_date;
DROP INDEX IF EXISTS public.idx_purchase_order_items_order;
DROP INDEX IF EXISTS public.idx_product_commissions_product;
DROP INDEX IF EXISTS public.idx_price_history_purchase;
DROP INDEX IF EXISTS public.idx_price_history_lookup;
DROP INDEX IF EXISTS public.idx_period_inv_snapshot_period;
DROP INDEX IF EXISTS public.idx_payments_purchase_order;
DROP INDEX IF EXISTS public.idx_payments_entity;
DROP INDEX IF EXISTS public.idx_payment_lines_voucher;
DROP INDEX IF EXISTS public.idx_payment_allocations_payment;
DROP INDEX IF EXISTS public.idx_payment_allocations_order;
DROP INDEX IF EXISTS public.idx_payment_allocations_line;
DROP INDEX IF EXISTS public.idx_opening_stocks_unique;
DROP INDEX IF EXISTS public.idx_netting_allocations_order;
DROP INDEX IF EXISTS public.idx_local_users_code;
DROP INDEX IF EXISTS public.idx_kpi_tiers_emp;
DROP INDEX IF EXISTS public.idx_inventory_unique;
DROP INDEX IF EXISTS public.idx_inventory_movements_warehouse_order;
DROP INDEX IF EXISTS public.idx_inventory_movements_stock_key;
DROP INDEX IF EXISTS public.idx_inventory_movements_ref;
DROP INDEX IF EXISTS public.idx_inventory_movements_doc_date;
DROP INDEX IF EXISTS public.idx_inventory_movements_costing_order;
DROP INDEX IF EXISTS public.idx_group_commission_rates_grp;
DROP INDEX IF EXISTS public.idx_deposit_items_deposit;
DROP INDEX IF EXISTS public.idx_debt_nettings_supplier;
DROP INDEX IF EXISTS public.idx_debt_nettings_customer;
DROP INDEX IF EXISTS public.idx_customers_group;
DROP INDEX IF EXISTS public.idx_customers_code;
DROP INDEX IF EXISTS public.idx_audit_logs_user;
DROP INDEX IF EXISTS public.idx_audit_logs_entity;
DROP INDEX IF EXISTS public.idx_audit_logs_at;
DROP INDEX IF EXISTS public.idx_attachments_entity;
ALTER TABLE IF EXISTS ONLY public.warehouses DROP CONSTRAINT IF EXISTS warehouses_pkey;
ALTER TABLE IF EXISTS ONLY public.warehouses DROP CONSTRAINT IF EXISTS warehouses_code_key;
ALTER TABLE IF EXISTS ONLY public.units DROP CONSTRAINT IF EXISTS units_pkey;
ALTER TABLE IF EXISTS ONLY public.units DROP CONSTRAINT IF EXISTS units_name_key;
ALTER TABLE IF EXISTS ONLY public.units_must_round DROP CONSTRAINT IF EXISTS units_must_round_unit_name_key;
ALTER TABLE IF EXISTS ONLY public.units_must_round DROP CONSTRAINT IF EXISTS units_must_round_pkey;
ALTER TABLE IF EXISTS ONLY public.suppliers DROP CONSTRAINT IF EXISTS suppliers_pkey;
ALTER TABLE IF EXISTS ONLY public.suppliers DROP CONSTRAINT IF EXISTS suppliers_code_key;
ALTER TABLE IF EXISTS ONLY public.supplier_groups DROP CONSTRAINT IF EXISTS supplier_groups_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_transfers DROP CONSTRAINT IF EXISTS stock_transfers_transfer_no_key;
ALTER TABLE IF EXISTS ONLY public.stock_transfers DROP CONSTRAINT IF EXISTS stock_transfers_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_transfer_items DROP CONSTRAINT IF EXISTS stock_transfer_items_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_disposals DROP CONSTRAINT IF EXISTS stock_disposals_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_disposals DROP CONSTRAINT IF EXISTS stock_disposals_disposal_no_key;
ALTER TABLE IF EXISTS ONLY public.stock_disposal_items DROP CONSTRAINT IF EXISTS stock_disposal_items_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_cost_marks DROP CONSTRAINT IF EXISTS stock_cost_marks_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_checkpoints DROP CONSTRAINT IF EXISTS stock_checkpoints_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_checkpoint_stale DROP CONSTRAINT IF EXISTS stock_checkpoint_stale_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_checkpoint_months DROP CONSTRAINT IF EXISTS stock_checkpoint_months_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_adjustments DROP CONSTRAINT IF EXISTS stock_adjustments_pkey;
ALTER TABLE IF EXISTS ONLY public.stock_adjustments DROP CONSTRAINT IF EXISTS stock_adjustments_adjust_no_key;
ALTER TABLE IF EXISTS ONLY public.stock_adjustment_items DROP CONSTRAINT IF EXISTS stock_adjustment_items_pkey;
ALTER TABLE IF EXISTS ONLY public.sale_returns DROP CONSTRAINT IF EXISTS sale_returns_return_no_key;
ALTER TABLE IF EXISTS ONLY public.sale_returns DROP CONSTRAINT IF EXISTS sale_returns_pkey;
ALTER TABLE IF EXISTS ONLY public.sale_return_items DROP CONSTRAINT IF EXISTS sale_return_items_pkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_pkey;
ALTER TABLE IF EXISTS ONLY public.sale_orders DROP CONSTRAINT IF EXISTS sale_orders_order_no_key;
ALTER TABLE IF EXISTS ONLY public.sale_order_items DROP CONSTRAINT IF EXISTS sale_order_items_pkey;
ALTER TABLE IF EXISTS ONLY public.sale_order_fees DROP CONSTRAINT IF EXISTS sale_order_fees_pkey;
ALTER TABLE IF EXISTS ONLY public.sale_deposit_apps DROP CONSTRAINT IF EXISTS sale_deposit_apps_pkey;
ALTER TABLE IF EXISTS ONLY public.sale_commissions DROP CONSTRAINT IF EXISTS sale_commissions_pkey;
ALTER TABLE IF EXISTS ONLY public.roles DROP CONSTRAINT IF EXISTS roles_pkey;
ALTER TABLE IF EXISTS ONLY public.role_permissions DROP CONSTRAINT IF EXISTS role_permissions_pkey;
ALTER TABLE IF EXISTS ONLY public.receipts DROP CONSTRAINT IF EXISTS receipts_receipt_no_key;
ALTER TABLE IF EXISTS ONLY public.receipts DROP CONSTRAINT IF EXISTS receipts_pkey;
ALTER TABLE IF EXISTS ONLY public.receipt_lines DROP CONSTRAINT IF EXISTS receipt_lines_pkey;
ALTER TABLE IF EXISTS ONLY public.receipt_allocations DROP CONSTRAINT IF EXISTS receipt_allocations_pkey;
ALTER TABLE IF EXISTS ONLY public.quotations DROP CONSTRAINT IF EXISTS quotations_quote_no_key;
ALTER TABLE IF EXISTS ONLY public.quotations DROP CONSTRAINT IF EXISTS quotations_pkey;
ALTER TABLE IF EXISTS ONLY public.quotation_items DROP CONSTRAINT IF EXISTS quotation_items_pkey;
ALTER TABLE IF EXISTS ONLY public.purchase_returns DROP CONSTRAINT IF EXISTS purchase_returns_return_no_key;
ALTER TABLE IF EXISTS ONLY public.purchase_returns DROP CONSTRAINT IF EXISTS purchase_returns_pkey;
ALTER TABLE IF EXISTS ONLY public.purchase_return_items DROP CONSTRAINT IF EXISTS purchase_return_items_pkey;
ALTER TABLE IF EXISTS ONLY public.purchase_orders DROP CONSTRAINT IF EXISTS purchase_orders_pkey;
ALTER TABLE IF EXISTS ONLY public.purchase_orders DROP CONSTRAINT IF EXISTS purchase_orders_order_no_key;
ALTER TABLE IF EXISTS ONLY public.purchase_order_items DROP CONSTRAINT IF EXISTS purchase_order_items_pkey;
ALTER TABLE IF EXISTS ONLY public.products DROP CONSTRAINT IF EXISTS products_pkey;
ALTER TABLE IF EXISTS ONLY public.products DROP CONSTRAINT IF EXISTS products_code_key;
ALTER TABLE IF EXISTS ONLY public.product_units DROP CONSTRAINT IF EXISTS product_units_pkey;
ALTER TABLE IF EXISTS ONLY public.product_groups DROP CONSTRAINT IF EXISTS product_groups_pkey;
ALTER TABLE IF EXISTS ONLY public.product_commissions DROP CONSTRAINT IF EXISTS product_commissions_pkey;
ALTER TABLE IF EXISTS ONLY public.price_history DROP CONSTRAINT IF EXISTS price_history_pkey;
ALTER TABLE IF EXISTS ONLY public.period_locks DROP CONSTRAINT IF EXISTS period_locks_pkey;
ALTER TABLE IF EXISTS ONLY public.period_locks DROP CONSTRAINT IF EXISTS period_locks_period_year_period_month_key;
ALTER TABLE IF EXISTS ONLY public.period_inventory_snapshot DROP CONSTRAINT IF EXISTS period_inventory_snapshot_pkey;
ALTER TABLE IF EXISTS ONLY public.payments DROP CONSTRAINT IF EXISTS payments_pkey;
ALTER TABLE IF EXISTS ONLY public.payments DROP CONSTRAINT IF EXISTS payments_payment_no_key;
ALTER TABLE IF EXISTS ONLY public.payment_lines DROP CONSTRAINT IF EXISTS payment_lines_pkey;
ALTER TABLE IF EXISTS ONLY public.payment_allocations DROP CONSTRAINT IF EXISTS payment_allocations_pkey;
ALTER TABLE IF EXISTS ONLY public.opening_stocks DROP CONSTRAINT IF EXISTS opening_stocks_pkey;
ALTER TABLE IF EXISTS ONLY public.netting_allocations DROP CONSTRAINT IF EXISTS netting_allocations_pkey;
ALTER TABLE IF EXISTS ONLY public.local_users DROP CONSTRAINT IF EXISTS local_users_username_key;
ALTER TABLE IF EXISTS ONLY public.local_users DROP CONSTRAINT IF EXISTS local_users_pkey;
ALTER TABLE IF EXISTS ONLY public.local_users DROP CONSTRAINT IF EXISTS local_users_email_key;
ALTER TABLE IF EXISTS ONLY public.local_sessions DROP CONSTRAINT IF EXISTS local_sessions_refresh_token_hash_key;
ALTER TABLE IF EXISTS ONLY public.local_sessions DROP CONSTRAINT IF EXISTS local_sessions_pkey;
ALTER TABLE IF EXISTS ONLY public.kpi_tiers DROP CONSTRAINT IF EXISTS kpi_tiers_pkey;
ALTER TABLE IF EXISTS ONLY public.inventory DROP CONSTRAINT IF EXISTS inventory_pkey;
ALTER TABLE IF EXISTS ONLY public.inventory_movements DROP CONSTRAINT IF EXISTS inventory_movements_pkey;
ALTER TABLE IF EXISTS ONLY public.internal_transfers DROP CONSTRAINT IF EXISTS internal_transfers_transfer_no_key;
ALTER TABLE IF EXISTS ONLY public.internal_transfers DROP CONSTRAINT IF EXISTS internal_transfers_pkey;
ALTER TABLE IF EXISTS ONLY public.group_commission_rates DROP CONSTRAINT IF EXISTS group_commission_rates_pkey;
ALTER TABLE IF EXISTS ONLY public.expense_codes DROP CONSTRAINT IF EXISTS expense_codes_pkey;
ALTER TABLE IF EXISTS ONLY public.expense_codes DROP CONSTRAINT IF EXISTS expense_codes_code_key;
ALTER TABLE IF EXISTS ONLY public.doc_counters DROP CONSTRAINT IF EXISTS doc_counters_pkey;
ALTER TABLE IF EXISTS ONLY public.doc_counter_checks DROP CONSTRAINT IF EXISTS doc_counter_checks_pkey;
ALTER TABLE IF EXISTS ONLY public.deposits DROP CONSTRAINT IF EXISTS deposits_pkey;
ALTER TABLE IF EXISTS ONLY public.deposits DROP CONSTRAINT IF EXISTS deposits_deposit_no_key;
ALTER TABLE IF EXISTS ONLY public.deposit_items DROP CONSTRAINT IF EXISTS deposit_items_pkey;
ALTER TABLE IF EXISTS ONLY public.debt_nettings DROP CONSTRAINT IF EXISTS debt_nettings_pkey;
ALTER TABLE IF EXISTS ONLY public.debt_nettings DROP CONSTRAINT IF EXISTS debt_nettings_netting_no_key;
ALTER TABLE IF EXISTS ONLY public.daily_unlock_requests DROP CONSTRAINT IF EXISTS daily_unlock_requests_pkey;
ALTER TABLE IF EXISTS ONLY public.customers DROP CONSTRAINT IF EXISTS customers_pkey;
ALTER TABLE IF EXISTS ONLY public.customers DROP CONSTRAINT IF EXISTS customers_code_key;
ALTER TABLE IF EXISTS ONLY public.customer_groups DROP CONSTRAINT IF EXISTS customer_groups_pkey;
ALTER TABLE IF EXISTS ONLY public.consignment_sales DROP CONSTRAINT IF EXISTS consignment_sales_sale_no_key;
ALTER TABLE IF EXISTS ONLY public.consignment_sales DROP CONSTRAINT IF EXISTS consignment_sales_pkey;
ALTER TABLE IF EXISTS ONLY public.consignment_sale_items DROP CONSTRAINT IF EXISTS consignment_sale_items_pkey;
ALTER TABLE IF EXISTS ONLY public.consignment_returns DROP CONSTRAINT IF EXISTS consignment_returns_return_no_key;
ALTER TABLE IF EXISTS ONLY public.consignment_returns DROP CONSTRAINT IF EXISTS consignment_returns_pkey;
ALTER TABLE IF EXISTS ONLY public.consignment_return_items DROP CONSTRAINT IF EXISTS consignment_return_items_pkey;
ALTER TABLE IF EXISTS ONLY public.consignment_outs DROP CONSTRAINT IF EXISTS consignment_outs_pkey;
ALTER TABLE IF EXISTS ONLY public.consignment_outs DROP CONSTRAINT IF EXISTS consignment_outs_consign_no_key;
ALTER TABLE IF EXISTS ONLY public.consignment_out_items DROP CONSTRAINT IF EXISTS consignment_out_items_pkey;
ALTER TABLE IF EXISTS ONLY public.audit_logs DROP CONSTRAINT IF EXISTS audit_logs_pkey;
ALTER TABLE IF EXISTS ONLY public.attachments DROP CONSTRAINT IF EXISTS attachments_pkey;
ALTER TABLE IF EXISTS ONLY public.app_config DROP CONSTRAINT IF EXISTS app_config_pkey;
ALTER TABLE IF EXISTS ONLY public.accounts DROP CONSTRAINT IF EXISTS accounts_pkey;
ALTER TABLE IF EXISTS ONLY public.accounts DROP CONSTRAINT IF EXISTS accounts_code_key;
DROP TABLE IF EXISTS public.warehouses;
DROP TABLE IF EXISTS public.units_must_round;
DROP TABLE IF EXISTS public.units;
DROP TABLE IF EXISTS public.suppliers;
DROP TABLE IF EXISTS public.supplier_groups;
DROP TABLE IF EXISTS public.stock_transfers;
DROP TABLE IF EXISTS public.stock_transfer_items;
DROP TABLE IF EXISTS public.stock_disposals;
DROP TABLE IF EXISTS public.stock_disposal_items;
DROP TABLE IF EXISTS public.stock_cost_marks;
DROP TABLE IF EXISTS public.stock_checkpoints;
DROP TABLE IF EXISTS public.stock_checkpoint_stale;
DROP TABLE IF EXISTS public.stock_checkpoint_months;
DROP TABLE IF EXISTS public.stock_adjustments;
DROP TABLE IF EXISTS public.stock_adjustment_items;
DROP TABLE IF EXISTS public.sale_returns;
DROP TABLE IF EXISTS public.sale_return_items;
DROP TABLE IF EXISTS public.sale_orders;
DROP TABLE IF EXISTS public.sale_order_items;
DROP TABLE IF EXISTS public.sale_order_fees;
DROP TABLE IF EXISTS public.sale_deposit_apps;
DROP TABLE IF EXISTS public.sale_commissions;
DROP TABLE IF EXISTS public.roles;
DROP TABLE IF EXISTS public.role_permissions;
DROP TABLE IF EXISTS public.receipts;
DROP TABLE IF EXISTS public.receipt_lines;
DROP TABLE IF EXISTS public.receipt_allocations;
DROP TABLE IF EXISTS public.quotations;
DROP TABLE IF EXISTS public.quotation_items;
DROP TABLE IF EXISTS public.purchase_returns;
DROP TABLE IF EXISTS public.purchase_return_items;
DROP TABLE IF EXISTS public.purchase_orders;
DROP TABLE IF EXISTS public.purchase_order_items;
DROP TABLE IF EXISTS public.products;
DROP TABLE IF EXISTS public.product_units;
DROP TABLE IF EXISTS public.product_groups;
DROP TABLE IF EXISTS public.product_commissions;
DROP TABLE IF EXISTS public.price_history;
DROP TABLE IF EXISTS public.period_locks;
DROP TABLE IF EXISTS public.period_inventory_snapshot;
DROP TABLE IF EXISTS public.payments;
DROP TABLE IF EXISTS public.payment_lines;
DROP TABLE IF EXISTS public.payment_allocations;
DROP TABLE IF EXISTS public.opening_stocks;
DROP TABLE IF EXISTS public.netting_allocations;
DROP TABLE IF EXISTS public.local_users;
DROP TABLE IF EXISTS public.local_sessions;
DROP TABLE IF EXISTS public.kpi_tiers;
DROP TABLE IF EXISTS public.inventory_movements;
DROP TABLE IF EXISTS public.inventory;
DROP TABLE IF EXISTS public.internal_transfers;
DROP TABLE IF EXISTS public.group_commission_rates;
DROP TABLE IF EXISTS public.expense_codes;
DROP TABLE IF EXISTS public.doc_counters;
DROP TABLE IF EXISTS public.doc_counter_checks;
DROP TABLE IF EXISTS public.deposits;
DROP TABLE IF EXISTS public.deposit_items;
DROP TABLE IF EXISTS public.debt_nettings;
DROP TABLE IF EXISTS public.daily_unlock_requests;
DROP TABLE IF EXISTS public.customers;
DROP TABLE IF EXISTS public.customer_groups;
DROP TABLE IF EXISTS public.consignment_sales;
DROP TABLE IF EXISTS public.consignment_sale_items;
DROP TABLE IF EXISTS public.consignment_returns;
DROP TABLE IF EXISTS public.consignment_return_items;
DROP TABLE IF EXISTS public.consignment_outs;
DROP TABLE IF EXISTS public.consignment_out_items;
DROP TABLE IF EXISTS public.audit_logs;
DROP TABLE IF EXISTS public.attachments;
DROP TABLE IF EXISTS public.app_config;
DROP TABLE IF EXISTS public.accounts;
DROP FUNCTION IF EXISTS public.mv_stock_cost_marks_forget_all();
DROP FUNCTION IF EXISTS public.mv_stock_cost_marks_forget();
DROP FUNCTION IF EXISTS public.mv_stock_checkpoints_month_start(p_year integer, p_month integer);
DROP FUNCTION IF EXISTS public.mv_stock_checkpoints_forget_movements();
DROP FUNCTION IF EXISTS public.mv_stock_checkpoints_forget_months();
DROP FUNCTION IF EXISTS public.mv_receipt_lines_mirror();
DROP FUNCTION IF EXISTS public.mv_receipt_allocations_line();
DROP FUNCTION IF EXISTS public.mv_payment_lines_mirror();
DROP FUNCTION IF EXISTS public.mv_payment_allocations_line();
DROP FUNCTION IF EXISTS public.mv_movement_document_date(p_ref_type text, p_ref_id text);
DROP FUNCTION IF EXISTS public.mv_movement_doc_date_fill();
DROP FUNCTION IF EXISTS public.mv_document_date_follow();
DROP FUNCTION IF EXISTS public.mv_doc_counter_checks_number();
DROP FUNCTION IF EXISTS public.mv_doc_counter_checks_counter();
DROP FUNCTION IF EXISTS public.mv_doc_counter_checks_clear();
DROP EXTENSION IF EXISTS unaccent;
-- *not* dropping schema, since initdb creates it
--
-- Name: public; Type: SCHEMA; Schema: -; Owner: -
--

-- *not* creating schema, since initdb creates it


--
-- Name: unaccent; Type: EXTENSION; Schema: -; Owner: -
--

CREATE EXTENSION IF NOT EXISTS unaccent WITH SCHEMA public;


--
-- Name: EXTENSION unaccent; Type: COMMENT; Schema: -; Owner: -
--

COMMENT ON EXTENSION unaccent IS 'text search dictionary that removes accents';


--
-- Name: mv_doc_counter_checks_clear(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_doc_counter_checks_clear() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    DELETE FROM doc_counter_checks;
    RETURN NULL;
END
$$;


--
-- Name: mv_doc_counter_checks_counter(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_doc_counter_checks_counter() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    DELETE FROM doc_counter_checks WHERE scope = OLD.scope;
    RETURN NULL;
END
$$;


--
-- Name: mv_doc_counter_checks_number(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_doc_counter_checks_number() RETURNS trigger
    LANGUAGE plpgsql
    AS $_$
DECLARE
    num TEXT := to_jsonb(NEW) ->> TG_ARGV[0];
    seq TEXT;
    sc TEXT;
    counter BIGINT;
BEGIN
    IF num IS NULL OR (TG_OP = 'UPDATE' AND num IS NOT DISTINCT FROM (to_jsonb(OLD) ->> TG_ARGV[0])) THEN
        RETURN NULL;
    END IF;
    seq := split_part(num, '-', 3);
    IF seq !~ '^[0-9]{1,9}$' THEN
        RETURN NULL;
    END IF;
    sc := split_part(num, '-', 1) || '-' || split_part(num, '-', 2);
    -- Shared lock: a numbering of the scope in flight is waited for, so its
    -- raised counter (and its new check) is what this row is compared with.
    SELECT c.n INTO counter FROM doc_counters c WHERE c.scope = sc FOR SHARE;
    IF counter IS NULL OR counter < seq::BIGINT THEN
        DELETE FROM doc_counter_checks WHERE scope = sc;
    END IF;
    RETURN NULL;
END
$_$;


--
-- Name: mv_document_date_follow(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_document_date_follow() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
DECLARE
    kinds TEXT[] := TG_ARGV[1:];
    d BIGINT;
BEGIN
    IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.id IS DISTINCT FROM NEW.id) THEN
        UPDATE inventory_movements m
           SET doc_date = COALESCE(mv_movement_document_date(m.ref_type, m.ref_id), m.created_at)
         WHERE m.ref_type = ANY(kinds) AND m.ref_id = OLD.id;
    END IF;
    IF TG_OP = 'DELETE' THEN
        RETURN OLD;
    END IF;
    d := (to_jsonb(NEW) ->> TG_ARGV[0])::BIGINT;
    UPDATE inventory_movements m SET doc_date = d
     WHERE m.ref_type = ANY(kinds) AND m.ref_id = NEW.id AND m.doc_date IS DISTINCT FROM d;
    RETURN NEW;
END
$$;


--
-- Name: mv_movement_doc_date_fill(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_movement_doc_date_fill() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    NEW.doc_date := COALESCE(mv_movement_document_date(NEW.ref_type, NEW.ref_id), NEW.created_at);
    RETURN NEW;
END
$$;


--
-- Name: mv_movement_document_date(text, text); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_movement_document_date(p_ref_type text, p_ref_id text) RETURNS bigint
    LANGUAGE sql STABLE
    AS $$
    SELECT CASE p_ref_type
        WHEN 'opening' THEN 0::BIGINT
        WHEN 'opening_reverse' THEN 0::BIGINT
        WHEN 'disposal_reverse' THEN (SELECT disposal_date FROM stock_disposals WHERE id = p_ref_id)
        WHEN 'adjustment_reverse' THEN (SELECT adjust_date FROM stock_adjustments WHERE id = p_ref_id)
        WHEN 'sale' THEN (SELECT order_date FROM sale_orders WHERE id = p_ref_id)
        WHEN 'purchase' THEN (SELECT order_date FROM purchase_orders WHERE id = p_ref_id)
        WHEN 'sale_return' THEN (SELECT return_date FROM sale_returns WHERE id = p_ref_id)
        WHEN 'purchase_return' THEN (SELECT return_date FROM purchase_returns WHERE id = p_ref_id)
        WHEN 'transfer' THEN (SELECT transfer_date FROM stock_transfers WHERE id = p_ref_id)
        WHEN 'disposal' THEN (SELECT disposal_date FROM stock_disposals WHERE id = p_ref_id)
        WHEN 'adjustment' THEN (SELECT adjust_date FROM stock_adjustments WHERE id = p_ref_id)
        WHEN 'consignment' THEN (SELECT consign_date FROM consignment_outs WHERE id = p_ref_id)
        WHEN 'consignment_return' THEN (SELECT return_date FROM consignment_returns WHERE id = p_ref_id)
        ELSE NULL END
$$;


--
-- Name: mv_payment_allocations_line(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_payment_allocations_line() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF NEW.line_id IS NULL THEN
        NEW.line_id := (SELECT l.id FROM payment_lines l WHERE l.voucher_id = NEW.payment_id ORDER BY l.affects_debt DESC, l.line_no ASC LIMIT 1);
    END IF;
    RETURN NEW;
END
$$;


--
-- Name: mv_payment_lines_mirror(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_payment_lines_mirror() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        IF NOT EXISTS (SELECT 1 FROM payment_lines WHERE voucher_id = NEW.id) THEN
            INSERT INTO payment_lines (id, voucher_id, line_no, line_kind, expense_code_id, entity_id, amount, purchase_order_id, affects_debt, mirror)
            VALUES (NEW.id || '-L1', NEW.id, 1, CASE WHEN NEW.payment_type IN ('customer', 'supplier') THEN CASE WHEN COALESCE(NEW.expense_code_id, '') = '' OR (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%') THEN 'debt' ELSE 'expense' END ELSE CASE WHEN COALESCE(NEW.expense_code_id, '') = '' THEN 'other' ELSE 'expense' END END, NULLIF(NEW.expense_code_id, ''), NEW.entity_id, NEW.amount, NEW.purchase_order_id, (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%'), TRUE)
            ON CONFLICT (id) DO NOTHING;
        END IF;
    ELSE
        UPDATE payment_lines SET
            line_kind = CASE WHEN NEW.payment_type IN ('customer', 'supplier') THEN CASE WHEN COALESCE(NEW.expense_code_id, '') = '' OR (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%') THEN 'debt' ELSE 'expense' END ELSE CASE WHEN COALESCE(NEW.expense_code_id, '') = '' THEN 'other' ELSE 'expense' END END,
            expense_code_id = NULLIF(NEW.expense_code_id, ''),
            entity_id = NEW.entity_id,
            amount = NEW.amount,
            purchase_order_id = NEW.purchase_order_id,
            affects_debt = (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%')
        WHERE voucher_id = NEW.id AND mirror;
    END IF;
    RETURN NULL;
END
$$;


--
-- Name: mv_receipt_allocations_line(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_receipt_allocations_line() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF NEW.line_id IS NULL THEN
        NEW.line_id := (SELECT l.id FROM receipt_lines l WHERE l.voucher_id = NEW.receipt_id ORDER BY l.affects_debt DESC, l.line_no ASC LIMIT 1);
    END IF;
    RETURN NEW;
END
$$;


--
-- Name: mv_receipt_lines_mirror(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_receipt_lines_mirror() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        IF NOT EXISTS (SELECT 1 FROM receipt_lines WHERE voucher_id = NEW.id) THEN
            INSERT INTO receipt_lines (id, voucher_id, line_no, line_kind, expense_code_id, entity_id, amount, sale_order_id, affects_debt, mirror)
            VALUES (NEW.id || '-L1', NEW.id, 1, CASE WHEN NEW.receipt_type IN ('customer', 'supplier') THEN CASE WHEN COALESCE(NEW.expense_code_id, '') = '' OR (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%') THEN 'debt' ELSE 'income' END ELSE CASE WHEN COALESCE(NEW.expense_code_id, '') = '' THEN 'other' ELSE 'income' END END, NULLIF(NEW.expense_code_id, ''), NEW.entity_id, NEW.amount, NEW.sale_order_id, (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%'), TRUE)
            ON CONFLICT (id) DO NOTHING;
        END IF;
    ELSE
        UPDATE receipt_lines SET
            line_kind = CASE WHEN NEW.receipt_type IN ('customer', 'supplier') THEN CASE WHEN COALESCE(NEW.expense_code_id, '') = '' OR (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%') THEN 'debt' ELSE 'income' END ELSE CASE WHEN COALESCE(NEW.expense_code_id, '') = '' THEN 'other' ELSE 'income' END END,
            expense_code_id = NULLIF(NEW.expense_code_id, ''),
            entity_id = NEW.entity_id,
            amount = NEW.amount,
            sale_order_id = NEW.sale_order_id,
            affects_debt = (COALESCE(NEW.expense_code_id, '') = '' OR COALESCE(NEW.fee_affects_debt, FALSE) OR COALESCE(NEW.description, '') ILIKE '%#TANGNO%' OR COALESCE(NEW.description, '') ILIKE '%#GIAMNO%')
        WHERE voucher_id = NEW.id AND mirror;
    END IF;
    RETURN NULL;
END
$$;


--
-- Name: mv_stock_checkpoints_forget_months(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_stock_checkpoints_forget_months() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
DECLARE
    d BIGINT;
BEGIN
    IF TG_OP = 'INSERT' THEN
        SELECT MIN(mv_stock_checkpoints_month_start(period_year, period_month)) INTO d FROM mv_new_months;
    ELSIF TG_OP = 'DELETE' THEN
        SELECT MIN(mv_stock_checkpoints_month_start(period_year, period_month)) INTO d FROM mv_old_months;
    ELSE
        SELECT LEAST((SELECT MIN(mv_stock_checkpoints_month_start(period_year, period_month)) FROM mv_old_months),
                     (SELECT MIN(mv_stock_checkpoints_month_start(period_year, period_month)) FROM mv_new_months))
          INTO d;
    END IF;
    -- The rows' table first, as every change writes it.
    DELETE FROM stock_checkpoints WHERE period_end >= d;
    IF d IS NOT NULL THEN
        DELETE FROM stock_checkpoint_months WHERE period_end >= d;
    END IF;
    RETURN NULL;
END
$$;


--
-- Name: mv_stock_checkpoints_forget_movements(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_stock_checkpoints_forget_movements() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
DECLARE
    products TEXT[];
    dates BIGINT[];
BEGIN
    IF TG_OP = 'INSERT' THEN
        SELECT array_agg(product_id), array_agg(d) INTO products, dates
          FROM (SELECT product_id, MIN(doc_date) AS d FROM mv_new_movements GROUP BY product_id) t;
    ELSIF TG_OP = 'DELETE' THEN
        SELECT array_agg(product_id), array_agg(d) INTO products, dates
          FROM (SELECT product_id, MIN(doc_date) AS d FROM mv_old_movements GROUP BY product_id) t;
    ELSE
        SELECT array_agg(product_id), array_agg(d) INTO products, dates
          FROM (SELECT product_id, MIN(doc_date) AS d FROM (SELECT product_id, doc_date FROM mv_old_movements
                UNION ALL SELECT product_id, doc_date FROM mv_new_movements) u GROUP BY product_id) t;
    END IF;
    IF products IS NULL THEN
        DELETE FROM stock_checkpoints WHERE FALSE;
        RETURN NULL;
    END IF;
    IF cardinality(products) > 64 THEN
        DELETE FROM stock_checkpoints WHERE period_end >= (SELECT MIN(x) FROM unnest(dates) x);
        DELETE FROM stock_checkpoint_months WHERE period_end >= (SELECT MIN(x) FROM unnest(dates) x);
        RETURN NULL;
    END IF;
    DELETE FROM stock_checkpoints c USING unnest(products, dates) AS t(product_id, d)
     WHERE c.product_id = t.product_id AND c.period_end >= t.d;
    INSERT INTO stock_checkpoint_stale (scope, period_end, product_id)
    SELECT mo.scope, mo.period_end, t.product_id FROM stock_checkpoint_months mo
      JOIN unnest(products, dates) AS t(product_id, d) ON mo.period_end >= t.d
    ON CONFLICT DO NOTHING;
    RETURN NULL;
END
$$;


--
-- Name: mv_stock_checkpoints_month_start(integer, integer); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_stock_checkpoints_month_start(p_year integer, p_month integer) RETURNS bigint
    LANGUAGE sql IMMUTABLE
    AS $$
    SELECT CASE WHEN p_year BETWEEN 1970 AND 9999 AND p_month BETWEEN 1 AND 12
                THEN EXTRACT(EPOCH FROM make_timestamp(p_year, p_month, 1, 0, 0, 0))::BIGINT - 25200
                ELSE -9223372036854775807 - 1 END
$$;


--
-- Name: mv_stock_cost_marks_forget(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_stock_cost_marks_forget() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        DELETE FROM stock_cost_marks k USING mv_new_movements m
         WHERE k.product_id = m.product_id AND k.warehouse_id = m.warehouse_id
           AND k.lot = COALESCE(m.lot_serial, '')
           AND (ROW(m.doc_date, COALESCE(m.ref_id, ''),
                    CASE WHEN COALESCE(m.ref_type, '') LIKE '%\_reverse' ESCAPE '\' THEN 1 ELSE 0 END,
                    CASE WHEN m.movement_type = 'in' THEN 1 ELSE 0 END, m.created_at, m.id)
                > ROW(k.doc_date, k.ref_id, k.reversal, k.inbound, k.created_at, k.movement_id)) IS NOT TRUE;
    END IF;
    IF TG_OP IN ('DELETE', 'UPDATE') THEN
        DELETE FROM stock_cost_marks k USING mv_old_movements m
         WHERE k.product_id = m.product_id AND k.warehouse_id = m.warehouse_id
           AND k.lot = COALESCE(m.lot_serial, '')
           AND (ROW(m.doc_date, COALESCE(m.ref_id, ''),
                    CASE WHEN COALESCE(m.ref_type, '') LIKE '%\_reverse' ESCAPE '\' THEN 1 ELSE 0 END,
                    CASE WHEN m.movement_type = 'in' THEN 1 ELSE 0 END, m.created_at, m.id)
                > ROW(k.doc_date, k.ref_id, k.reversal, k.inbound, k.created_at, k.movement_id)) IS NOT TRUE;
    END IF;
    RETURN NULL;
END
$$;


--
-- Name: mv_stock_cost_marks_forget_all(); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.mv_stock_cost_marks_forget_all() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    DELETE FROM stock_cost_marks;
    RETURN NULL;
END
$$;


SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: accounts; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.accounts (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    type text DEFAULT 'cash'::text NOT NULL,
    bank_account text,
    opening_balance double precision DEFAULT 0,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL
);


--
-- Name: app_config; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.app_config (
    key text NOT NULL,
    value text NOT NULL,
    updated_at bigint NOT NULL
);


--
-- Name: attachments; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.attachments (
    id text NOT NULL,
    entity_type text NOT NULL,
    entity_id text NOT NULL,
    stored_name text NOT NULL,
    original_name text NOT NULL,
    mime text,
    size_bytes bigint DEFAULT 0 NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: audit_logs; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.audit_logs (
    id text NOT NULL,
    at bigint NOT NULL,
    user_id text,
    username text,
    full_name text,
    action text NOT NULL,
    method text NOT NULL,
    path text NOT NULL,
    entity_type text,
    entity_id text,
    doc_no text,
    summary text DEFAULT ''::text NOT NULL,
    ip text,
    status integer DEFAULT 0 NOT NULL
);


--
-- Name: consignment_out_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.consignment_out_items (
    id text NOT NULL,
    consign_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    sold_quantity double precision DEFAULT 0 NOT NULL,
    returned_quantity double precision DEFAULT 0 NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    lot_serial text
);


--
-- Name: consignment_outs; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.consignment_outs (
    id text NOT NULL,
    consign_no text NOT NULL,
    consign_date bigint NOT NULL,
    customer_id text NOT NULL,
    warehouse_id text NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL
);


--
-- Name: consignment_return_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.consignment_return_items (
    id text NOT NULL,
    consign_return_id text NOT NULL,
    consign_item_id text NOT NULL,
    quantity double precision NOT NULL,
    lot_serial text
);


--
-- Name: consignment_returns; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.consignment_returns (
    id text NOT NULL,
    return_no text NOT NULL,
    return_date bigint NOT NULL,
    consign_id text NOT NULL,
    warehouse_id text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL
);


--
-- Name: consignment_sale_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.consignment_sale_items (
    id text NOT NULL,
    consign_sale_id text NOT NULL,
    consign_item_id text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    discount_pct double precision DEFAULT 0 NOT NULL,
    vat_pct double precision DEFAULT 0 NOT NULL
);


--
-- Name: consignment_sales; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.consignment_sales (
    id text NOT NULL,
    sale_no text NOT NULL,
    sale_date bigint NOT NULL,
    consign_id text NOT NULL,
    customer_id text NOT NULL,
    generated_sale_order_id text,
    note text,
    created_by text,
    created_at bigint NOT NULL
);


--
-- Name: customer_groups; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.customer_groups (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL,
    code text
);


--
-- Name: customers; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.customers (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    address text,
    phone text,
    email text,
    tax_code text,
    customer_group_id text,
    sales_employee_id text,
    credit_limit double precision DEFAULT 0,
    credit_days integer DEFAULT 0,
    note text,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    opening_balance double precision DEFAULT 0 NOT NULL,
    opening_remaining double precision DEFAULT 0 NOT NULL,
    opening_balance_date bigint,
    no_credit boolean DEFAULT false NOT NULL
);


--
-- Name: daily_unlock_requests; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.daily_unlock_requests (
    id text NOT NULL,
    requested_by text NOT NULL,
    target_date bigint NOT NULL,
    reason text,
    status text DEFAULT 'pending'::text NOT NULL,
    approved_by text,
    approved_at bigint,
    unlock_until bigint,
    created_at bigint NOT NULL,
    voucher_type text,
    voucher_id text,
    used_at bigint
);


--
-- Name: debt_nettings; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.debt_nettings (
    id text NOT NULL,
    netting_no text NOT NULL,
    netting_date bigint NOT NULL,
    entity_id text NOT NULL,
    receivable_amount double precision NOT NULL,
    payable_amount double precision NOT NULL,
    netted_amount double precision NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    customer_id text,
    supplier_id text,
    updated_at bigint
);


--
-- Name: deposit_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.deposit_items (
    id text NOT NULL,
    deposit_id text NOT NULL,
    product_id text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    amount double precision NOT NULL,
    unit text
);


--
-- Name: deposits; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.deposits (
    id text NOT NULL,
    deposit_no text NOT NULL,
    deposit_date bigint NOT NULL,
    direction text DEFAULT 'received'::text NOT NULL,
    entity_id text NOT NULL,
    account_id text,
    total_value double precision DEFAULT 0 NOT NULL,
    paid_amount double precision DEFAULT 0 NOT NULL,
    used_amount double precision DEFAULT 0 NOT NULL,
    remaining double precision DEFAULT 0 NOT NULL,
    status text DEFAULT 'active'::text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    price_hold_until bigint
);


--
-- Name: doc_counter_checks; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.doc_counter_checks (
    scope text NOT NULL
);


--
-- Name: doc_counters; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.doc_counters (
    scope text NOT NULL,
    n bigint NOT NULL
);


--
-- Name: expense_codes; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.expense_codes (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: group_commission_rates; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.group_commission_rates (
    id text NOT NULL,
    product_group_id text NOT NULL,
    pct double precision NOT NULL,
    valid_from bigint NOT NULL,
    valid_to bigint,
    created_at bigint NOT NULL
);


--
-- Name: internal_transfers; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.internal_transfers (
    id text NOT NULL,
    transfer_no text NOT NULL,
    transfer_date bigint NOT NULL,
    from_account_id text NOT NULL,
    to_account_id text NOT NULL,
    amount double precision NOT NULL,
    description text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint
);


--
-- Name: inventory; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.inventory (
    id text NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot_serial text,
    quantity double precision DEFAULT 0 NOT NULL,
    avg_cost double precision DEFAULT 0 NOT NULL,
    expires_at bigint
);


--
-- Name: inventory_movements; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.inventory_movements (
    id text NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot_serial text,
    movement_type text NOT NULL,
    quantity double precision NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    ref_type text,
    ref_id text,
    created_at bigint NOT NULL,
    doc_date bigint NOT NULL
);


--
-- Name: kpi_tiers; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.kpi_tiers (
    id text NOT NULL,
    employee_id text NOT NULL,
    valid_from bigint NOT NULL,
    valid_to bigint,
    revenue_from double precision NOT NULL,
    pct double precision NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: local_sessions; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.local_sessions (
    id text NOT NULL,
    user_id text NOT NULL,
    refresh_token_hash text NOT NULL,
    expires_at bigint NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: local_users; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.local_users (
    id text NOT NULL,
    username text,
    email text,
    password_hash text NOT NULL,
    full_name text NOT NULL,
    role text DEFAULT 'employee'::text NOT NULL,
    is_active boolean DEFAULT true NOT NULL,
    kpi_target double precision DEFAULT 0,
    created_at bigint NOT NULL,
    code text,
    must_change_password boolean DEFAULT false NOT NULL,
    password_unset boolean DEFAULT false NOT NULL
);


--
-- Name: netting_allocations; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.netting_allocations (
    id text NOT NULL,
    netting_id text NOT NULL,
    ref_type text NOT NULL,
    order_id text NOT NULL,
    amount double precision NOT NULL
);


--
-- Name: opening_stocks; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.opening_stocks (
    id text NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    quantity double precision DEFAULT 0 NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    lot_serial text,
    created_at bigint NOT NULL,
    expires_at bigint,
    unit text
);


--
-- Name: payment_allocations; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.payment_allocations (
    id text NOT NULL,
    payment_id text NOT NULL,
    purchase_order_id text NOT NULL,
    amount double precision NOT NULL,
    line_id text
);


--
-- Name: payment_lines; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.payment_lines (
    id text NOT NULL,
    voucher_id text NOT NULL,
    line_no integer NOT NULL,
    line_kind text NOT NULL,
    expense_code_id text,
    entity_id text,
    amount double precision NOT NULL,
    purchase_order_id text,
    allocate_to_orders text,
    note text,
    affects_debt boolean NOT NULL,
    mirror boolean DEFAULT false NOT NULL
);


--
-- Name: payments; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.payments (
    id text NOT NULL,
    payment_no text NOT NULL,
    payment_date bigint NOT NULL,
    payment_type text DEFAULT 'supplier'::text NOT NULL,
    entity_id text,
    account_id text NOT NULL,
    expense_code_id text,
    amount double precision NOT NULL,
    description text,
    purchase_order_id text,
    created_by text,
    created_at bigint NOT NULL,
    payment_classification text DEFAULT 'invoice'::text NOT NULL,
    is_opening_balance boolean DEFAULT false NOT NULL,
    payee text,
    refund_deposit_id text,
    updated_at bigint,
    fee_affects_debt boolean DEFAULT false NOT NULL
);


--
-- Name: period_inventory_snapshot; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.period_inventory_snapshot (
    id text NOT NULL,
    period_year integer NOT NULL,
    period_month integer NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot_serial text,
    quantity double precision DEFAULT 0 NOT NULL,
    avg_cost double precision DEFAULT 0 NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: period_locks; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.period_locks (
    id text NOT NULL,
    period_year integer NOT NULL,
    period_month integer NOT NULL,
    locked_at bigint NOT NULL,
    locked_by text
);


--
-- Name: price_history; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.price_history (
    id text NOT NULL,
    product_id text NOT NULL,
    customer_id text,
    supplier_id text,
    txn_type text NOT NULL,
    unit text NOT NULL,
    unit_price double precision NOT NULL,
    txn_date bigint NOT NULL,
    sale_order_id text,
    purchase_order_id text,
    created_at bigint NOT NULL
);


--
-- Name: product_commissions; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.product_commissions (
    id text NOT NULL,
    product_id text,
    commission_type text DEFAULT 'pct'::text NOT NULL,
    value double precision DEFAULT 0 NOT NULL,
    valid_from bigint NOT NULL,
    valid_to bigint,
    created_at bigint NOT NULL,
    target_type text DEFAULT 'product'::text NOT NULL,
    target_id text
);


--
-- Name: product_groups; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.product_groups (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL,
    code text
);


--
-- Name: product_units; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.product_units (
    id text NOT NULL,
    product_id text NOT NULL,
    unit_name text NOT NULL,
    conversion_factor double precision DEFAULT 1 NOT NULL,
    is_base boolean DEFAULT false NOT NULL,
    unit_price double precision DEFAULT 0 NOT NULL
);


--
-- Name: products; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.products (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    unit text DEFAULT 'cai'::text NOT NULL,
    default_price double precision DEFAULT 0,
    color text,
    product_group_id text,
    cost_method text DEFAULT 'average'::text NOT NULL,
    track_lot_serial boolean DEFAULT false NOT NULL,
    note text,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    min_stock double precision DEFAULT 0 NOT NULL,
    image_filename text,
    has_expiry boolean DEFAULT false NOT NULL
);


--
-- Name: purchase_order_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.purchase_order_items (
    id text NOT NULL,
    purchase_order_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    vat_pct double precision DEFAULT 0 NOT NULL,
    vat_amount double precision DEFAULT 0 NOT NULL,
    line_total double precision NOT NULL,
    lot_serial text,
    note text,
    sort_order integer DEFAULT 0 NOT NULL,
    warehouse_id text
);


--
-- Name: purchase_orders; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.purchase_orders (
    id text NOT NULL,
    order_no text NOT NULL,
    order_date bigint NOT NULL,
    supplier_id text NOT NULL,
    warehouse_id text NOT NULL,
    subtotal double precision DEFAULT 0 NOT NULL,
    vat_total double precision DEFAULT 0 NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    paid double precision DEFAULT 0 NOT NULL,
    remaining double precision DEFAULT 0 NOT NULL,
    status text DEFAULT 'pending'::text NOT NULL,
    supplier_invoice_no text,
    supplier_invoice_date bigint,
    note text,
    created_by text,
    updated_by text,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    cost_includes_vat boolean DEFAULT false NOT NULL,
    extra_fee_1 double precision DEFAULT 0 NOT NULL,
    extra_fee_2 double precision DEFAULT 0 NOT NULL,
    extra_fee_3 double precision DEFAULT 0 NOT NULL,
    fee_labels text,
    fee_in_cost boolean
);


--
-- Name: purchase_return_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.purchase_return_items (
    id text NOT NULL,
    purchase_return_id text NOT NULL,
    product_id text NOT NULL,
    quantity double precision NOT NULL,
    cost_price double precision NOT NULL,
    line_total double precision NOT NULL,
    lot_serial text,
    vat_pct double precision DEFAULT 0 NOT NULL,
    unit text
);


--
-- Name: purchase_returns; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.purchase_returns (
    id text NOT NULL,
    return_no text NOT NULL,
    return_date bigint NOT NULL,
    purchase_order_id text,
    supplier_id text NOT NULL,
    warehouse_id text NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    ky_tra boolean DEFAULT false NOT NULL,
    credit_cost double precision,
    updated_at bigint
);


--
-- Name: quotation_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.quotation_items (
    id text NOT NULL,
    quotation_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    discount_pct double precision DEFAULT 0 NOT NULL,
    discount_amount double precision DEFAULT 0 NOT NULL,
    vat_pct double precision DEFAULT 0 NOT NULL,
    vat_amount double precision DEFAULT 0 NOT NULL,
    line_total double precision NOT NULL,
    sort_order integer DEFAULT 0 NOT NULL
);


--
-- Name: quotations; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.quotations (
    id text NOT NULL,
    quote_no text NOT NULL,
    quote_date bigint NOT NULL,
    customer_id text NOT NULL,
    employee_id text,
    warehouse_id text,
    valid_until bigint,
    subtotal double precision DEFAULT 0 NOT NULL,
    discount_total double precision DEFAULT 0 NOT NULL,
    vat_total double precision DEFAULT 0 NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    converted_sale_id text,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL
);


--
-- Name: receipt_allocations; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.receipt_allocations (
    id text NOT NULL,
    receipt_id text NOT NULL,
    sale_order_id text NOT NULL,
    amount double precision NOT NULL,
    auto_credit boolean DEFAULT false NOT NULL,
    line_id text
);


--
-- Name: receipt_lines; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.receipt_lines (
    id text NOT NULL,
    voucher_id text NOT NULL,
    line_no integer NOT NULL,
    line_kind text NOT NULL,
    expense_code_id text,
    entity_id text,
    amount double precision NOT NULL,
    sale_order_id text,
    allocate_to_orders text,
    note text,
    affects_debt boolean NOT NULL,
    mirror boolean DEFAULT false NOT NULL
);


--
-- Name: receipts; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.receipts (
    id text NOT NULL,
    receipt_no text NOT NULL,
    receipt_date bigint NOT NULL,
    receipt_type text DEFAULT 'customer'::text NOT NULL,
    entity_id text,
    account_id text NOT NULL,
    amount double precision NOT NULL,
    description text,
    sale_order_id text,
    created_by text,
    created_at bigint NOT NULL,
    payment_classification text DEFAULT 'invoice'::text NOT NULL,
    is_opening_balance boolean DEFAULT false NOT NULL,
    expense_code_id text,
    payee text,
    refund_deposit_id text,
    updated_at bigint,
    fee_affects_debt boolean DEFAULT false NOT NULL
);


--
-- Name: role_permissions; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.role_permissions (
    role text NOT NULL,
    feature text NOT NULL,
    allowed boolean DEFAULT false NOT NULL,
    updated_at bigint NOT NULL,
    can_add boolean DEFAULT false NOT NULL,
    can_edit boolean DEFAULT false NOT NULL,
    can_delete boolean DEFAULT false NOT NULL
);


--
-- Name: roles; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.roles (
    key text NOT NULL,
    label text NOT NULL,
    is_system boolean DEFAULT false NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: sale_commissions; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sale_commissions (
    id text NOT NULL,
    sale_order_id text NOT NULL,
    sale_order_item_id text,
    employee_id text,
    product_id text,
    amount double precision NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: sale_deposit_apps; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sale_deposit_apps (
    id text NOT NULL,
    sale_order_id text NOT NULL,
    deposit_id text NOT NULL,
    amount double precision NOT NULL
);


--
-- Name: sale_order_fees; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sale_order_fees (
    id text NOT NULL,
    sale_order_id text NOT NULL,
    label text NOT NULL,
    amount double precision NOT NULL,
    created_at bigint NOT NULL,
    in_pnl boolean DEFAULT false NOT NULL
);


--
-- Name: sale_order_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sale_order_items (
    id text NOT NULL,
    sale_order_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    discount_pct double precision DEFAULT 0 NOT NULL,
    discount_amount double precision DEFAULT 0 NOT NULL,
    vat_pct double precision DEFAULT 0 NOT NULL,
    vat_amount double precision DEFAULT 0 NOT NULL,
    line_total double precision NOT NULL,
    cost_price double precision DEFAULT 0 NOT NULL,
    lot_serial text,
    note text,
    sort_order integer DEFAULT 0 NOT NULL,
    warehouse_id text,
    deposit_item_id text,
    deposit_base_qty double precision DEFAULT 0 NOT NULL
);


--
-- Name: sale_orders; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sale_orders (
    id text NOT NULL,
    order_no text NOT NULL,
    order_date bigint NOT NULL,
    customer_id text NOT NULL,
    employee_id text,
    warehouse_id text NOT NULL,
    subtotal double precision DEFAULT 0 NOT NULL,
    discount_total double precision DEFAULT 0 NOT NULL,
    revenue double precision DEFAULT 0 NOT NULL,
    vat_total double precision DEFAULT 0 NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    paid double precision DEFAULT 0 NOT NULL,
    remaining double precision DEFAULT 0 NOT NULL,
    status text DEFAULT 'pending'::text NOT NULL,
    note text,
    created_by text,
    updated_by text,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    warehouse_confirmed_at bigint,
    warehouse_confirmed_by text,
    deposit_id text,
    deposit_applied double precision DEFAULT 0 NOT NULL,
    extra_fee_1 double precision DEFAULT 0 NOT NULL,
    extra_fee_2 double precision DEFAULT 0 NOT NULL,
    extra_fee_3 double precision DEFAULT 0 NOT NULL,
    extra_fee_1_in_pnl boolean DEFAULT false NOT NULL,
    extra_fee_2_in_pnl boolean DEFAULT false NOT NULL,
    extra_fee_3_in_pnl boolean DEFAULT false NOT NULL
);


--
-- Name: sale_return_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sale_return_items (
    id text NOT NULL,
    sale_return_id text NOT NULL,
    product_id text NOT NULL,
    quantity double precision NOT NULL,
    unit_price double precision NOT NULL,
    line_total double precision NOT NULL,
    lot_serial text,
    vat_pct double precision DEFAULT 0 NOT NULL,
    unit text
);


--
-- Name: sale_returns; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sale_returns (
    id text NOT NULL,
    return_no text NOT NULL,
    return_date bigint NOT NULL,
    sale_order_id text,
    customer_id text NOT NULL,
    warehouse_id text NOT NULL,
    total double precision DEFAULT 0 NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    ky_tra boolean DEFAULT false NOT NULL,
    revenue_cut double precision,
    updated_at bigint
);


--
-- Name: stock_adjustment_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_adjustment_items (
    id text NOT NULL,
    adjust_id text NOT NULL,
    product_id text NOT NULL,
    system_qty double precision NOT NULL,
    actual_qty double precision NOT NULL,
    diff_qty double precision NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    lot_serial text,
    warehouse_id text,
    unit text
);


--
-- Name: stock_adjustments; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_adjustments (
    id text NOT NULL,
    adjust_no text NOT NULL,
    adjust_date bigint NOT NULL,
    warehouse_id text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint
);


--
-- Name: stock_checkpoint_months; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_checkpoint_months (
    scope text NOT NULL,
    period_end bigint NOT NULL,
    made_at bigint NOT NULL
);


--
-- Name: stock_checkpoint_stale; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_checkpoint_stale (
    scope text NOT NULL,
    period_end bigint NOT NULL,
    product_id text NOT NULL
);


--
-- Name: stock_checkpoints; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_checkpoints (
    scope text NOT NULL,
    period_end bigint NOT NULL,
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot text NOT NULL,
    quantity double precision NOT NULL,
    avg_cost double precision NOT NULL,
    company_qty double precision NOT NULL,
    in_qty double precision NOT NULL,
    in_value double precision NOT NULL,
    out_qty double precision NOT NULL
);


--
-- Name: stock_cost_marks; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_cost_marks (
    product_id text NOT NULL,
    warehouse_id text NOT NULL,
    lot text NOT NULL,
    doc_date bigint NOT NULL,
    ref_id text NOT NULL,
    reversal integer NOT NULL,
    inbound integer NOT NULL,
    created_at bigint NOT NULL,
    movement_id text NOT NULL,
    quantity double precision NOT NULL,
    avg_cost double precision NOT NULL
);


--
-- Name: stock_disposal_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_disposal_items (
    id text NOT NULL,
    disposal_id text NOT NULL,
    product_id text NOT NULL,
    quantity double precision NOT NULL,
    unit_cost double precision DEFAULT 0 NOT NULL,
    line_cost double precision DEFAULT 0 NOT NULL,
    lot_serial text,
    warehouse_id text,
    unit text
);


--
-- Name: stock_disposals; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_disposals (
    id text NOT NULL,
    disposal_no text NOT NULL,
    disposal_date bigint NOT NULL,
    warehouse_id text NOT NULL,
    reason text,
    total_cost double precision DEFAULT 0 NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint
);


--
-- Name: stock_transfer_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_transfer_items (
    id text NOT NULL,
    transfer_id text NOT NULL,
    product_id text NOT NULL,
    unit text NOT NULL,
    quantity double precision NOT NULL,
    lot_serial text,
    to_warehouse_id text,
    from_warehouse_id text
);


--
-- Name: stock_transfers; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stock_transfers (
    id text NOT NULL,
    transfer_no text NOT NULL,
    transfer_date bigint NOT NULL,
    from_warehouse_id text NOT NULL,
    to_warehouse_id text NOT NULL,
    note text,
    created_by text,
    created_at bigint NOT NULL,
    updated_at bigint
);


--
-- Name: supplier_groups; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.supplier_groups (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL,
    code text
);


--
-- Name: suppliers; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.suppliers (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    address text,
    phone text,
    email text,
    tax_code text,
    supplier_group_id text,
    credit_limit double precision DEFAULT 0,
    credit_days integer DEFAULT 0,
    note text,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL,
    opening_balance double precision DEFAULT 0 NOT NULL,
    opening_remaining double precision DEFAULT 0 NOT NULL,
    opening_balance_date bigint
);


--
-- Name: units; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.units (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: units_must_round; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.units_must_round (
    id text NOT NULL,
    unit_name text NOT NULL,
    note text,
    created_at bigint NOT NULL
);


--
-- Name: warehouses; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.warehouses (
    id text NOT NULL,
    code text NOT NULL,
    name text NOT NULL,
    address text,
    manager_id text,
    is_active boolean DEFAULT true NOT NULL,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL
);


--
-- Data for Name: accounts; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.accounts (id, code, name, type, bank_account, opening_balance, is_active, created_at, updated_at) FROM stdin;
seed_acc_tm	TM	Tiền mặt	cash	\N	0	t	1797524825	1797524825
seed_acc_nh	NH1	Tài khoản ngân hàng	bank	\N	0	t	1797524825	1797524825
\.


--
-- Data for Name: app_config; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.app_config (key, value, updated_at) FROM stdin;
gia_von_gom_vat	false	1797524825
allow_negative_stock	false	1797524825
allow_ship_kpi_in_report	false	1797524825
bh_extra_fee_labels	Phí ship|Phí khác	1797524825
gio_khoa_so_theo_ngay	17:00	1797524825
thoi_gian_chinh_sua_khi_mo	60	1797524825
ap_dung_khoa_theo_ngay	false	1797524825
allow_manual_master_codes	true	1797524825
manual_codes_default_on_applied	true	1797524825
cost_method	moving	1797524825
cost_scope	warehouse	1797524825
po_cost_vat_snapshot_applied	true	1797524825
perm_actions_backfilled	true	1797524825
perm_viewonly_repair_v1	true	1797524825
perm_grant_defaults_v2	true	1797524825
perm_defaults_v3	accountant,sales	1797524825
perm_all_sales_v2	true	1797524825
perm_roles_v4	chief_accountant,deputy_manager	1797524825
commission_priority	product	1797524825
mh_extra_fee_labels	Phí ship|Phí khác	1797524825
mig_refund_deposit_v1	1	1797524825
mig_deposit_qty_v1	1	1797524825
commission_mode	group_pct	1797524825
shop_note	jwt_secret	1
\.


--
-- Data for Name: attachments; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.attachments (id, entity_type, entity_id, stored_name, original_name, mime, size_bytes, created_at) FROM stdin;
\.


--
-- Data for Name: audit_logs; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.audit_logs (id, at, user_id, username, full_name, action, method, path, entity_type, entity_id, doc_no, summary, ip, status) FROM stdin;
\.


--
-- Data for Name: consignment_out_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.consignment_out_items (id, consign_id, product_id, unit, quantity, sold_quantity, returned_quantity, unit_cost, lot_serial) FROM stdin;
\.


--
-- Data for Name: consignment_outs; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.consignment_outs (id, consign_no, consign_date, customer_id, warehouse_id, status, note, created_by, created_at) FROM stdin;
\.


--
-- Data for Name: consignment_return_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.consignment_return_items (id, consign_return_id, consign_item_id, quantity, lot_serial) FROM stdin;
\.


--
-- Data for Name: consignment_returns; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.consignment_returns (id, return_no, return_date, consign_id, warehouse_id, note, created_by, created_at) FROM stdin;
\.


--
-- Data for Name: consignment_sale_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.consignment_sale_items (id, consign_sale_id, consign_item_id, quantity, unit_price, discount_pct, vat_pct) FROM stdin;
\.


--
-- Data for Name: consignment_sales; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.consignment_sales (id, sale_no, sale_date, consign_id, customer_id, generated_sale_order_id, note, created_by, created_at) FROM stdin;
\.


--
-- Data for Name: customer_groups; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.customer_groups (id, name, created_at, code) FROM stdin;
seed_kh_le	Khách lẻ	1797524825	\N
seed_kh_si	Khách sỉ	1797524825	\N
seed_kh_dl	Đại lý	1797524825	\N
seed_kh_vip	Khách VIP	1797524825	\N
\.


--
-- Data for Name: customers; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.customers (id, code, name, address, phone, email, tax_code, customer_group_id, sales_employee_id, credit_limit, credit_days, note, is_active, created_at, updated_at, opening_balance, opening_remaining, opening_balance_date, no_credit) FROM stdin;
\.


--
-- Data for Name: daily_unlock_requests; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.daily_unlock_requests (id, requested_by, target_date, reason, status, approved_by, approved_at, unlock_until, created_at, voucher_type, voucher_id, used_at) FROM stdin;
\.


--
-- Data for Name: debt_nettings; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, payable_amount, netted_amount, note, created_by, created_at, customer_id, supplier_id, updated_at) FROM stdin;
\.


--
-- Data for Name: deposit_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.deposit_items (id, deposit_id, product_id, quantity, unit_price, amount, unit) FROM stdin;
\.


--
-- Data for Name: deposits; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.deposits (id, deposit_no, deposit_date, direction, entity_id, account_id, total_value, paid_amount, used_amount, remaining, status, note, created_by, created_at, price_hold_until) FROM stdin;
\.


--
-- Data for Name: doc_counter_checks; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.doc_counter_checks (scope) FROM stdin;
\.


--
-- Data for Name: doc_counters; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.doc_counters (scope, n) FROM stdin;
\.


--
-- Data for Name: expense_codes; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.expense_codes (id, code, name, is_active, created_at) FROM stdin;
seed_exp_luong	LUONG	Lương nhân viên	t	1797524825
seed_exp_dien	DIEN	Tiền điện	t	1797524825
seed_exp_nuoc	NUOC	Tiền nước	t	1797524825
seed_exp_internet	INET	Internet / điện thoại	t	1797524825
seed_exp_vpp	VPP	Văn phòng phẩm	t	1797524825
seed_exp_mkt	MKT	Marketing / quảng cáo	t	1797524825
seed_exp_vc	VC	Vận chuyển	t	1797524825
seed_exp_pnh	PNH	Phí ngân hàng	t	1797524825
seed_exp_mb	MB	Thuê mặt bằng	t	1797524825
seed_exp_khac	KHAC	Chi phí khác	t	1797524825
\.


--
-- Data for Name: group_commission_rates; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.group_commission_rates (id, product_group_id, pct, valid_from, valid_to, created_at) FROM stdin;
\.


--
-- Data for Name: internal_transfers; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.internal_transfers (id, transfer_no, transfer_date, from_account_id, to_account_id, amount, description, created_by, created_at, updated_at) FROM stdin;
\.


--
-- Data for Name: inventory; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at) FROM stdin;
\.


--
-- Data for Name: inventory_movements; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, unit_cost, ref_type, ref_id, created_at, doc_date) FROM stdin;
\.


--
-- Data for Name: kpi_tiers; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.kpi_tiers (id, employee_id, valid_from, valid_to, revenue_from, pct, created_at) FROM stdin;
\.


--
-- Data for Name: local_sessions; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.local_sessions (id, user_id, refresh_token_hash, expires_at, created_at) FROM stdin;
\.


--
-- Data for Name: local_users; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.local_users (id, username, email, password_hash, full_name, role, is_active, kpi_target, created_at, code, must_change_password, password_unset) FROM stdin;
u1	chu	\N	$argon2id$x	Chủ cửa hàng	employee	t	0	1	\N	f	f
\.


--
-- Data for Name: netting_allocations; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.netting_allocations (id, netting_id, ref_type, order_id, amount) FROM stdin;
\.


--
-- Data for Name: opening_stocks; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, lot_serial, created_at, expires_at, unit) FROM stdin;
\.


--
-- Data for Name: payment_allocations; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.payment_allocations (id, payment_id, purchase_order_id, amount, line_id) FROM stdin;
\.


--
-- Data for Name: payment_lines; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.payment_lines (id, voucher_id, line_no, line_kind, expense_code_id, entity_id, amount, purchase_order_id, allocate_to_orders, note, affects_debt, mirror) FROM stdin;
\.


--
-- Data for Name: payments; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.payments (id, payment_no, payment_date, payment_type, entity_id, account_id, expense_code_id, amount, description, purchase_order_id, created_by, created_at, payment_classification, is_opening_balance, payee, refund_deposit_id, updated_at, fee_affects_debt) FROM stdin;
\.


--
-- Data for Name: period_inventory_snapshot; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.period_inventory_snapshot (id, period_year, period_month, product_id, warehouse_id, lot_serial, quantity, avg_cost, created_at) FROM stdin;
\.


--
-- Data for Name: period_locks; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.period_locks (id, period_year, period_month, locked_at, locked_by) FROM stdin;
\.


--
-- Data for Name: price_history; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.price_history (id, product_id, customer_id, supplier_id, txn_type, unit, unit_price, txn_date, sale_order_id, purchase_order_id, created_at) FROM stdin;
\.


--
-- Data for Name: product_commissions; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.product_commissions (id, product_id, commission_type, value, valid_from, valid_to, created_at, target_type, target_id) FROM stdin;
\.


--
-- Data for Name: product_groups; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.product_groups (id, name, created_at, code) FROM stdin;
seed_pg_hh	Hàng hoá	1797524825	\N
seed_pg_nvl	Nguyên vật liệu	1797524825	\N
seed_pg_bb	Bao bì	1797524825	\N
seed_pg_vpp	Văn phòng phẩm	1797524825	\N
seed_pg_khac	Khác	1797524825	\N
\.


--
-- Data for Name: product_units; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.product_units (id, product_id, unit_name, conversion_factor, is_base, unit_price) FROM stdin;
\.


--
-- Data for Name: products; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.products (id, code, name, unit, default_price, color, product_group_id, cost_method, track_lot_serial, note, is_active, created_at, updated_at, min_stock, image_filename, has_expiry) FROM stdin;
p1	SP01	Cà phê\tđặc biệt	cai	0	\N	\N	average	f	\N	t	1	1	0	\N	f
\.


--
-- Data for Name: purchase_order_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price, vat_pct, vat_amount, line_total, lot_serial, note, sort_order, warehouse_id) FROM stdin;
\.


--
-- Data for Name: purchase_orders; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, subtotal, vat_total, total, paid, remaining, status, supplier_invoice_no, supplier_invoice_date, note, created_by, updated_by, created_at, updated_at, cost_includes_vat, extra_fee_1, extra_fee_2, extra_fee_3, fee_labels, fee_in_cost) FROM stdin;
\.


--
-- Data for Name: purchase_return_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.purchase_return_items (id, purchase_return_id, product_id, quantity, cost_price, line_total, lot_serial, vat_pct, unit) FROM stdin;
\.


--
-- Data for Name: purchase_returns; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.purchase_returns (id, return_no, return_date, purchase_order_id, supplier_id, warehouse_id, total, note, created_by, created_at, ky_tra, credit_cost, updated_at) FROM stdin;
\.


--
-- Data for Name: quotation_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.quotation_items (id, quotation_id, product_id, unit, quantity, unit_price, discount_pct, discount_amount, vat_pct, vat_amount, line_total, sort_order) FROM stdin;
\.


--
-- Data for Name: quotations; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.quotations (id, quote_no, quote_date, customer_id, employee_id, warehouse_id, valid_until, subtotal, discount_total, vat_total, total, status, converted_sale_id, note, created_by, created_at, updated_at) FROM stdin;
\.


--
-- Data for Name: receipt_allocations; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.receipt_allocations (id, receipt_id, sale_order_id, amount, auto_credit, line_id) FROM stdin;
\.


--
-- Data for Name: receipt_lines; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.receipt_lines (id, voucher_id, line_no, line_kind, expense_code_id, entity_id, amount, sale_order_id, allocate_to_orders, note, affects_debt, mirror) FROM stdin;
\.


--
-- Data for Name: receipts; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, description, sale_order_id, created_by, created_at, payment_classification, is_opening_balance, expense_code_id, payee, refund_deposit_id, updated_at, fee_affects_debt) FROM stdin;
\.


--
-- Data for Name: role_permissions; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.role_permissions (role, feature, allowed, updated_at, can_add, can_edit, can_delete) FROM stdin;
accountant	master.customers	t	1797524825	t	t	t
accountant	master.suppliers	t	1797524825	t	t	t
accountant	master.products	t	1797524825	t	t	t
accountant	master.warehouses	t	1797524825	t	t	t
accountant	master.accounts	t	1797524825	t	t	t
accountant	master.expense_codes	t	1797524825	t	t	t
accountant	master.opening_stocks	t	1797524825	t	t	t
accountant	ops.sales	t	1797524825	t	t	t
accountant	ops.purchases	t	1797524825	t	t	t
accountant	ops.quotations	t	1797524825	t	t	t
accountant	ops.sale_returns	t	1797524825	t	t	t
accountant	ops.purchase_returns	t	1797524825	t	t	t
accountant	ops.transfers	t	1797524825	t	t	t
accountant	ops.disposals	t	1797524825	t	t	t
accountant	ops.adjustments	t	1797524825	t	t	t
accountant	fin.receipts	t	1797524825	t	t	t
accountant	fin.payments	t	1797524825	t	t	t
accountant	fin.internal_transfers	t	1797524825	t	t	t
accountant	fin.deposits	t	1797524825	t	t	t
accountant	fin.debt_netting	t	1797524825	t	t	t
accountant	reports.read	t	1797524825	t	t	t
sales	master.customers	t	1797524825	t	t	t
sales	ops.sales	t	1797524825	t	t	t
sales	ops.quotations	t	1797524825	t	t	t
sales	ops.sale_returns	t	1797524825	t	t	t
sales	fin.deposits	t	1797524825	t	t	t
sales	reports.read	t	1797524825	t	t	t
warehouse	master.products	t	1797524825	t	t	t
warehouse	master.warehouses	t	1797524825	t	t	t
warehouse	ops.transfers	t	1797524825	t	t	t
warehouse	ops.disposals	t	1797524825	t	t	t
warehouse	ops.adjustments	t	1797524825	t	t	t
warehouse	warehouse.confirm	t	1797524825	t	t	t
warehouse	reports.read	t	1797524825	t	t	t
accountant	master.employees	f	1797524825	f	f	f
accountant	ops.consignments	f	1797524825	f	f	f
accountant	reports.finance	t	1797524825	t	t	t
sales	ops.consignments	f	1797524825	f	f	f
warehouse	reports.all_sales	t	1797524825	f	f	f
accountant	reports.all_sales	t	1797524825	f	f	f
chief_accountant	master.customers	t	1797524825	t	t	t
chief_accountant	master.suppliers	t	1797524825	t	t	t
chief_accountant	master.products	t	1797524825	t	t	t
chief_accountant	master.warehouses	t	1797524825	t	t	t
chief_accountant	master.accounts	t	1797524825	t	t	t
chief_accountant	master.expense_codes	t	1797524825	t	t	t
chief_accountant	master.opening_stocks	t	1797524825	t	t	t
chief_accountant	ops.sales	t	1797524825	t	t	t
chief_accountant	ops.purchases	t	1797524825	t	t	t
chief_accountant	ops.quotations	t	1797524825	t	t	t
chief_accountant	ops.sale_returns	t	1797524825	t	t	t
chief_accountant	ops.purchase_returns	t	1797524825	t	t	t
chief_accountant	ops.transfers	t	1797524825	t	t	t
chief_accountant	ops.disposals	t	1797524825	t	t	t
chief_accountant	ops.adjustments	t	1797524825	t	t	t
chief_accountant	fin.receipts	t	1797524825	t	t	t
chief_accountant	fin.payments	t	1797524825	t	t	t
chief_accountant	fin.internal_transfers	t	1797524825	t	t	t
chief_accountant	fin.deposits	t	1797524825	t	t	t
chief_accountant	fin.debt_netting	t	1797524825	t	t	t
chief_accountant	reports.read	t	1797524825	t	t	t
chief_accountant	reports.finance	t	1797524825	t	t	t
chief_accountant	reports.all_sales	t	1797524825	t	t	t
chief_accountant	admin.period_lock	t	1797524825	t	t	t
chief_accountant	admin.recalc_cost	t	1797524825	t	t	t
deputy_manager	master.customers	t	1797524825	t	t	t
deputy_manager	master.suppliers	t	1797524825	t	t	t
deputy_manager	master.products	t	1797524825	t	t	t
deputy_manager	master.warehouses	t	1797524825	t	t	t
deputy_manager	master.accounts	t	1797524825	t	t	t
deputy_manager	master.expense_codes	t	1797524825	t	t	t
deputy_manager	master.opening_stocks	t	1797524825	t	t	t
deputy_manager	ops.sales	t	1797524825	t	t	t
deputy_manager	ops.purchases	t	1797524825	t	t	t
deputy_manager	ops.quotations	t	1797524825	t	t	t
deputy_manager	ops.sale_returns	t	1797524825	t	t	t
deputy_manager	ops.purchase_returns	t	1797524825	t	t	t
deputy_manager	ops.transfers	t	1797524825	t	t	t
deputy_manager	ops.disposals	t	1797524825	t	t	t
deputy_manager	ops.adjustments	t	1797524825	t	t	t
deputy_manager	fin.receipts	t	1797524825	t	t	t
deputy_manager	fin.payments	t	1797524825	t	t	t
deputy_manager	fin.internal_transfers	t	1797524825	t	t	t
deputy_manager	fin.deposits	t	1797524825	t	t	t
deputy_manager	fin.debt_netting	t	1797524825	t	t	t
deputy_manager	warehouse.confirm	t	1797524825	t	t	t
deputy_manager	reports.read	t	1797524825	t	t	t
deputy_manager	reports.finance	t	1797524825	t	t	t
deputy_manager	reports.all_sales	t	1797524825	t	t	t
deputy_manager	admin.period_lock	t	1797524825	t	t	t
deputy_manager	admin.recalc_cost	t	1797524825	t	t	t
\.


--
-- Data for Name: roles; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.roles (key, label, is_system, created_at) FROM stdin;
admin	Quản trị	t	1797524825
owner	Chủ doanh nghiệp	t	1797524825
sales	Sales	t	1797524825
warehouse	Thủ kho	t	1797524825
chief_accountant	Kế toán trưởng	t	1797524825
deputy_manager	Phó phòng	t	1797524825
accountant	Kế toán viên	t	1797524825
\.


--
-- Data for Name: sale_commissions; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.sale_commissions (id, sale_order_id, sale_order_item_id, employee_id, product_id, amount, created_at) FROM stdin;
\.


--
-- Data for Name: sale_deposit_apps; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.sale_deposit_apps (id, sale_order_id, deposit_id, amount) FROM stdin;
\.


--
-- Data for Name: sale_order_fees; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.sale_order_fees (id, sale_order_id, label, amount, created_at, in_pnl) FROM stdin;
\.


--
-- Data for Name: sale_order_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, discount_pct, discount_amount, vat_pct, vat_amount, line_total, cost_price, lot_serial, note, sort_order, warehouse_id, deposit_item_id, deposit_base_qty) FROM stdin;
\.


--
-- Data for Name: sale_orders; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.sale_orders (id, order_no, order_date, customer_id, employee_id, warehouse_id, subtotal, discount_total, revenue, vat_total, total, paid, remaining, status, note, created_by, updated_by, created_at, updated_at, warehouse_confirmed_at, warehouse_confirmed_by, deposit_id, deposit_applied, extra_fee_1, extra_fee_2, extra_fee_3, extra_fee_1_in_pnl, extra_fee_2_in_pnl, extra_fee_3_in_pnl) FROM stdin;
\.


--
-- Data for Name: sale_return_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.sale_return_items (id, sale_return_id, product_id, quantity, unit_price, line_total, lot_serial, vat_pct, unit) FROM stdin;
\.


--
-- Data for Name: sale_returns; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, total, note, created_by, created_at, ky_tra, revenue_cut, updated_at) FROM stdin;
\.


--
-- Data for Name: stock_adjustment_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty, unit_cost, lot_serial, warehouse_id, unit) FROM stdin;
\.


--
-- Data for Name: stock_adjustments; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_adjustments (id, adjust_no, adjust_date, warehouse_id, note, created_by, created_at, updated_at) FROM stdin;
\.


--
-- Data for Name: stock_checkpoint_months; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_checkpoint_months (scope, period_end, made_at) FROM stdin;
\.


--
-- Data for Name: stock_checkpoint_stale; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_checkpoint_stale (scope, period_end, product_id) FROM stdin;
\.


--
-- Data for Name: stock_checkpoints; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_checkpoints (scope, period_end, product_id, warehouse_id, lot, quantity, avg_cost, company_qty, in_qty, in_value, out_qty) FROM stdin;
\.


--
-- Data for Name: stock_cost_marks; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_cost_marks (product_id, warehouse_id, lot, doc_date, ref_id, reversal, inbound, created_at, movement_id, quantity, avg_cost) FROM stdin;
\.


--
-- Data for Name: stock_disposal_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_disposal_items (id, disposal_id, product_id, quantity, unit_cost, line_cost, lot_serial, warehouse_id, unit) FROM stdin;
\.


--
-- Data for Name: stock_disposals; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_disposals (id, disposal_no, disposal_date, warehouse_id, reason, total_cost, note, created_by, created_at, updated_at) FROM stdin;
\.


--
-- Data for Name: stock_transfer_items; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_transfer_items (id, transfer_id, product_id, unit, quantity, lot_serial, to_warehouse_id, from_warehouse_id) FROM stdin;
\.


--
-- Data for Name: stock_transfers; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, note, created_by, created_at, updated_at) FROM stdin;
\.


--
-- Data for Name: supplier_groups; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.supplier_groups (id, name, created_at, code) FROM stdin;
seed_ncc_tn	NCC trong nước	1797524825	\N
seed_ncc_nn	NCC nước ngoài	1797524825	\N
seed_ncc_dv	NCC dịch vụ	1797524825	\N
\.


--
-- Data for Name: suppliers; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.suppliers (id, code, name, address, phone, email, tax_code, supplier_group_id, credit_limit, credit_days, note, is_active, created_at, updated_at, opening_balance, opening_remaining, opening_balance_date) FROM stdin;
\.


--
-- Data for Name: units; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.units (id, name, created_at) FROM stdin;
seed_u_cai	Cái	1797524825
seed_u_chiec	Chiếc	1797524825
seed_u_hop	Hộp	1797524825
seed_u_thung	Thùng	1797524825
seed_u_goi	Gói	1797524825
seed_u_bo	Bộ	1797524825
seed_u_kg	Kg	1797524825
seed_u_g	Gram	1797524825
seed_u_lit	Lít	1797524825
seed_u_ml	Ml	1797524825
seed_u_m	Mét	1797524825
seed_u_cm	Cm	1797524825
seed_u_cuon	Cuộn	1797524825
seed_u_to	Tờ	1797524825
seed_u_chai	Chai	1797524825
seed_u_lon	Lon	1797524825
seed_u_tui	Túi	1797524825
seed_u_bao	Bao	1797524825
seed_u_can	Can	1797524825
seed_u_doi	Đôi	1797524825
\.


--
-- Data for Name: units_must_round; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.units_must_round (id, unit_name, note, created_at) FROM stdin;
\.


--
-- Data for Name: warehouses; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.warehouses (id, code, name, address, manager_id, is_active, created_at, updated_at) FROM stdin;
seed_wh_main	KHO000001	Kho chính	\N	\N	t	1797524825	1797524825
w1	K1	Kho chính	\N	\N	t	1	1
\.


--
-- Name: accounts accounts_code_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.accounts
    ADD CONSTRAINT accounts_code_key UNIQUE (code);


--
-- Name: accounts accounts_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.accounts
    ADD CONSTRAINT accounts_pkey PRIMARY KEY (id);


--
-- Name: app_config app_config_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.app_config
    ADD CONSTRAINT app_config_pkey PRIMARY KEY (key);


--
-- Name: attachments attachments_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.attachments
    ADD CONSTRAINT attachments_pkey PRIMARY KEY (id);


--
-- Name: audit_logs audit_logs_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.audit_logs
    ADD CONSTRAINT audit_logs_pkey PRIMARY KEY (id);


--
-- Name: consignment_out_items consignment_out_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_out_items
    ADD CONSTRAINT consignment_out_items_pkey PRIMARY KEY (id);


--
-- Name: consignment_outs consignment_outs_consign_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_consign_no_key UNIQUE (consign_no);


--
-- Name: consignment_outs consignment_outs_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_pkey PRIMARY KEY (id);


--
-- Name: consignment_return_items consignment_return_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_return_items
    ADD CONSTRAINT consignment_return_items_pkey PRIMARY KEY (id);


--
-- Name: consignment_returns consignment_returns_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_pkey PRIMARY KEY (id);


--
-- Name: consignment_returns consignment_returns_return_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_return_no_key UNIQUE (return_no);


--
-- Name: consignment_sale_items consignment_sale_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sale_items
    ADD CONSTRAINT consignment_sale_items_pkey PRIMARY KEY (id);


--
-- Name: consignment_sales consignment_sales_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_pkey PRIMARY KEY (id);


--
-- Name: consignment_sales consignment_sales_sale_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_sale_no_key UNIQUE (sale_no);


--
-- Name: customer_groups customer_groups_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.customer_groups
    ADD CONSTRAINT customer_groups_pkey PRIMARY KEY (id);


--
-- Name: customers customers_code_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_code_key UNIQUE (code);


--
-- Name: customers customers_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_pkey PRIMARY KEY (id);


--
-- Name: daily_unlock_requests daily_unlock_requests_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.daily_unlock_requests
    ADD CONSTRAINT daily_unlock_requests_pkey PRIMARY KEY (id);


--
-- Name: debt_nettings debt_nettings_netting_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.debt_nettings
    ADD CONSTRAINT debt_nettings_netting_no_key UNIQUE (netting_no);


--
-- Name: debt_nettings debt_nettings_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.debt_nettings
    ADD CONSTRAINT debt_nettings_pkey PRIMARY KEY (id);


--
-- Name: deposit_items deposit_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deposit_items
    ADD CONSTRAINT deposit_items_pkey PRIMARY KEY (id);


--
-- Name: deposits deposits_deposit_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deposits
    ADD CONSTRAINT deposits_deposit_no_key UNIQUE (deposit_no);


--
-- Name: deposits deposits_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deposits
    ADD CONSTRAINT deposits_pkey PRIMARY KEY (id);


--
-- Name: doc_counter_checks doc_counter_checks_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.doc_counter_checks
    ADD CONSTRAINT doc_counter_checks_pkey PRIMARY KEY (scope);


--
-- Name: doc_counters doc_counters_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.doc_counters
    ADD CONSTRAINT doc_counters_pkey PRIMARY KEY (scope);


--
-- Name: expense_codes expense_codes_code_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.expense_codes
    ADD CONSTRAINT expense_codes_code_key UNIQUE (code);


--
-- Name: expense_codes expense_codes_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.expense_codes
    ADD CONSTRAINT expense_codes_pkey PRIMARY KEY (id);


--
-- Name: group_commission_rates group_commission_rates_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.group_commission_rates
    ADD CONSTRAINT group_commission_rates_pkey PRIMARY KEY (id);


--
-- Name: internal_transfers internal_transfers_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_pkey PRIMARY KEY (id);


--
-- Name: internal_transfers internal_transfers_transfer_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_transfer_no_key UNIQUE (transfer_no);


--
-- Name: inventory_movements inventory_movements_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.inventory_movements
    ADD CONSTRAINT inventory_movements_pkey PRIMARY KEY (id);


--
-- Name: inventory inventory_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.inventory
    ADD CONSTRAINT inventory_pkey PRIMARY KEY (id);


--
-- Name: kpi_tiers kpi_tiers_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.kpi_tiers
    ADD CONSTRAINT kpi_tiers_pkey PRIMARY KEY (id);


--
-- Name: local_sessions local_sessions_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.local_sessions
    ADD CONSTRAINT local_sessions_pkey PRIMARY KEY (id);


--
-- Name: local_sessions local_sessions_refresh_token_hash_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.local_sessions
    ADD CONSTRAINT local_sessions_refresh_token_hash_key UNIQUE (refresh_token_hash);


--
-- Name: local_users local_users_email_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.local_users
    ADD CONSTRAINT local_users_email_key UNIQUE (email);


--
-- Name: local_users local_users_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.local_users
    ADD CONSTRAINT local_users_pkey PRIMARY KEY (id);


--
-- Name: local_users local_users_username_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.local_users
    ADD CONSTRAINT local_users_username_key UNIQUE (username);


--
-- Name: netting_allocations netting_allocations_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.netting_allocations
    ADD CONSTRAINT netting_allocations_pkey PRIMARY KEY (id);


--
-- Name: opening_stocks opening_stocks_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.opening_stocks
    ADD CONSTRAINT opening_stocks_pkey PRIMARY KEY (id);


--
-- Name: payment_allocations payment_allocations_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payment_allocations
    ADD CONSTRAINT payment_allocations_pkey PRIMARY KEY (id);


--
-- Name: payment_lines payment_lines_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payment_lines
    ADD CONSTRAINT payment_lines_pkey PRIMARY KEY (id);


--
-- Name: payments payments_payment_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_payment_no_key UNIQUE (payment_no);


--
-- Name: payments payments_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_pkey PRIMARY KEY (id);


--
-- Name: period_inventory_snapshot period_inventory_snapshot_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.period_inventory_snapshot
    ADD CONSTRAINT period_inventory_snapshot_pkey PRIMARY KEY (id);


--
-- Name: period_locks period_locks_period_year_period_month_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.period_locks
    ADD CONSTRAINT period_locks_period_year_period_month_key UNIQUE (period_year, period_month);


--
-- Name: period_locks period_locks_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.period_locks
    ADD CONSTRAINT period_locks_pkey PRIMARY KEY (id);


--
-- Name: price_history price_history_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_pkey PRIMARY KEY (id);


--
-- Name: product_commissions product_commissions_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.product_commissions
    ADD CONSTRAINT product_commissions_pkey PRIMARY KEY (id);


--
-- Name: product_groups product_groups_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.product_groups
    ADD CONSTRAINT product_groups_pkey PRIMARY KEY (id);


--
-- Name: product_units product_units_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.product_units
    ADD CONSTRAINT product_units_pkey PRIMARY KEY (id);


--
-- Name: products products_code_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.products
    ADD CONSTRAINT products_code_key UNIQUE (code);


--
-- Name: products products_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.products
    ADD CONSTRAINT products_pkey PRIMARY KEY (id);


--
-- Name: purchase_order_items purchase_order_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_order_items
    ADD CONSTRAINT purchase_order_items_pkey PRIMARY KEY (id);


--
-- Name: purchase_orders purchase_orders_order_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_order_no_key UNIQUE (order_no);


--
-- Name: purchase_orders purchase_orders_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_pkey PRIMARY KEY (id);


--
-- Name: purchase_return_items purchase_return_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_return_items
    ADD CONSTRAINT purchase_return_items_pkey PRIMARY KEY (id);


--
-- Name: purchase_returns purchase_returns_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_pkey PRIMARY KEY (id);


--
-- Name: purchase_returns purchase_returns_return_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_return_no_key UNIQUE (return_no);


--
-- Name: quotation_items quotation_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotation_items
    ADD CONSTRAINT quotation_items_pkey PRIMARY KEY (id);


--
-- Name: quotations quotations_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_pkey PRIMARY KEY (id);


--
-- Name: quotations quotations_quote_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_quote_no_key UNIQUE (quote_no);


--
-- Name: receipt_allocations receipt_allocations_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipt_allocations
    ADD CONSTRAINT receipt_allocations_pkey PRIMARY KEY (id);


--
-- Name: receipt_lines receipt_lines_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipt_lines
    ADD CONSTRAINT receipt_lines_pkey PRIMARY KEY (id);


--
-- Name: receipts receipts_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_pkey PRIMARY KEY (id);


--
-- Name: receipts receipts_receipt_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_receipt_no_key UNIQUE (receipt_no);


--
-- Name: role_permissions role_permissions_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.role_permissions
    ADD CONSTRAINT role_permissions_pkey PRIMARY KEY (role, feature);


--
-- Name: roles roles_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.roles
    ADD CONSTRAINT roles_pkey PRIMARY KEY (key);


--
-- Name: sale_commissions sale_commissions_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_commissions
    ADD CONSTRAINT sale_commissions_pkey PRIMARY KEY (id);


--
-- Name: sale_deposit_apps sale_deposit_apps_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_deposit_apps
    ADD CONSTRAINT sale_deposit_apps_pkey PRIMARY KEY (id);


--
-- Name: sale_order_fees sale_order_fees_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_order_fees
    ADD CONSTRAINT sale_order_fees_pkey PRIMARY KEY (id);


--
-- Name: sale_order_items sale_order_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_order_items
    ADD CONSTRAINT sale_order_items_pkey PRIMARY KEY (id);


--
-- Name: sale_orders sale_orders_order_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_order_no_key UNIQUE (order_no);


--
-- Name: sale_orders sale_orders_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_pkey PRIMARY KEY (id);


--
-- Name: sale_return_items sale_return_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_return_items
    ADD CONSTRAINT sale_return_items_pkey PRIMARY KEY (id);


--
-- Name: sale_returns sale_returns_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_pkey PRIMARY KEY (id);


--
-- Name: sale_returns sale_returns_return_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_return_no_key UNIQUE (return_no);


--
-- Name: stock_adjustment_items stock_adjustment_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_adjustment_items
    ADD CONSTRAINT stock_adjustment_items_pkey PRIMARY KEY (id);


--
-- Name: stock_adjustments stock_adjustments_adjust_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_adjustments
    ADD CONSTRAINT stock_adjustments_adjust_no_key UNIQUE (adjust_no);


--
-- Name: stock_adjustments stock_adjustments_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_adjustments
    ADD CONSTRAINT stock_adjustments_pkey PRIMARY KEY (id);


--
-- Name: stock_checkpoint_months stock_checkpoint_months_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_checkpoint_months
    ADD CONSTRAINT stock_checkpoint_months_pkey PRIMARY KEY (scope, period_end);


--
-- Name: stock_checkpoint_stale stock_checkpoint_stale_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_checkpoint_stale
    ADD CONSTRAINT stock_checkpoint_stale_pkey PRIMARY KEY (scope, period_end, product_id);


--
-- Name: stock_checkpoints stock_checkpoints_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_checkpoints
    ADD CONSTRAINT stock_checkpoints_pkey PRIMARY KEY (scope, period_end, product_id, warehouse_id, lot);


--
-- Name: stock_cost_marks stock_cost_marks_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_cost_marks
    ADD CONSTRAINT stock_cost_marks_pkey PRIMARY KEY (product_id, warehouse_id, lot, doc_date, ref_id, reversal, inbound, created_at, movement_id);


--
-- Name: stock_disposal_items stock_disposal_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_disposal_items
    ADD CONSTRAINT stock_disposal_items_pkey PRIMARY KEY (id);


--
-- Name: stock_disposals stock_disposals_disposal_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_disposals
    ADD CONSTRAINT stock_disposals_disposal_no_key UNIQUE (disposal_no);


--
-- Name: stock_disposals stock_disposals_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_disposals
    ADD CONSTRAINT stock_disposals_pkey PRIMARY KEY (id);


--
-- Name: stock_transfer_items stock_transfer_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_transfer_items
    ADD CONSTRAINT stock_transfer_items_pkey PRIMARY KEY (id);


--
-- Name: stock_transfers stock_transfers_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_pkey PRIMARY KEY (id);


--
-- Name: stock_transfers stock_transfers_transfer_no_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_transfer_no_key UNIQUE (transfer_no);


--
-- Name: supplier_groups supplier_groups_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.supplier_groups
    ADD CONSTRAINT supplier_groups_pkey PRIMARY KEY (id);


--
-- Name: suppliers suppliers_code_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.suppliers
    ADD CONSTRAINT suppliers_code_key UNIQUE (code);


--
-- Name: suppliers suppliers_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.suppliers
    ADD CONSTRAINT suppliers_pkey PRIMARY KEY (id);


--
-- Name: units_must_round units_must_round_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.units_must_round
    ADD CONSTRAINT units_must_round_pkey PRIMARY KEY (id);


--
-- Name: units_must_round units_must_round_unit_name_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.units_must_round
    ADD CONSTRAINT units_must_round_unit_name_key UNIQUE (unit_name);


--
-- Name: units units_name_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.units
    ADD CONSTRAINT units_name_key UNIQUE (name);


--
-- Name: units units_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.units
    ADD CONSTRAINT units_pkey PRIMARY KEY (id);


--
-- Name: warehouses warehouses_code_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.warehouses
    ADD CONSTRAINT warehouses_code_key UNIQUE (code);


--
-- Name: warehouses warehouses_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.warehouses
    ADD CONSTRAINT warehouses_pkey PRIMARY KEY (id);


--
-- Name: idx_attachments_entity; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_attachments_entity ON public.attachments USING btree (entity_type, entity_id);


--
-- Name: idx_audit_logs_at; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_audit_logs_at ON public.audit_logs USING btree (at DESC);


--
-- Name: idx_audit_logs_entity; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_audit_logs_entity ON public.audit_logs USING btree (entity_type, at DESC);


--
-- Name: idx_audit_logs_user; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_audit_logs_user ON public.audit_logs USING btree (user_id, at DESC);


--
-- Name: idx_customers_code; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_customers_code ON public.customers USING btree (code);


--
-- Name: idx_customers_group; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_customers_group ON public.customers USING btree (customer_group_id);


--
-- Name: idx_debt_nettings_customer; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_debt_nettings_customer ON public.debt_nettings USING btree (customer_id) WHERE (customer_id IS NOT NULL);


--
-- Name: idx_debt_nettings_supplier; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_debt_nettings_supplier ON public.debt_nettings USING btree (supplier_id) WHERE (supplier_id IS NOT NULL);


--
-- Name: idx_deposit_items_deposit; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_deposit_items_deposit ON public.deposit_items USING btree (deposit_id);


--
-- Name: idx_group_commission_rates_grp; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_group_commission_rates_grp ON public.group_commission_rates USING btree (product_group_id, valid_from);


--
-- Name: idx_inventory_movements_costing_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_inventory_movements_costing_order ON public.inventory_movements USING btree (product_id, warehouse_id, COALESCE(lot_serial, ''::text), doc_date, COALESCE(ref_id, ''::text), (
CASE
    WHEN (COALESCE(ref_type, ''::text) ~~ like_escape('%\_reverse'::text, '\'::text)) THEN 1
    ELSE 0
END), (
CASE
    WHEN (movement_type = 'in'::text) THEN 1
    ELSE 0
END), created_at, id) INCLUDE (quantity, unit_cost, movement_type, ref_type, ref_id, lot_serial);


--
-- Name: idx_inventory_movements_doc_date; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_inventory_movements_doc_date ON public.inventory_movements USING btree (doc_date);


--
-- Name: idx_inventory_movements_ref; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_inventory_movements_ref ON public.inventory_movements USING btree (ref_type, ref_id);


--
-- Name: idx_inventory_movements_stock_key; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_inventory_movements_stock_key ON public.inventory_movements USING btree (product_id, warehouse_id, lot_serial, created_at);


--
-- Name: idx_inventory_movements_warehouse_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_inventory_movements_warehouse_order ON public.inventory_movements USING btree (warehouse_id, product_id, COALESCE(lot_serial, ''::text), doc_date, (
CASE
    WHEN (movement_type = 'in'::text) THEN 0
    ELSE 1
END), created_at, id) INCLUDE (quantity, unit_cost, movement_type, lot_serial);


--
-- Name: idx_inventory_unique; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX idx_inventory_unique ON public.inventory USING btree (product_id, warehouse_id, COALESCE(lot_serial, ''::text));


--
-- Name: idx_kpi_tiers_emp; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_kpi_tiers_emp ON public.kpi_tiers USING btree (employee_id, valid_from);


--
-- Name: idx_local_users_code; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX idx_local_users_code ON public.local_users USING btree (code) WHERE (code IS NOT NULL);


--
-- Name: idx_netting_allocations_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_netting_allocations_order ON public.netting_allocations USING btree (order_id);


--
-- Name: idx_opening_stocks_unique; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX idx_opening_stocks_unique ON public.opening_stocks USING btree (product_id, warehouse_id, COALESCE(lot_serial, ''::text));


--
-- Name: idx_payment_allocations_line; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_payment_allocations_line ON public.payment_allocations USING btree (line_id);


--
-- Name: idx_payment_allocations_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_payment_allocations_order ON public.payment_allocations USING btree (purchase_order_id);


--
-- Name: idx_payment_allocations_payment; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_payment_allocations_payment ON public.payment_allocations USING btree (payment_id);


--
-- Name: idx_payment_lines_voucher; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_payment_lines_voucher ON public.payment_lines USING btree (voucher_id, line_no);


--
-- Name: idx_payments_entity; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_payments_entity ON public.payments USING btree (entity_id);


--
-- Name: idx_payments_purchase_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_payments_purchase_order ON public.payments USING btree (purchase_order_id);


--
-- Name: idx_period_inv_snapshot_period; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_period_inv_snapshot_period ON public.period_inventory_snapshot USING btree (period_year, period_month);


--
-- Name: idx_price_history_lookup; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_price_history_lookup ON public.price_history USING btree (product_id, customer_id, txn_date DESC);


--
-- Name: idx_price_history_purchase; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_price_history_purchase ON public.price_history USING btree (product_id, supplier_id, txn_date DESC);


--
-- Name: idx_product_commissions_product; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_product_commissions_product ON public.product_commissions USING btree (product_id, valid_from);


--
-- Name: idx_purchase_order_items_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_purchase_order_items_order ON public.purchase_order_items USING btree (purchase_order_id);


--
-- Name: idx_purchase_orders_open_by_date; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_purchase_orders_open_by_date ON public.purchase_orders USING btree (order_date, created_at) WHERE (remaining > (0.01)::double precision);


--
-- Name: idx_purchase_orders_supplier; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_purchase_orders_supplier ON public.purchase_orders USING btree (supplier_id, order_date);


--
-- Name: idx_purchase_return_items_return; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_purchase_return_items_return ON public.purchase_return_items USING btree (purchase_return_id);


--
-- Name: idx_purchase_returns_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_purchase_returns_order ON public.purchase_returns USING btree (purchase_order_id);


--
-- Name: idx_purchase_returns_orderless_supplier; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_purchase_returns_orderless_supplier ON public.purchase_returns USING btree (supplier_id) WHERE (purchase_order_id IS NULL);


--
-- Name: idx_quotation_items_quotation; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_quotation_items_quotation ON public.quotation_items USING btree (quotation_id);


--
-- Name: idx_receipt_allocations_line; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_receipt_allocations_line ON public.receipt_allocations USING btree (line_id);


--
-- Name: idx_receipt_allocations_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_receipt_allocations_order ON public.receipt_allocations USING btree (sale_order_id);


--
-- Name: idx_receipt_allocations_receipt; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_receipt_allocations_receipt ON public.receipt_allocations USING btree (receipt_id);


--
-- Name: idx_receipt_lines_voucher; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_receipt_lines_voucher ON public.receipt_lines USING btree (voucher_id, line_no);


--
-- Name: idx_receipts_entity; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_receipts_entity ON public.receipts USING btree (entity_id);


--
-- Name: idx_receipts_sale_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_receipts_sale_order ON public.receipts USING btree (sale_order_id);


--
-- Name: idx_sale_commissions_emp; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_commissions_emp ON public.sale_commissions USING btree (employee_id);


--
-- Name: idx_sale_deposit_apps_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_deposit_apps_order ON public.sale_deposit_apps USING btree (sale_order_id);


--
-- Name: idx_sale_order_items_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_order_items_order ON public.sale_order_items USING btree (sale_order_id);


--
-- Name: idx_sale_orders_customer; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_orders_customer ON public.sale_orders USING btree (customer_id, order_date);


--
-- Name: idx_sale_orders_open_by_date; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_orders_open_by_date ON public.sale_orders USING btree (order_date, created_at) WHERE (remaining > (0.01)::double precision);


--
-- Name: idx_sale_orders_order_date; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_orders_order_date ON public.sale_orders USING btree (order_date);


--
-- Name: idx_sale_return_items_return; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_return_items_return ON public.sale_return_items USING btree (sale_return_id);


--
-- Name: idx_sale_returns_order; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_returns_order ON public.sale_returns USING btree (sale_order_id);


--
-- Name: idx_sale_returns_orderless_customer; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_sale_returns_orderless_customer ON public.sale_returns USING btree (customer_id) WHERE (sale_order_id IS NULL);


--
-- Name: idx_soi_deposit_item; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_soi_deposit_item ON public.sale_order_items USING btree (deposit_item_id) WHERE (deposit_item_id IS NOT NULL);


--
-- Name: idx_stock_adjustment_items_adjust; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_stock_adjustment_items_adjust ON public.stock_adjustment_items USING btree (adjust_id);


--
-- Name: idx_stock_checkpoint_months_end; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_stock_checkpoint_months_end ON public.stock_checkpoint_months USING btree (period_end);


--
-- Name: idx_stock_checkpoints_product; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_stock_checkpoints_product ON public.stock_checkpoints USING btree (product_id, period_end);


--
-- Name: idx_stock_disposal_items_disposal; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_stock_disposal_items_disposal ON public.stock_disposal_items USING btree (disposal_id);


--
-- Name: idx_stock_transfer_items_transfer; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_stock_transfer_items_transfer ON public.stock_transfer_items USING btree (transfer_id);


--
-- Name: idx_unlock_pending; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_unlock_pending ON public.daily_unlock_requests USING btree (status, requested_by);


--
-- Name: idx_unlock_voucher; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX idx_unlock_voucher ON public.daily_unlock_requests USING btree (voucher_type, voucher_id, status);


--
-- Name: ux_customer_groups_code; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX ux_customer_groups_code ON public.customer_groups USING btree (lower(code));


--
-- Name: ux_product_groups_code; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX ux_product_groups_code ON public.product_groups USING btree (lower(code));


--
-- Name: ux_supplier_groups_code; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX ux_supplier_groups_code ON public.supplier_groups USING btree (lower(code));


--
-- Name: consignment_outs trg_consignment_outs_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_consignment_outs_movement_date AFTER INSERT OR DELETE OR UPDATE OF consign_date, id ON public.consignment_outs FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('consign_date', 'consignment');

ALTER TABLE public.consignment_outs ENABLE ALWAYS TRIGGER trg_consignment_outs_movement_date;


--
-- Name: consignment_returns trg_consignment_returns_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_consignment_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON public.consignment_returns FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('return_date', 'consignment_return');

ALTER TABLE public.consignment_returns ENABLE ALWAYS TRIGGER trg_consignment_returns_movement_date;


--
-- Name: debt_nettings trg_debt_nettings_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_debt_nettings_counter_checks AFTER INSERT OR UPDATE OF netting_no ON public.debt_nettings FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('netting_no');

ALTER TABLE public.debt_nettings ENABLE ALWAYS TRIGGER trg_debt_nettings_counter_checks;


--
-- Name: deposits trg_deposits_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_deposits_counter_checks AFTER INSERT OR UPDATE OF deposit_no ON public.deposits FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('deposit_no');

ALTER TABLE public.deposits ENABLE ALWAYS TRIGGER trg_deposits_counter_checks;


--
-- Name: doc_counters trg_doc_counters_checks_deleted; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_doc_counters_checks_deleted AFTER DELETE ON public.doc_counters FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_counter();

ALTER TABLE public.doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_deleted;


--
-- Name: doc_counters trg_doc_counters_checks_lowered; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_doc_counters_checks_lowered AFTER UPDATE ON public.doc_counters FOR EACH ROW WHEN (((new.n < old.n) OR (new.scope IS DISTINCT FROM old.scope))) EXECUTE FUNCTION public.mv_doc_counter_checks_counter();

ALTER TABLE public.doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_lowered;


--
-- Name: doc_counters trg_doc_counters_checks_truncated; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_doc_counters_checks_truncated AFTER TRUNCATE ON public.doc_counters FOR EACH STATEMENT EXECUTE FUNCTION public.mv_doc_counter_checks_clear();

ALTER TABLE public.doc_counters ENABLE ALWAYS TRIGGER trg_doc_counters_checks_truncated;


--
-- Name: internal_transfers trg_internal_transfers_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_internal_transfers_counter_checks AFTER INSERT OR UPDATE OF transfer_no ON public.internal_transfers FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('transfer_no');

ALTER TABLE public.internal_transfers ENABLE ALWAYS TRIGGER trg_internal_transfers_counter_checks;


--
-- Name: inventory_movements trg_movement_doc_date_insert; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movement_doc_date_insert BEFORE INSERT ON public.inventory_movements FOR EACH ROW WHEN ((new.doc_date IS NULL)) EXECUTE FUNCTION public.mv_movement_doc_date_fill();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movement_doc_date_insert;


--
-- Name: inventory_movements trg_movement_doc_date_relink; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movement_doc_date_relink BEFORE UPDATE OF ref_type, ref_id, created_at ON public.inventory_movements FOR EACH ROW WHEN (((old.ref_type IS DISTINCT FROM new.ref_type) OR (old.ref_id IS DISTINCT FROM new.ref_id) OR (old.created_at IS DISTINCT FROM new.created_at))) EXECUTE FUNCTION public.mv_movement_doc_date_fill();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movement_doc_date_relink;


--
-- Name: inventory_movements trg_movements_checkpoints_delete; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movements_checkpoints_delete AFTER DELETE ON public.inventory_movements REFERENCING OLD TABLE AS mv_old_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_movements();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_delete;


--
-- Name: inventory_movements trg_movements_checkpoints_insert; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movements_checkpoints_insert AFTER INSERT ON public.inventory_movements REFERENCING NEW TABLE AS mv_new_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_movements();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_insert;


--
-- Name: inventory_movements trg_movements_checkpoints_update; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movements_checkpoints_update AFTER UPDATE ON public.inventory_movements REFERENCING OLD TABLE AS mv_old_movements NEW TABLE AS mv_new_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_movements();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_checkpoints_update;


--
-- Name: inventory_movements trg_movements_cost_marks_delete; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movements_cost_marks_delete AFTER DELETE ON public.inventory_movements REFERENCING OLD TABLE AS mv_old_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_delete;


--
-- Name: inventory_movements trg_movements_cost_marks_insert; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movements_cost_marks_insert AFTER INSERT ON public.inventory_movements REFERENCING NEW TABLE AS mv_new_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_insert;


--
-- Name: inventory_movements trg_movements_cost_marks_truncate; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movements_cost_marks_truncate AFTER TRUNCATE ON public.inventory_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget_all();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_truncate;


--
-- Name: inventory_movements trg_movements_cost_marks_update; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_movements_cost_marks_update AFTER UPDATE ON public.inventory_movements REFERENCING OLD TABLE AS mv_old_movements NEW TABLE AS mv_new_movements FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget();

ALTER TABLE public.inventory_movements ENABLE ALWAYS TRIGGER trg_movements_cost_marks_update;


--
-- Name: payment_allocations trg_payment_allocations_line; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_payment_allocations_line BEFORE INSERT ON public.payment_allocations FOR EACH ROW EXECUTE FUNCTION public.mv_payment_allocations_line();


--
-- Name: payments trg_payment_lines_mirror; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_payment_lines_mirror AFTER INSERT OR UPDATE ON public.payments FOR EACH ROW EXECUTE FUNCTION public.mv_payment_lines_mirror();


--
-- Name: payments trg_payments_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_payments_counter_checks AFTER INSERT OR UPDATE OF payment_no ON public.payments FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('payment_no');

ALTER TABLE public.payments ENABLE ALWAYS TRIGGER trg_payments_counter_checks;


--
-- Name: period_locks trg_period_locks_checkpoints_delete; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_period_locks_checkpoints_delete AFTER DELETE ON public.period_locks REFERENCING OLD TABLE AS mv_old_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_delete;


--
-- Name: period_locks trg_period_locks_checkpoints_insert; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_period_locks_checkpoints_insert AFTER INSERT ON public.period_locks REFERENCING NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_insert;


--
-- Name: period_locks trg_period_locks_checkpoints_update; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_period_locks_checkpoints_update AFTER UPDATE ON public.period_locks REFERENCING OLD TABLE AS mv_old_months NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_locks ENABLE ALWAYS TRIGGER trg_period_locks_checkpoints_update;


--
-- Name: period_locks trg_period_locks_cost_marks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_period_locks_cost_marks AFTER INSERT OR DELETE OR UPDATE OR TRUNCATE ON public.period_locks FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget_all();

ALTER TABLE public.period_locks ENABLE ALWAYS TRIGGER trg_period_locks_cost_marks;


--
-- Name: period_inventory_snapshot trg_period_snapshot_checkpoints_delete; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_period_snapshot_checkpoints_delete AFTER DELETE ON public.period_inventory_snapshot REFERENCING OLD TABLE AS mv_old_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_delete;


--
-- Name: period_inventory_snapshot trg_period_snapshot_checkpoints_insert; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_period_snapshot_checkpoints_insert AFTER INSERT ON public.period_inventory_snapshot REFERENCING NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_insert;


--
-- Name: period_inventory_snapshot trg_period_snapshot_checkpoints_update; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_period_snapshot_checkpoints_update AFTER UPDATE ON public.period_inventory_snapshot REFERENCING OLD TABLE AS mv_old_months NEW TABLE AS mv_new_months FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_checkpoints_forget_months();

ALTER TABLE public.period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_checkpoints_update;


--
-- Name: period_inventory_snapshot trg_period_snapshot_cost_marks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_period_snapshot_cost_marks AFTER INSERT OR DELETE OR UPDATE OR TRUNCATE ON public.period_inventory_snapshot FOR EACH STATEMENT EXECUTE FUNCTION public.mv_stock_cost_marks_forget_all();

ALTER TABLE public.period_inventory_snapshot ENABLE ALWAYS TRIGGER trg_period_snapshot_cost_marks;


--
-- Name: purchase_orders trg_purchase_orders_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_purchase_orders_counter_checks AFTER INSERT OR UPDATE OF order_no ON public.purchase_orders FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('order_no');

ALTER TABLE public.purchase_orders ENABLE ALWAYS TRIGGER trg_purchase_orders_counter_checks;


--
-- Name: purchase_orders trg_purchase_orders_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_purchase_orders_movement_date AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON public.purchase_orders FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('order_date', 'purchase');

ALTER TABLE public.purchase_orders ENABLE ALWAYS TRIGGER trg_purchase_orders_movement_date;


--
-- Name: purchase_returns trg_purchase_returns_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_purchase_returns_counter_checks AFTER INSERT OR UPDATE OF return_no ON public.purchase_returns FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('return_no');

ALTER TABLE public.purchase_returns ENABLE ALWAYS TRIGGER trg_purchase_returns_counter_checks;


--
-- Name: purchase_returns trg_purchase_returns_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_purchase_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON public.purchase_returns FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('return_date', 'purchase_return');

ALTER TABLE public.purchase_returns ENABLE ALWAYS TRIGGER trg_purchase_returns_movement_date;


--
-- Name: quotations trg_quotations_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_quotations_counter_checks AFTER INSERT OR UPDATE OF quote_no ON public.quotations FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('quote_no');

ALTER TABLE public.quotations ENABLE ALWAYS TRIGGER trg_quotations_counter_checks;


--
-- Name: receipt_allocations trg_receipt_allocations_line; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_receipt_allocations_line BEFORE INSERT ON public.receipt_allocations FOR EACH ROW EXECUTE FUNCTION public.mv_receipt_allocations_line();


--
-- Name: receipts trg_receipt_lines_mirror; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_receipt_lines_mirror AFTER INSERT OR UPDATE ON public.receipts FOR EACH ROW EXECUTE FUNCTION public.mv_receipt_lines_mirror();


--
-- Name: receipts trg_receipts_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_receipts_counter_checks AFTER INSERT OR UPDATE OF receipt_no ON public.receipts FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('receipt_no');

ALTER TABLE public.receipts ENABLE ALWAYS TRIGGER trg_receipts_counter_checks;


--
-- Name: sale_orders trg_sale_orders_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_sale_orders_counter_checks AFTER INSERT OR UPDATE OF order_no ON public.sale_orders FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('order_no');

ALTER TABLE public.sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_counter_checks;


--
-- Name: sale_orders trg_sale_orders_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_sale_orders_movement_date AFTER INSERT OR DELETE OR UPDATE OF order_date, id ON public.sale_orders FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('order_date', 'sale');

ALTER TABLE public.sale_orders ENABLE ALWAYS TRIGGER trg_sale_orders_movement_date;


--
-- Name: sale_returns trg_sale_returns_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_sale_returns_counter_checks AFTER INSERT OR UPDATE OF return_no ON public.sale_returns FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('return_no');

ALTER TABLE public.sale_returns ENABLE ALWAYS TRIGGER trg_sale_returns_counter_checks;


--
-- Name: sale_returns trg_sale_returns_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_sale_returns_movement_date AFTER INSERT OR DELETE OR UPDATE OF return_date, id ON public.sale_returns FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('return_date', 'sale_return');

ALTER TABLE public.sale_returns ENABLE ALWAYS TRIGGER trg_sale_returns_movement_date;


--
-- Name: stock_adjustments trg_stock_adjustments_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_stock_adjustments_counter_checks AFTER INSERT OR UPDATE OF adjust_no ON public.stock_adjustments FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('adjust_no');

ALTER TABLE public.stock_adjustments ENABLE ALWAYS TRIGGER trg_stock_adjustments_counter_checks;


--
-- Name: stock_adjustments trg_stock_adjustments_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_stock_adjustments_movement_date AFTER INSERT OR DELETE OR UPDATE OF adjust_date, id ON public.stock_adjustments FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('adjust_date', 'adjustment', 'adjustment_reverse');

ALTER TABLE public.stock_adjustments ENABLE ALWAYS TRIGGER trg_stock_adjustments_movement_date;


--
-- Name: stock_disposals trg_stock_disposals_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_stock_disposals_counter_checks AFTER INSERT OR UPDATE OF disposal_no ON public.stock_disposals FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('disposal_no');

ALTER TABLE public.stock_disposals ENABLE ALWAYS TRIGGER trg_stock_disposals_counter_checks;


--
-- Name: stock_disposals trg_stock_disposals_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_stock_disposals_movement_date AFTER INSERT OR DELETE OR UPDATE OF disposal_date, id ON public.stock_disposals FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('disposal_date', 'disposal', 'disposal_reverse');

ALTER TABLE public.stock_disposals ENABLE ALWAYS TRIGGER trg_stock_disposals_movement_date;


--
-- Name: stock_transfers trg_stock_transfers_counter_checks; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_stock_transfers_counter_checks AFTER INSERT OR UPDATE OF transfer_no ON public.stock_transfers FOR EACH ROW EXECUTE FUNCTION public.mv_doc_counter_checks_number('transfer_no');

ALTER TABLE public.stock_transfers ENABLE ALWAYS TRIGGER trg_stock_transfers_counter_checks;


--
-- Name: stock_transfers trg_stock_transfers_movement_date; Type: TRIGGER; Schema: public; Owner: -
--

CREATE TRIGGER trg_stock_transfers_movement_date AFTER INSERT OR DELETE OR UPDATE OF transfer_date, id ON public.stock_transfers FOR EACH ROW EXECUTE FUNCTION public.mv_document_date_follow('transfer_date', 'transfer');

ALTER TABLE public.stock_transfers ENABLE ALWAYS TRIGGER trg_stock_transfers_movement_date;


--
-- Name: consignment_out_items consignment_out_items_consign_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_out_items
    ADD CONSTRAINT consignment_out_items_consign_id_fkey FOREIGN KEY (consign_id) REFERENCES public.consignment_outs(id) ON DELETE CASCADE;


--
-- Name: consignment_out_items consignment_out_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_out_items
    ADD CONSTRAINT consignment_out_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: consignment_outs consignment_outs_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: consignment_outs consignment_outs_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: consignment_outs consignment_outs_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_outs
    ADD CONSTRAINT consignment_outs_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: consignment_return_items consignment_return_items_consign_item_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_return_items
    ADD CONSTRAINT consignment_return_items_consign_item_id_fkey FOREIGN KEY (consign_item_id) REFERENCES public.consignment_out_items(id);


--
-- Name: consignment_return_items consignment_return_items_consign_return_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_return_items
    ADD CONSTRAINT consignment_return_items_consign_return_id_fkey FOREIGN KEY (consign_return_id) REFERENCES public.consignment_returns(id) ON DELETE CASCADE;


--
-- Name: consignment_returns consignment_returns_consign_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_consign_id_fkey FOREIGN KEY (consign_id) REFERENCES public.consignment_outs(id);


--
-- Name: consignment_returns consignment_returns_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: consignment_returns consignment_returns_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_returns
    ADD CONSTRAINT consignment_returns_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: consignment_sale_items consignment_sale_items_consign_item_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sale_items
    ADD CONSTRAINT consignment_sale_items_consign_item_id_fkey FOREIGN KEY (consign_item_id) REFERENCES public.consignment_out_items(id);


--
-- Name: consignment_sale_items consignment_sale_items_consign_sale_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sale_items
    ADD CONSTRAINT consignment_sale_items_consign_sale_id_fkey FOREIGN KEY (consign_sale_id) REFERENCES public.consignment_sales(id) ON DELETE CASCADE;


--
-- Name: consignment_sales consignment_sales_consign_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_consign_id_fkey FOREIGN KEY (consign_id) REFERENCES public.consignment_outs(id);


--
-- Name: consignment_sales consignment_sales_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: consignment_sales consignment_sales_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: consignment_sales consignment_sales_generated_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.consignment_sales
    ADD CONSTRAINT consignment_sales_generated_sale_order_id_fkey FOREIGN KEY (generated_sale_order_id) REFERENCES public.sale_orders(id);


--
-- Name: customers customers_customer_group_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_customer_group_id_fkey FOREIGN KEY (customer_group_id) REFERENCES public.customer_groups(id);


--
-- Name: customers customers_sales_employee_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_sales_employee_id_fkey FOREIGN KEY (sales_employee_id) REFERENCES public.local_users(id);


--
-- Name: daily_unlock_requests daily_unlock_requests_approved_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.daily_unlock_requests
    ADD CONSTRAINT daily_unlock_requests_approved_by_fkey FOREIGN KEY (approved_by) REFERENCES public.local_users(id);


--
-- Name: daily_unlock_requests daily_unlock_requests_requested_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.daily_unlock_requests
    ADD CONSTRAINT daily_unlock_requests_requested_by_fkey FOREIGN KEY (requested_by) REFERENCES public.local_users(id);


--
-- Name: debt_nettings debt_nettings_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.debt_nettings
    ADD CONSTRAINT debt_nettings_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: deposit_items deposit_items_deposit_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deposit_items
    ADD CONSTRAINT deposit_items_deposit_id_fkey FOREIGN KEY (deposit_id) REFERENCES public.deposits(id) ON DELETE CASCADE;


--
-- Name: deposit_items deposit_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deposit_items
    ADD CONSTRAINT deposit_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: deposits deposits_account_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deposits
    ADD CONSTRAINT deposits_account_id_fkey FOREIGN KEY (account_id) REFERENCES public.accounts(id);


--
-- Name: deposits deposits_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.deposits
    ADD CONSTRAINT deposits_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: group_commission_rates group_commission_rates_product_group_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.group_commission_rates
    ADD CONSTRAINT group_commission_rates_product_group_id_fkey FOREIGN KEY (product_group_id) REFERENCES public.product_groups(id) ON DELETE CASCADE;


--
-- Name: internal_transfers internal_transfers_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: internal_transfers internal_transfers_from_account_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_from_account_id_fkey FOREIGN KEY (from_account_id) REFERENCES public.accounts(id);


--
-- Name: internal_transfers internal_transfers_to_account_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.internal_transfers
    ADD CONSTRAINT internal_transfers_to_account_id_fkey FOREIGN KEY (to_account_id) REFERENCES public.accounts(id);


--
-- Name: inventory_movements inventory_movements_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.inventory_movements
    ADD CONSTRAINT inventory_movements_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: inventory_movements inventory_movements_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.inventory_movements
    ADD CONSTRAINT inventory_movements_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: inventory inventory_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.inventory
    ADD CONSTRAINT inventory_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: inventory inventory_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.inventory
    ADD CONSTRAINT inventory_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: kpi_tiers kpi_tiers_employee_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.kpi_tiers
    ADD CONSTRAINT kpi_tiers_employee_id_fkey FOREIGN KEY (employee_id) REFERENCES public.local_users(id) ON DELETE CASCADE;


--
-- Name: local_sessions local_sessions_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.local_sessions
    ADD CONSTRAINT local_sessions_user_id_fkey FOREIGN KEY (user_id) REFERENCES public.local_users(id);


--
-- Name: netting_allocations netting_allocations_netting_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.netting_allocations
    ADD CONSTRAINT netting_allocations_netting_id_fkey FOREIGN KEY (netting_id) REFERENCES public.debt_nettings(id) ON DELETE CASCADE;


--
-- Name: opening_stocks opening_stocks_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.opening_stocks
    ADD CONSTRAINT opening_stocks_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: opening_stocks opening_stocks_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.opening_stocks
    ADD CONSTRAINT opening_stocks_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: payment_allocations payment_allocations_payment_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payment_allocations
    ADD CONSTRAINT payment_allocations_payment_id_fkey FOREIGN KEY (payment_id) REFERENCES public.payments(id) ON DELETE CASCADE;


--
-- Name: payment_allocations payment_allocations_purchase_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payment_allocations
    ADD CONSTRAINT payment_allocations_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id);


--
-- Name: payment_lines payment_lines_expense_code_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payment_lines
    ADD CONSTRAINT payment_lines_expense_code_id_fkey FOREIGN KEY (expense_code_id) REFERENCES public.expense_codes(id);


--
-- Name: payment_lines payment_lines_purchase_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payment_lines
    ADD CONSTRAINT payment_lines_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id) ON DELETE SET NULL;


--
-- Name: payment_lines payment_lines_voucher_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payment_lines
    ADD CONSTRAINT payment_lines_voucher_id_fkey FOREIGN KEY (voucher_id) REFERENCES public.payments(id) ON DELETE CASCADE;


--
-- Name: payments payments_account_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_account_id_fkey FOREIGN KEY (account_id) REFERENCES public.accounts(id);


--
-- Name: payments payments_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: payments payments_expense_code_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_expense_code_id_fkey FOREIGN KEY (expense_code_id) REFERENCES public.expense_codes(id);


--
-- Name: payments payments_purchase_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.payments
    ADD CONSTRAINT payments_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id);


--
-- Name: period_locks period_locks_locked_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.period_locks
    ADD CONSTRAINT period_locks_locked_by_fkey FOREIGN KEY (locked_by) REFERENCES public.local_users(id);


--
-- Name: price_history price_history_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: price_history price_history_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: price_history price_history_purchase_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id);


--
-- Name: price_history price_history_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id);


--
-- Name: price_history price_history_supplier_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.price_history
    ADD CONSTRAINT price_history_supplier_id_fkey FOREIGN KEY (supplier_id) REFERENCES public.suppliers(id);


--
-- Name: product_commissions product_commissions_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.product_commissions
    ADD CONSTRAINT product_commissions_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id) ON DELETE CASCADE;


--
-- Name: product_units product_units_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.product_units
    ADD CONSTRAINT product_units_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id) ON DELETE CASCADE;


--
-- Name: products products_product_group_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.products
    ADD CONSTRAINT products_product_group_id_fkey FOREIGN KEY (product_group_id) REFERENCES public.product_groups(id);


--
-- Name: purchase_order_items purchase_order_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_order_items
    ADD CONSTRAINT purchase_order_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: purchase_order_items purchase_order_items_purchase_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_order_items
    ADD CONSTRAINT purchase_order_items_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id) ON DELETE CASCADE;


--
-- Name: purchase_orders purchase_orders_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: purchase_orders purchase_orders_supplier_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_supplier_id_fkey FOREIGN KEY (supplier_id) REFERENCES public.suppliers(id);


--
-- Name: purchase_orders purchase_orders_updated_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_updated_by_fkey FOREIGN KEY (updated_by) REFERENCES public.local_users(id);


--
-- Name: purchase_orders purchase_orders_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_orders
    ADD CONSTRAINT purchase_orders_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: purchase_return_items purchase_return_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_return_items
    ADD CONSTRAINT purchase_return_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: purchase_return_items purchase_return_items_purchase_return_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_return_items
    ADD CONSTRAINT purchase_return_items_purchase_return_id_fkey FOREIGN KEY (purchase_return_id) REFERENCES public.purchase_returns(id) ON DELETE CASCADE;


--
-- Name: purchase_returns purchase_returns_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: purchase_returns purchase_returns_purchase_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_purchase_order_id_fkey FOREIGN KEY (purchase_order_id) REFERENCES public.purchase_orders(id);


--
-- Name: purchase_returns purchase_returns_supplier_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_supplier_id_fkey FOREIGN KEY (supplier_id) REFERENCES public.suppliers(id);


--
-- Name: purchase_returns purchase_returns_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.purchase_returns
    ADD CONSTRAINT purchase_returns_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: quotation_items quotation_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotation_items
    ADD CONSTRAINT quotation_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: quotation_items quotation_items_quotation_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotation_items
    ADD CONSTRAINT quotation_items_quotation_id_fkey FOREIGN KEY (quotation_id) REFERENCES public.quotations(id) ON DELETE CASCADE;


--
-- Name: quotations quotations_converted_sale_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_converted_sale_id_fkey FOREIGN KEY (converted_sale_id) REFERENCES public.sale_orders(id);


--
-- Name: quotations quotations_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: quotations quotations_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: quotations quotations_employee_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_employee_id_fkey FOREIGN KEY (employee_id) REFERENCES public.local_users(id);


--
-- Name: quotations quotations_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.quotations
    ADD CONSTRAINT quotations_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: receipt_allocations receipt_allocations_receipt_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipt_allocations
    ADD CONSTRAINT receipt_allocations_receipt_id_fkey FOREIGN KEY (receipt_id) REFERENCES public.receipts(id) ON DELETE CASCADE;


--
-- Name: receipt_allocations receipt_allocations_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipt_allocations
    ADD CONSTRAINT receipt_allocations_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id);


--
-- Name: receipt_lines receipt_lines_expense_code_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipt_lines
    ADD CONSTRAINT receipt_lines_expense_code_id_fkey FOREIGN KEY (expense_code_id) REFERENCES public.expense_codes(id);


--
-- Name: receipt_lines receipt_lines_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipt_lines
    ADD CONSTRAINT receipt_lines_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE SET NULL;


--
-- Name: receipt_lines receipt_lines_voucher_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipt_lines
    ADD CONSTRAINT receipt_lines_voucher_id_fkey FOREIGN KEY (voucher_id) REFERENCES public.receipts(id) ON DELETE CASCADE;


--
-- Name: receipts receipts_account_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_account_id_fkey FOREIGN KEY (account_id) REFERENCES public.accounts(id);


--
-- Name: receipts receipts_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: receipts receipts_expense_code_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_expense_code_id_fkey FOREIGN KEY (expense_code_id) REFERENCES public.expense_codes(id);


--
-- Name: receipts receipts_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.receipts
    ADD CONSTRAINT receipts_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id);


--
-- Name: sale_commissions sale_commissions_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_commissions
    ADD CONSTRAINT sale_commissions_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE CASCADE;


--
-- Name: sale_deposit_apps sale_deposit_apps_deposit_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_deposit_apps
    ADD CONSTRAINT sale_deposit_apps_deposit_id_fkey FOREIGN KEY (deposit_id) REFERENCES public.deposits(id);


--
-- Name: sale_deposit_apps sale_deposit_apps_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_deposit_apps
    ADD CONSTRAINT sale_deposit_apps_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE CASCADE;


--
-- Name: sale_order_fees sale_order_fees_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_order_fees
    ADD CONSTRAINT sale_order_fees_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE CASCADE;


--
-- Name: sale_order_items sale_order_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_order_items
    ADD CONSTRAINT sale_order_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: sale_order_items sale_order_items_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_order_items
    ADD CONSTRAINT sale_order_items_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id) ON DELETE CASCADE;


--
-- Name: sale_orders sale_orders_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: sale_orders sale_orders_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: sale_orders sale_orders_deposit_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_deposit_id_fkey FOREIGN KEY (deposit_id) REFERENCES public.deposits(id);


--
-- Name: sale_orders sale_orders_employee_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_employee_id_fkey FOREIGN KEY (employee_id) REFERENCES public.local_users(id);


--
-- Name: sale_orders sale_orders_updated_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_updated_by_fkey FOREIGN KEY (updated_by) REFERENCES public.local_users(id);


--
-- Name: sale_orders sale_orders_warehouse_confirmed_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_warehouse_confirmed_by_fkey FOREIGN KEY (warehouse_confirmed_by) REFERENCES public.local_users(id);


--
-- Name: sale_orders sale_orders_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_orders
    ADD CONSTRAINT sale_orders_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: sale_return_items sale_return_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_return_items
    ADD CONSTRAINT sale_return_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: sale_return_items sale_return_items_sale_return_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_return_items
    ADD CONSTRAINT sale_return_items_sale_return_id_fkey FOREIGN KEY (sale_return_id) REFERENCES public.sale_returns(id) ON DELETE CASCADE;


--
-- Name: sale_returns sale_returns_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: sale_returns sale_returns_customer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_customer_id_fkey FOREIGN KEY (customer_id) REFERENCES public.customers(id);


--
-- Name: sale_returns sale_returns_sale_order_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_sale_order_id_fkey FOREIGN KEY (sale_order_id) REFERENCES public.sale_orders(id);


--
-- Name: sale_returns sale_returns_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_returns
    ADD CONSTRAINT sale_returns_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: stock_adjustment_items stock_adjustment_items_adjust_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_adjustment_items
    ADD CONSTRAINT stock_adjustment_items_adjust_id_fkey FOREIGN KEY (adjust_id) REFERENCES public.stock_adjustments(id) ON DELETE CASCADE;


--
-- Name: stock_adjustment_items stock_adjustment_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_adjustment_items
    ADD CONSTRAINT stock_adjustment_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: stock_adjustments stock_adjustments_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_adjustments
    ADD CONSTRAINT stock_adjustments_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: stock_adjustments stock_adjustments_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_adjustments
    ADD CONSTRAINT stock_adjustments_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: stock_checkpoint_stale stock_checkpoint_stale_scope_period_end_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_checkpoint_stale
    ADD CONSTRAINT stock_checkpoint_stale_scope_period_end_fkey FOREIGN KEY (scope, period_end) REFERENCES public.stock_checkpoint_months(scope, period_end) ON DELETE CASCADE;


--
-- Name: stock_disposal_items stock_disposal_items_disposal_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_disposal_items
    ADD CONSTRAINT stock_disposal_items_disposal_id_fkey FOREIGN KEY (disposal_id) REFERENCES public.stock_disposals(id) ON DELETE CASCADE;


--
-- Name: stock_disposal_items stock_disposal_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_disposal_items
    ADD CONSTRAINT stock_disposal_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: stock_disposals stock_disposals_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_disposals
    ADD CONSTRAINT stock_disposals_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: stock_disposals stock_disposals_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_disposals
    ADD CONSTRAINT stock_disposals_warehouse_id_fkey FOREIGN KEY (warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: stock_transfer_items stock_transfer_items_product_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_transfer_items
    ADD CONSTRAINT stock_transfer_items_product_id_fkey FOREIGN KEY (product_id) REFERENCES public.products(id);


--
-- Name: stock_transfer_items stock_transfer_items_transfer_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_transfer_items
    ADD CONSTRAINT stock_transfer_items_transfer_id_fkey FOREIGN KEY (transfer_id) REFERENCES public.stock_transfers(id) ON DELETE CASCADE;


--
-- Name: stock_transfers stock_transfers_created_by_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_created_by_fkey FOREIGN KEY (created_by) REFERENCES public.local_users(id);


--
-- Name: stock_transfers stock_transfers_from_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_from_warehouse_id_fkey FOREIGN KEY (from_warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: stock_transfers stock_transfers_to_warehouse_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stock_transfers
    ADD CONSTRAINT stock_transfers_to_warehouse_id_fkey FOREIGN KEY (to_warehouse_id) REFERENCES public.warehouses(id);


--
-- Name: suppliers suppliers_supplier_group_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.suppliers
    ADD CONSTRAINT suppliers_supplier_group_id_fkey FOREIGN KEY (supplier_group_id) REFERENCES public.supplier_groups(id);


--
-- Name: warehouses warehouses_manager_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.warehouses
    ADD CONSTRAINT warehouses_manager_id_fkey FOREIGN KEY (manager_id) REFERENCES public.local_users(id);


--
-- PostgreSQL database dump complete
--

\unrestrict pHmhqtpn8kkOjsnwSLjO6cuIkz7T555DuFRFOloBDiLOolndjLfJmtcB1RXjsE9

