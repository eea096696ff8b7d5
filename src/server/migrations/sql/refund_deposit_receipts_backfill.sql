-- The same for money suppliers paid back on deposits we paid them.
UPDATE receipts r
SET refund_deposit_id = 'legacy'
WHERE r.receipt_type = 'supplier' AND r.refund_deposit_id IS NULL
  AND COALESCE(r.expense_code_id, '') = '' AND r.sale_order_id IS NULL
  AND (COALESCE(r.description, '') ILIKE '%#HOANCOC%'
       OR TRIM(COALESCE(r.description, '')) ILIKE 'Hoàn cọc%'
       OR EXISTS (SELECT 1 FROM deposits d
                  WHERE d.entity_id = r.entity_id AND d.direction = 'paid'
                    AND r.created_at >= d.created_at
                    AND (d.status = 'refunded' OR d.remaining < d.paid_amount - d.used_amount - 0.01)));
