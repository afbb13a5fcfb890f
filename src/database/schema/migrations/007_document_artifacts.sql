-- Published ITE documents, immutable once written.
CREATE TABLE document_artifacts (
  id TEXT PRIMARY KEY,
  sheet_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  source_revision INTEGER NOT NULL,
  revision INTEGER NOT NULL,
  document_number TEXT NOT NULL,
  template_id TEXT NOT NULL,
  template_version TEXT NOT NULL,
  template_hash TEXT NOT NULL,
  locale TEXT NOT NULL,
  data_json TEXT NOT NULL,
  author_id TEXT NOT NULL,
  validator_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  pdf BLOB NOT NULL,
  UNIQUE(sheet_id,revision),
  UNIQUE(sheet_id,source_revision,template_version)
);
CREATE INDEX document_artifacts_project ON document_artifacts(project_id,sheet_id);
CREATE TRIGGER document_artifacts_no_update BEFORE UPDATE ON document_artifacts
BEGIN
  SELECT RAISE(ABORT, 'Immutable published document');
END;
CREATE TRIGGER document_artifacts_no_delete BEFORE DELETE ON document_artifacts
BEGIN
  SELECT RAISE(ABORT, 'Immutable published document');
END;
