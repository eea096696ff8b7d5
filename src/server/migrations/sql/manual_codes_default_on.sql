-- Databases made while master codes could not be typed by hand get the
-- setting switched on once. The marker keeps a later "off" chosen by the user
-- across restarts; on a fresh database the setting was just seeded "true" and
-- only the marker is written.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM app_config WHERE key = 'manual_codes_default_on_applied') THEN
        UPDATE app_config SET value = 'true'
        WHERE key = 'allow_manual_master_codes' AND value = 'false';
        INSERT INTO app_config(key, value, updated_at)
        VALUES ('manual_codes_default_on_applied', 'true', EXTRACT(EPOCH FROM NOW())::BIGINT)
        ON CONFLICT (key) DO NOTHING;
    END IF;
END
$$;
