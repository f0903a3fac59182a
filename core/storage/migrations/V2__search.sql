-- Folded title and notes of the live tasks; a row's rowid is its tasks row's rowid.
CREATE VIRTUAL TABLE task_search USING fts5 (text, tokenize = 'unicode61 remove_diacritics 2');
