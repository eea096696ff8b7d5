-- Customer payments that were deposit refunds before refunds named their
-- deposit: no expense code, no purchase order, and tagged, worded as a refund,
-- or made after a received deposit of that customer that was refunded or lost
-- money beyond what sales used.
UPDATE payments p
SET refund_deposit_id = 'legacy'
WHERE p.payment_type = 'customer' AND p.refund_deposit_id IS NULL
  AND COALESCE(p.expense_code_id, '') = '' AND p.purchase_order_id IS NULL
  AND (COALESCE(p.description, '') ILIKE '%#HOANCOC%'
       OR TRIM(COALESCE(p.description, '')) ILIKE 'Hoàn cọc%'
       OR EXISTS (SELECT 1 FROM deposits d
                  WHERE d.entity_id = p.entity_id AND d.direction = 'received'
                    AND p.created_at >= d.created_at
                    AND (d.status = 'refunded' OR d.remaining < d.paid_amount - d.used_amount - 0.01)));
