-- Field missions and the agent's entry per fiche, stored apart from the book.
CREATE TABLE missions (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  payload TEXT NOT NULL,
  sync_error TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX missions_project ON missions(project_id);

CREATE TABLE mission_saisies (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  mission_id TEXT NOT NULL,
  cahier_id TEXT NOT NULL,
  payload TEXT NOT NULL,
  late INTEGER NOT NULL DEFAULT 0,
  sync_error TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX mission_saisies_mission ON mission_saisies(mission_id);
CREATE INDEX mission_saisies_cahier ON mission_saisies(cahier_id);

-- Older workstations ignored these kinds: a replay of the synchronisation fetches them.
DELETE FROM sync_cursor;
