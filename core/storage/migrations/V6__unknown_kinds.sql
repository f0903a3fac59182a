-- Records of kinds this build does not know, kept as the server sent them.
CREATE TABLE unknown_records (
  record_id BLOB PRIMARY KEY CHECK (length(record_id) = 16),
  kind TEXT NOT NULL,
  data BLOB NOT NULL,
  version INTEGER NOT NULL
) STRICT;
