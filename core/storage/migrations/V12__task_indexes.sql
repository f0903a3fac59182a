-- Indexes for the task reads that would otherwise visit every task row: the subtasks of a task
-- (and the walks below a task when it is deleted or moved), the open tasks counted per list, and
-- a list's latest completed tasks. Partial, like the others, so each holds only the rows it serves.
CREATE INDEX tasks_by_parent ON tasks (parent_id, sort_key) WHERE deleted = 0 AND parent_id IS NOT NULL;
CREATE INDEX tasks_open ON tasks (list_id) WHERE deleted = 0 AND parent_id IS NULL AND completed_at IS NULL;
CREATE INDEX tasks_done ON tasks (list_id, completed_at)
  WHERE deleted = 0 AND parent_id IS NULL AND completed_at IS NOT NULL;
