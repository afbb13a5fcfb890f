-- Anomaly sheets: one number per project.
CREATE TABLE fiches_anomalie (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  number INTEGER NOT NULL,
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX fiches_anomalie_project ON fiches_anomalie(project_id,number);
