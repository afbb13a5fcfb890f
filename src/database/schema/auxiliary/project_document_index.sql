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
-- The OCR texts each document names (the `textHash` of its versions), kept by every write of the document, so
-- that a text arriving finds the documents that wait for it by one indexed lookup, never by reading every
-- document of the dossier. A payload that does not read names nothing. Filled once for the documents written
-- before it existed (its insert trigger not there yet, or nothing kept yet).
CREATE TABLE IF NOT EXISTS project_document_text_names (
  project_id TEXT NOT NULL,
  text_hash TEXT NOT NULL,
  document_id TEXT NOT NULL,
  PRIMARY KEY (project_id, text_hash, document_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS project_document_text_names_document ON project_document_text_names(document_id);
INSERT OR IGNORE INTO project_document_text_names
  SELECT d.project_id,v.value->>'$.textHash',d.id
  FROM project_documents d,json_each(CASE WHEN json_valid(d.payload) THEN d.payload END,'$.versions') v
  WHERE CASE WHEN v.type='object' THEN typeof(v.value->>'$.textHash')='text' ELSE 0 END
    AND (NOT EXISTS(SELECT 1 FROM sqlite_master WHERE type='trigger' AND name='project_document_text_names_insert') OR
         NOT EXISTS(SELECT 1 FROM project_document_text_names));
CREATE TRIGGER IF NOT EXISTS project_document_text_names_insert AFTER INSERT ON project_documents
BEGIN
  INSERT OR IGNORE INTO project_document_text_names
    SELECT NEW.project_id,v.value->>'$.textHash',NEW.id
    FROM json_each(CASE WHEN json_valid(NEW.payload) THEN NEW.payload END,'$.versions') v
    WHERE CASE WHEN v.type='object' THEN typeof(v.value->>'$.textHash')='text' ELSE 0 END;
END;
CREATE TRIGGER IF NOT EXISTS project_document_text_names_update AFTER UPDATE OF id,project_id,payload ON project_documents
BEGIN
  DELETE FROM project_document_text_names WHERE document_id=OLD.id;
  INSERT OR IGNORE INTO project_document_text_names
    SELECT NEW.project_id,v.value->>'$.textHash',NEW.id
    FROM json_each(CASE WHEN json_valid(NEW.payload) THEN NEW.payload END,'$.versions') v
    WHERE CASE WHEN v.type='object' THEN typeof(v.value->>'$.textHash')='text' ELSE 0 END;
END;
CREATE TRIGGER IF NOT EXISTS project_document_text_names_delete AFTER DELETE ON project_documents
BEGIN
  DELETE FROM project_document_text_names WHERE document_id=OLD.id;
END;

-- A text arriving after its document (the replication sends files first, but a repair or a late chunk may
-- not), or a stored text changed into one: the documents of the project that name its hash. (The triggers
-- that looked for the hash in every payload are replaced.)
DROP TRIGGER IF EXISTS project_document_index_text_in;
DROP TRIGGER IF EXISTS project_document_index_text_changed;
CREATE TRIGGER IF NOT EXISTS project_document_index_text_arrived AFTER INSERT ON geo_sources WHEN NEW.kind='md'
BEGIN
  INSERT INTO project_document_index_queue(document_id,project_id)
    SELECT document_id,project_id FROM project_document_text_names WHERE project_id=NEW.project_id AND text_hash=NEW.sha256
    ON CONFLICT(document_id) DO UPDATE SET changes=changes+1;
END;
CREATE TRIGGER IF NOT EXISTS project_document_index_text_rewritten AFTER UPDATE OF project_id,sha256,kind ON geo_sources
  WHEN NEW.kind='md'
BEGIN
  INSERT INTO project_document_index_queue(document_id,project_id)
    SELECT document_id,project_id FROM project_document_text_names WHERE project_id=NEW.project_id AND text_hash=NEW.sha256
    ON CONFLICT(document_id) DO UPDATE SET changes=changes+1;
END;
