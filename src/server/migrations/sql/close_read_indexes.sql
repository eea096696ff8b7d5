-- The month's orders by their date: the monthly-average close finds the
-- month's sale lines and sale movements through them, and the profit reports
-- read a window of orders. Without it every such read scans all orders, or
-- probes each of the ledger's sale lines for its order. It changes no
-- result, only the plan.
CREATE INDEX IF NOT EXISTS idx_sale_orders_order_date ON sale_orders (order_date);
