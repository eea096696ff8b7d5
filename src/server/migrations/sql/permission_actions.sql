-- The rights to add, edit and delete next to the right to see.
ALTER TABLE role_permissions ADD COLUMN IF NOT EXISTS can_add BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE role_permissions ADD COLUMN IF NOT EXISTS can_edit BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE role_permissions ADD COLUMN IF NOT EXISTS can_delete BOOLEAN NOT NULL DEFAULT FALSE;

-- Before the action columns, seeing a feature meant working with it: rows of
-- that time get the three actions once. Later starts must not copy again, or
-- an action a user withdrew would come back.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM app_config WHERE key = 'perm_actions_backfilled') THEN
        UPDATE role_permissions SET can_add = allowed, can_edit = allowed, can_delete = allowed;
        INSERT INTO app_config(key, value, updated_at)
        VALUES ('perm_actions_backfilled', 'true', EXTRACT(EPOCH FROM NOW())::BIGINT)
        ON CONFLICT (key) DO NOTHING;
    END IF;
END $$;
