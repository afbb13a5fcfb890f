-- Maintenance sheets: one per type and equipment marker of a post; project settings; save history.
CREATE TABLE maintenance_sheets (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  poste_id TEXT NOT NULL,
  type_id TEXT NOT NULL,
  repere TEXT NOT NULL,
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(project_id, poste_id, type_id, repere COLLATE NOCASE)
);
CREATE INDEX maintenance_sheets_project ON maintenance_sheets(project_id,poste_id);

CREATE TABLE maintenance_sheet_history (
  sheet_id TEXT NOT NULL REFERENCES maintenance_sheets(id) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  saved_by TEXT NOT NULL,
  saved_by_name TEXT NOT NULL,
  saved_at TEXT NOT NULL,
  PRIMARY KEY(sheet_id,revision)
);

CREATE TABLE maintenance_settings (
  project_id TEXT PRIMARY KEY REFERENCES projects(id),
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
