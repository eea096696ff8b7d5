-- The audit trail: one row per recorded write request or tool operation. The
-- user columns are copies without a reference, so entries outlive deleted
-- users. Rows are never updated; old ones are deleted at start-up.
CREATE TABLE IF NOT EXISTS audit_logs (
    id TEXT PRIMARY KEY,
    at BIGINT NOT NULL,
    user_id TEXT,
    username TEXT,
    full_name TEXT,
    action TEXT NOT NULL,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    entity_type TEXT,
    entity_id TEXT,
    doc_no TEXT,
    summary TEXT NOT NULL DEFAULT '',
    ip TEXT,
    status INTEGER NOT NULL DEFAULT 0
);

-- The audit page lists newest first: overall, per user, per entity type.
CREATE INDEX IF NOT EXISTS idx_audit_logs_at ON audit_logs(at DESC);
CREATE INDEX IF NOT EXISTS idx_audit_logs_user ON audit_logs(user_id, at DESC);
CREATE INDEX IF NOT EXISTS idx_audit_logs_entity ON audit_logs(entity_type, at DESC);
