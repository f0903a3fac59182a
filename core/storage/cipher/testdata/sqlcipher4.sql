CREATE TABLE notes(id INTEGER PRIMARY KEY, title TEXT NOT NULL, body TEXT);
CREATE INDEX notes_title ON notes(title);
INSERT INTO notes VALUES (1, 'first', 'short body');
INSERT INTO notes VALUES (2, 'Việt Nam', NULL);
INSERT INTO notes VALUES (3, 'long', replace(hex(zeroblob(2500)), '00', 'ab'));
