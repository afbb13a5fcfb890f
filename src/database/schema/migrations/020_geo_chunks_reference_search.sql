-- Plan source chunks and the reference search index.
CREATE TABLE geo_source_chunks (
  project_id TEXT NOT NULL REFERENCES projects(id),
  source_id TEXT NOT NULL,
  chunk_index INTEGER NOT NULL,
  payload TEXT NOT NULL,
  PRIMARY KEY(project_id,source_id,chunk_index)
);

CREATE TABLE reference_search_blobs (
  sha256 TEXT PRIMARY KEY,
  payload BLOB NOT NULL
);

CREATE TABLE reference_search_active (
  file_id TEXT PRIMARY KEY,
  sha256 TEXT NOT NULL,
  descriptor TEXT NOT NULL
);

CREATE VIRTUAL TABLE reference_search_fts USING fts5(
  file_id UNINDEXED,
  page UNINDEXED,
  block_index UNINDEXED,
  text,
  tokenize='unicode61 remove_diacritics 2'
);
