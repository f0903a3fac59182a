-- Rows written before this column existed count as having reminders until their next write.
ALTER TABLE tasks ADD COLUMN has_reminders INTEGER NOT NULL DEFAULT 1;
