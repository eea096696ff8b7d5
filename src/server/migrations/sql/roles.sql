-- The roles of an installation. Built-in roles are inserted when missing at
-- every start; an existing row keeps the label a user gave it, and a row whose
-- key a user created earlier keeps its own label and is_system. Nothing
-- references this table: user and permission rows name roles as plain text.
CREATE TABLE IF NOT EXISTS roles (
    key TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    is_system BOOLEAN NOT NULL DEFAULT FALSE,
    created_at BIGINT NOT NULL
);

INSERT INTO roles(key, label, is_system, created_at) VALUES
    ('admin', 'Quản trị', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('owner', 'Chủ doanh nghiệp', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('accountant', 'Kế toán', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('sales', 'Sales', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT),
    ('warehouse', 'Thủ kho', TRUE, EXTRACT(EPOCH FROM NOW())::BIGINT)
ON CONFLICT (key) DO NOTHING;
