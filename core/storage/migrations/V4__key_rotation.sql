-- A new master key made for a key rotation, kept until the server confirms it.
ALTER TABLE vault ADD COLUMN pending_master_key BLOB
  CHECK (pending_master_key IS NULL OR length(pending_master_key) = 32);
