-- One row per role and feature: the right to see it. owner and admin have no
-- rows; the checks grant them everything.
CREATE TABLE IF NOT EXISTS role_permissions (
    role TEXT NOT NULL,
    feature TEXT NOT NULL,
    allowed BOOLEAN NOT NULL DEFAULT FALSE,
    updated_at BIGINT NOT NULL,
    PRIMARY KEY (role, feature)
);
