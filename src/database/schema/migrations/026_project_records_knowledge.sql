-- Project knowledge from frozen ITE versions.
CREATE TABLE project_record_sources (
  version_id TEXT PRIMARY KEY REFERENCES ite_versions(id),
  project_id TEXT NOT NULL,
  source_sha TEXT NOT NULL,
  pipeline TEXT NOT NULL,
  payload TEXT NOT NULL
);
CREATE INDEX project_record_sources_scope ON project_record_sources(project_id,version_id);

CREATE TABLE project_record_passages (
  id TEXT PRIMARY KEY,
  version_id TEXT NOT NULL REFERENCES project_record_sources(version_id),
  project_id TEXT NOT NULL,
  locator TEXT NOT NULL,
  text TEXT NOT NULL,
  labels TEXT NOT NULL
);
CREATE INDEX project_record_passages_scope ON project_record_passages(project_id,version_id);

CREATE VIRTUAL TABLE project_record_fts USING fts5(
  id UNINDEXED,
  project_id UNINDEXED,
  text,
  tokenize='unicode61 remove_diacritics 2'
);
