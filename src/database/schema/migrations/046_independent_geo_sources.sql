-- A file imported into a new document gets an identity of its own; every existing identity and
-- byte stays unchanged, legacy files shared by several documents included.
CREATE TABLE geo_sources_independent (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  kind TEXT NOT NULL,
  bytes BLOB NOT NULL
);
INSERT INTO geo_sources_independent (id, project_id, name, sha256, kind, bytes)
SELECT id, project_id, name, sha256, kind, bytes FROM geo_sources;
DROP TABLE geo_sources;
ALTER TABLE geo_sources_independent RENAME TO geo_sources;
CREATE INDEX geo_sources_hash ON geo_sources(project_id,sha256);
