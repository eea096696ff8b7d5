-- Every access token belongs to the session that handed it out: the session
-- keeps the token's random id, and a request is served only while that row
-- lives. Ending the session (logout, refresh, a new password, the account
-- switched off or removed) thus ends its access token at once instead of
-- leaving it usable until it expires. Sessions written before this column
-- have no access token on record; their refresh token still works and brings
-- one.
ALTER TABLE local_sessions ADD COLUMN IF NOT EXISTS access_jti TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS local_sessions_access_jti_key ON local_sessions (access_jti);
