-- The Management documents whose text index may be out of date: every write of a document, and every OCR
-- text that arrives for one, puts it here in the same transaction, whoever writes the row (a command, the
-- replication, a repair), and the index catches up on these alone (commands/management/search.cpp), never by
-- reading every document of the dossier. `changes` grows at each new write, so that a catch-up that read an
-- older payload leaves the row for the next one.
CREATE TABLE IF NOT EXISTS project_document_index_queue (
  document_id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  changes INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS project_document_index_queue_project ON project_document_index_queue(project_id);

-- Documents written before the queue existed are checked once (row 1 is there once they were queued).
CREATE TABLE IF NOT EXISTS project_document_index_since (id INTEGER PRIMARY KEY CHECK (id = 1));
INSERT OR IGNORE INTO project_document_index_queue(document_id,project_id)
  SELECT id,project_id FROM project_documents WHERE NOT EXISTS(SELECT 1 FROM project_document_index_since);
INSERT OR IGNORE INTO project_document_index_since VALUES(1);

CREATE TRIGGER IF NOT EXISTS project_document_index_insert AFTER INSERT ON project_documents
BEGIN
  INSERT INTO project_document_index_queue(document_id,project_id) VALUES(NEW.id,NEW.project_id)
    ON CONFLICT(document_id) DO UPDATE SET project_id=excluded.project_id,changes=changes+1;
END;
CREATE TRIGGER IF NOT EXISTS project_document_index_update AFTER UPDATE OF id,project_id,payload ON project_documents
BEGIN
  INSERT INTO project_document_index_queue(document_id,project_id) VALUES(NEW.id,NEW.project_id)
    ON CONFLICT(document_id) DO UPDATE SET project_id=excluded.project_id,changes=changes+1;
END;
-- A text arriving after its document (the replication sends files first, but a repair or a late chunk may
-- not): the documents of the project that name its hash.
CREATE TRIGGER IF NOT EXISTS project_document_index_text_in AFTER INSERT ON geo_sources WHEN NEW.kind='md'
BEGIN
  INSERT INTO project_document_index_queue(document_id,project_id)
    SELECT id,project_id FROM project_documents WHERE project_id=NEW.project_id AND instr(payload,NEW.sha256)>0
    ON CONFLICT(document_id) DO UPDATE SET changes=changes+1;
END;
CREATE TRIGGER IF NOT EXISTS project_document_index_text_changed AFTER UPDATE OF project_id,sha256,kind ON geo_sources
  WHEN NEW.kind='md'
BEGIN
  INSERT INTO project_document_index_queue(document_id,project_id)
    SELECT id,project_id FROM project_documents WHERE project_id=NEW.project_id AND instr(payload,NEW.sha256)>0
    ON CONFLICT(document_id) DO UPDATE SET changes=changes+1;
END;
