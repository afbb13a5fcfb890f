-- The number check of VT books compares labels without letter case: each book's label is kept here,
-- lower-cased, by the write that stores the book. Any other write of the book row drops it, and a book
-- without a kept label is read from its payload. Derived data, outside the numbered schema: created at
-- every open when missing.
CREATE TABLE IF NOT EXISTS cahier_vt_labels (
  cahier_id TEXT PRIMARY KEY REFERENCES cahiers_vt(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  trashed INTEGER NOT NULL
);

CREATE TRIGGER IF NOT EXISTS cahier_vt_labels_stale_on_insert AFTER INSERT ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_labels WHERE cahier_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_labels_stale_on_update AFTER UPDATE ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_labels WHERE cahier_id = OLD.id OR cahier_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_labels_stale_on_delete AFTER DELETE ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_labels WHERE cahier_id = OLD.id;
END;
