-- Split records without a scan of every record; partial, so other writes never touch it.
CREATE INDEX records_split ON records (record_id) WHERE kind = 5;
