-- Indexes on the columns that the stock, debt and document queries filter and
-- join on. Without them every stock card, on-hand check, cost replay, debt
-- balance and document load reads the whole ledger or line table. They change
-- no result, only the plan; each is created once and left alone afterwards.

-- The stock ledger: per product, warehouse and batch in date order (on-hand,
-- stock card, cost replay), and per causing document (reversing, showing or
-- re-costing one document's movements).
CREATE INDEX IF NOT EXISTS idx_inventory_movements_stock_key
    ON inventory_movements(product_id, warehouse_id, lot_serial, created_at);
CREATE INDEX IF NOT EXISTS idx_inventory_movements_ref
    ON inventory_movements(ref_type, ref_id);

-- Document lines by their document.
CREATE INDEX IF NOT EXISTS idx_sale_order_items_order ON sale_order_items(sale_order_id);
CREATE INDEX IF NOT EXISTS idx_purchase_order_items_order ON purchase_order_items(purchase_order_id);
CREATE INDEX IF NOT EXISTS idx_sale_return_items_return ON sale_return_items(sale_return_id);
CREATE INDEX IF NOT EXISTS idx_purchase_return_items_return ON purchase_return_items(purchase_return_id);
CREATE INDEX IF NOT EXISTS idx_stock_transfer_items_transfer ON stock_transfer_items(transfer_id);
CREATE INDEX IF NOT EXISTS idx_quotation_items_quotation ON quotation_items(quotation_id);
CREATE INDEX IF NOT EXISTS idx_stock_disposal_items_disposal ON stock_disposal_items(disposal_id);
CREATE INDEX IF NOT EXISTS idx_stock_adjustment_items_adjust ON stock_adjustment_items(adjust_id);
CREATE INDEX IF NOT EXISTS idx_deposit_items_deposit ON deposit_items(deposit_id);

-- Orders by partner (debt per customer or supplier, newest documents).
CREATE INDEX IF NOT EXISTS idx_sale_orders_customer ON sale_orders(customer_id, order_date);
CREATE INDEX IF NOT EXISTS idx_purchase_orders_supplier ON purchase_orders(supplier_id, order_date);

-- Vouchers by partner and by the order they settle.
CREATE INDEX IF NOT EXISTS idx_receipts_entity ON receipts(entity_id);
CREATE INDEX IF NOT EXISTS idx_receipts_sale_order ON receipts(sale_order_id);
CREATE INDEX IF NOT EXISTS idx_payments_entity ON payments(entity_id);
CREATE INDEX IF NOT EXISTS idx_payments_purchase_order ON payments(purchase_order_id);

-- Deposits by partner: every sale reads its customer's deposits, and a
-- partner's delete counts them.
CREATE INDEX IF NOT EXISTS idx_deposits_entity ON deposits(entity_id);

-- Allocations by voucher and by order (what an order has been paid, what a
-- voucher was spread over).
CREATE INDEX IF NOT EXISTS idx_receipt_allocations_receipt ON receipt_allocations(receipt_id);
CREATE INDEX IF NOT EXISTS idx_receipt_allocations_order ON receipt_allocations(sale_order_id);
CREATE INDEX IF NOT EXISTS idx_payment_allocations_payment ON payment_allocations(payment_id);
CREATE INDEX IF NOT EXISTS idx_payment_allocations_order ON payment_allocations(purchase_order_id);
CREATE INDEX IF NOT EXISTS idx_netting_allocations_order ON netting_allocations(order_id);
