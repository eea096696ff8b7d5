-- At every start: "average" (and the empty text) is the old name of the moving
-- average method, whatever wrote it; the cost rules only know "moving",
-- "monthly" and "specific". cost_scope is seeded once and never overwritten.
UPDATE app_config SET value = 'moving' WHERE key = 'cost_method' AND value IN ('average', '');
INSERT INTO app_config(key, value, updated_at) VALUES
    ('cost_method', 'moving', EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('cost_scope', 'warehouse', EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT (key) DO NOTHING;
