-- The account chosen to receive this device's kept data, and the settings and world records
-- set aside while a sign-in waits for its first pull.
ALTER TABLE sync_state ADD COLUMN join_merge_vault BLOB;

CREATE TABLE kept_singletons (
  record_id BLOB PRIMARY KEY CHECK (length(record_id) = 16),
  kind INTEGER NOT NULL,
  data BLOB NOT NULL
) STRICT;
