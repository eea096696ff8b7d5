-- Purchase orders saved before the VAT flag existed take the system setting of
-- this moment, once; orders saved later carry the flag of their creation and
-- are never stamped again, even when the setting changes. Only the exact text
-- "true" means VAT in cost; no setting row means FALSE.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM app_config WHERE key = 'po_cost_vat_snapshot_applied') THEN
        UPDATE purchase_orders SET cost_includes_vat = COALESCE(
            (SELECT value = 'true' FROM app_config WHERE key = 'gia_von_gom_vat'), FALSE);
        INSERT INTO app_config(key, value, updated_at)
        VALUES ('po_cost_vat_snapshot_applied', 'true', EXTRACT(EPOCH FROM NOW())::BIGINT)
        ON CONFLICT (key) DO NOTHING;
    END IF;
END
$$;
