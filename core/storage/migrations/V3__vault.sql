-- The sync account of this device, the list keys from its keyring, and records that failed
-- verification.
CREATE TABLE vault (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  server_url TEXT NOT NULL,
  email TEXT NOT NULL,
  vault_id BLOB NOT NULL CHECK (length(vault_id) = 16),
  device_id BLOB NOT NULL CHECK (length(device_id) = 16),
  master_key BLOB NOT NULL CHECK (length(master_key) = 32),
  device_key BLOB NOT NULL CHECK (length(device_key) = 32),
  access_token TEXT NOT NULL,
  refresh_token TEXT NOT NULL,
  keyring_version INTEGER NOT NULL DEFAULT 0,
  keyring_dirty INTEGER NOT NULL DEFAULT 1
) STRICT;

CREATE TABLE list_keys (
  key_id BLOB PRIMARY KEY CHECK (length(key_id) = 16),
  list_id BLOB NOT NULL CHECK (length(list_id) = 16),
  key BLOB NOT NULL CHECK (length(key) = 32),
  added INTEGER NOT NULL
) STRICT;

CREATE TABLE rejected_records (
  id INTEGER PRIMARY KEY,
  record_id BLOB NOT NULL,
  reason TEXT NOT NULL,
  at_ms INTEGER NOT NULL
) STRICT;
