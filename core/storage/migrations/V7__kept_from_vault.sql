-- The account that data kept at sign-out came from. Devices that signed out keeping their data
-- before this column existed get an account id that never occurs, so a later sign-in asks to
-- erase that data rather than upload it.
ALTER TABLE sync_state ADD COLUMN kept_from_vault BLOB;

UPDATE sync_state SET kept_from_vault = zeroblob(16)
WHERE id = 1
  AND device_index != 0
  AND NOT EXISTS (SELECT 1 FROM vault)
  AND EXISTS (SELECT 1 FROM records);
