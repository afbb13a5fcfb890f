-- Work sheets and the per-project reference of track-circuit ranges; deleted for good, no bin.
CREATE TABLE fiches_travail (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  doc_type TEXT NOT NULL CHECK(doc_type IN ('fiche','consignes')),
  sheet_date TEXT,
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX fiches_travail_project ON fiches_travail(project_id,doc_type,sheet_date);

-- Older workstations ignored this kind: a replay of the synchronisation fetches it.
DELETE FROM sync_cursor;
