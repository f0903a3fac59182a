-- Every record whole, its list and task projections, the outbox and the one row of clock state.
CREATE TABLE records (
  record_id BLOB PRIMARY KEY CHECK (length(record_id) = 16),
  kind INTEGER NOT NULL,
  data BLOB NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  max_seen_version INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE TABLE lists (
  id BLOB PRIMARY KEY REFERENCES records (record_id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  icon TEXT NOT NULL,
  sort_key TEXT NOT NULL,
  deleted INTEGER NOT NULL
) STRICT;

CREATE INDEX lists_order ON lists (sort_key) WHERE deleted = 0;

CREATE TABLE tasks (
  id BLOB PRIMARY KEY REFERENCES records (record_id) ON DELETE CASCADE,
  list_id BLOB NOT NULL,
  parent_id BLOB,
  title TEXT NOT NULL,
  notes TEXT NOT NULL,
  sort_key TEXT NOT NULL,
  starred INTEGER NOT NULL,
  priority INTEGER NOT NULL,
  due_date TEXT,
  due_local TEXT,
  due_tz TEXT,
  due_at INTEGER,
  rrule TEXT,
  completed_at INTEGER,
  completed_until TEXT,
  deleted INTEGER NOT NULL
) STRICT;

CREATE INDEX tasks_by_list ON tasks (list_id, parent_id, sort_key) WHERE deleted = 0;
CREATE INDEX tasks_by_due ON tasks (due_date) WHERE deleted = 0 AND due_date IS NOT NULL;
CREATE INDEX tasks_starred ON tasks (starred) WHERE deleted = 0 AND starred = 1;

CREATE TABLE outbox (
  record_id BLOB PRIMARY KEY REFERENCES records (record_id) ON DELETE CASCADE,
  enqueued_at INTEGER NOT NULL
) STRICT;

CREATE TABLE sync_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  cursor INTEGER NOT NULL DEFAULT 0,
  last_hlc BLOB NOT NULL CHECK (length(last_hlc) = 10),
  device_index INTEGER NOT NULL DEFAULT 0
) STRICT;

INSERT INTO sync_state (id, last_hlc) VALUES (1, zeroblob(10));
