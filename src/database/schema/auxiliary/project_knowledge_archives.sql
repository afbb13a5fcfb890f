-- The project knowledge search counts, at every search, the archives it covers: per sheet of a project its
-- newest published document (the revisions of a sheet are unique and a published document never changes), with
-- its digest and the pipeline under which it is indexed with that digest, if any. Kept by these triggers in the
-- same transaction as the document or its index entry, whoever writes them; filled once for the rows written
-- before.
CREATE TABLE IF NOT EXISTS project_knowledge_archives (
  project_id TEXT NOT NULL,
  sheet_id TEXT NOT NULL,
  artifact_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  indexed_as TEXT,
  PRIMARY KEY (project_id, sheet_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS project_knowledge_archives_artifact ON project_knowledge_archives(artifact_id);
CREATE TRIGGER IF NOT EXISTS project_knowledge_archives_insert AFTER INSERT ON document_artifacts
BEGIN
  DELETE FROM project_knowledge_archives WHERE project_id=NEW.project_id AND sheet_id=NEW.sheet_id AND
    revision<NEW.revision;
  INSERT OR IGNORE INTO project_knowledge_archives VALUES(NEW.project_id,NEW.sheet_id,NEW.id,NEW.revision,NEW.sha256,
    (SELECT s.pipeline FROM project_knowledge_sources s WHERE s.artifact_id=NEW.id AND s.source_sha=NEW.sha256));
END;
CREATE TRIGGER IF NOT EXISTS project_knowledge_archives_delete AFTER DELETE ON document_artifacts
BEGIN
  DELETE FROM project_knowledge_archives WHERE project_id=OLD.project_id AND sheet_id=OLD.sheet_id;
  INSERT INTO project_knowledge_archives SELECT a.project_id,a.sheet_id,a.id,a.revision,a.sha256,(SELECT s.pipeline
    FROM project_knowledge_sources s WHERE s.artifact_id=a.id AND s.source_sha=a.sha256) FROM document_artifacts a
    WHERE a.project_id=OLD.project_id AND a.sheet_id=OLD.sheet_id ORDER BY a.revision DESC LIMIT 1;
END;
CREATE TRIGGER IF NOT EXISTS project_knowledge_archives_indexed_insert AFTER INSERT ON project_knowledge_sources
BEGIN
  UPDATE project_knowledge_archives SET indexed_as=CASE WHEN sha256=NEW.source_sha THEN NEW.pipeline END WHERE
    artifact_id=NEW.artifact_id;
END;
CREATE TRIGGER IF NOT EXISTS project_knowledge_archives_indexed_update AFTER UPDATE ON project_knowledge_sources
BEGIN
  UPDATE project_knowledge_archives SET indexed_as=NULL WHERE artifact_id=OLD.artifact_id;
  UPDATE project_knowledge_archives SET indexed_as=CASE WHEN sha256=NEW.source_sha THEN NEW.pipeline END WHERE
    artifact_id=NEW.artifact_id;
END;
CREATE TRIGGER IF NOT EXISTS project_knowledge_archives_indexed_delete AFTER DELETE ON project_knowledge_sources
BEGIN
  UPDATE project_knowledge_archives SET indexed_as=NULL WHERE artifact_id=OLD.artifact_id;
END;
-- Their counts per project: every archive, and those indexed under each pipeline, moved by every change of
-- the archives above.
CREATE TABLE IF NOT EXISTS project_knowledge_archive_count (
  project_id TEXT PRIMARY KEY,
  archives INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS project_knowledge_indexed_count (
  project_id TEXT NOT NULL,
  pipeline TEXT NOT NULL,
  archives INTEGER NOT NULL,
  PRIMARY KEY (project_id, pipeline)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS project_knowledge_count_insert AFTER INSERT ON project_knowledge_archives
BEGIN
  INSERT OR IGNORE INTO project_knowledge_archive_count VALUES(NEW.project_id,0);
  UPDATE project_knowledge_archive_count SET archives=archives+1 WHERE project_id=NEW.project_id;
  INSERT OR IGNORE INTO project_knowledge_indexed_count SELECT NEW.project_id,NEW.indexed_as,0 WHERE
    NEW.indexed_as IS NOT NULL;
  UPDATE project_knowledge_indexed_count SET archives=archives+1 WHERE project_id=NEW.project_id AND
    pipeline=NEW.indexed_as;
END;
CREATE TRIGGER IF NOT EXISTS project_knowledge_count_delete AFTER DELETE ON project_knowledge_archives
BEGIN
  UPDATE project_knowledge_archive_count SET archives=archives-1 WHERE project_id=OLD.project_id;
  UPDATE project_knowledge_indexed_count SET archives=archives-1 WHERE project_id=OLD.project_id AND
    pipeline=OLD.indexed_as;
END;
CREATE TRIGGER IF NOT EXISTS project_knowledge_count_update AFTER UPDATE OF project_id,indexed_as ON
  project_knowledge_archives
BEGIN
  UPDATE project_knowledge_archive_count SET archives=archives-1 WHERE project_id=OLD.project_id;
  INSERT OR IGNORE INTO project_knowledge_archive_count VALUES(NEW.project_id,0);
  UPDATE project_knowledge_archive_count SET archives=archives+1 WHERE project_id=NEW.project_id;
  UPDATE project_knowledge_indexed_count SET archives=archives-1 WHERE project_id=OLD.project_id AND
    pipeline=OLD.indexed_as;
  INSERT OR IGNORE INTO project_knowledge_indexed_count SELECT NEW.project_id,NEW.indexed_as,0 WHERE
    NEW.indexed_as IS NOT NULL;
  UPDATE project_knowledge_indexed_count SET archives=archives+1 WHERE project_id=NEW.project_id AND
    pipeline=NEW.indexed_as;
END;
-- Filled from the documents, then counted afresh.
INSERT OR REPLACE INTO project_knowledge_archives SELECT a.project_id,a.sheet_id,a.id,max(a.revision),a.sha256,NULL
  FROM document_artifacts a GROUP BY a.project_id,a.sheet_id;
UPDATE project_knowledge_archives SET indexed_as=(SELECT s.pipeline FROM project_knowledge_sources s WHERE
  s.artifact_id=project_knowledge_archives.artifact_id AND s.source_sha=project_knowledge_archives.sha256);
DELETE FROM project_knowledge_archive_count;
INSERT INTO project_knowledge_archive_count SELECT project_id,count(*) FROM project_knowledge_archives GROUP BY
  project_id;
DELETE FROM project_knowledge_indexed_count;
INSERT INTO project_knowledge_indexed_count SELECT project_id,indexed_as,count(*) FROM project_knowledge_archives
  WHERE indexed_as IS NOT NULL GROUP BY project_id,indexed_as;
