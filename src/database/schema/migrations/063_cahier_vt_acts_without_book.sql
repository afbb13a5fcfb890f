-- A VT book's act may be received before its book is stored here (or after the book left this workstation):
-- it is recorded all the same. The act no longer requires its book's row; deleting a book still deletes its
-- acts, through the trigger below, as the foreign key's cascade did.
CREATE TABLE cahier_vt_acts_received (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  cahier_id TEXT NOT NULL,
  payload TEXT NOT NULL,
  received INTEGER NOT NULL DEFAULT 0
);
INSERT INTO cahier_vt_acts_received (id, project_id, cahier_id, payload, received)
SELECT id, project_id, cahier_id, payload, received FROM cahier_vt_acts;
DROP TABLE cahier_vt_acts;
ALTER TABLE cahier_vt_acts_received RENAME TO cahier_vt_acts;
CREATE INDEX cahier_vt_acts_parent ON cahier_vt_acts(cahier_id);
CREATE TRIGGER cahier_vt_acts_follow_book AFTER DELETE ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_acts WHERE cahier_id = OLD.id;
END;
