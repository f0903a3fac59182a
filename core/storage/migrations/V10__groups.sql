-- Local state of the group engine and of shared bills; never synced.
CREATE TABLE mls_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  data BLOB NOT NULL,
  cursor INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE group_local (
  group_id TEXT PRIMARY KEY,
  left_at INTEGER
);

CREATE TABLE group_log (
  group_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  sender TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (group_id, seq)
);

CREATE TABLE group_tasks (
  bill TEXT NOT NULL PRIMARY KEY,
  task_id BLOB NOT NULL
);

CREATE INDEX records_contact ON records (record_id) WHERE kind = 6;
