-- Collaborative acts of VT books.
CREATE TABLE cahier_vt_acts (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  cahier_id TEXT NOT NULL REFERENCES cahiers_vt(id) ON DELETE CASCADE,
  payload TEXT NOT NULL,
  received INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX cahier_vt_acts_parent ON cahier_vt_acts(cahier_id);
