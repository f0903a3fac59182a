-- A sign-in with never-synced data waits for its first pull; join_hlc is when it began.
ALTER TABLE sync_state ADD COLUMN join_pending INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sync_state ADD COLUMN join_hlc BLOB;
