-- Local index of the OCR text of project documents: derived and rebuildable.
CREATE TABLE project_document_passages (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  document_id TEXT NOT NULL,
  version_id TEXT NOT NULL,
  text_hash TEXT NOT NULL,
  page INTEGER NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX project_document_passages_document ON project_document_passages(document_id);

CREATE VIRTUAL TABLE project_document_fts USING fts5(
  id UNINDEXED,
  project_id UNINDEXED,
  text,
  tokenize='unicode61 remove_diacritics 2'
);
