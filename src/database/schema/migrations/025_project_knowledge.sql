-- Project knowledge from published documents; reads inherit project access.
CREATE TABLE project_knowledge_sources (
  artifact_id TEXT PRIMARY KEY REFERENCES document_artifacts(id),
  project_id TEXT NOT NULL,
  source_sha TEXT NOT NULL,
  extraction_sha TEXT NOT NULL,
  pipeline TEXT NOT NULL,
  indexed_at INTEGER NOT NULL
);

CREATE TABLE project_knowledge_passages (
  id TEXT PRIMARY KEY,
  artifact_id TEXT NOT NULL REFERENCES project_knowledge_sources(artifact_id),
  project_id TEXT NOT NULL,
  locator TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX project_knowledge_passages_scope ON project_knowledge_passages(project_id,artifact_id);

CREATE VIRTUAL TABLE project_knowledge_fts USING fts5(
  id UNINDEXED,
  project_id UNINDEXED,
  text,
  tokenize='unicode61 remove_diacritics 2'
);
