-- VT books: one document per book, attached to a project, with the immutable history of its revisions.
CREATE TABLE cahiers_vt (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX cahiers_vt_project ON cahiers_vt(project_id);

CREATE TABLE cahier_vt_events (
  id TEXT PRIMARY KEY,
  cahier_id TEXT NOT NULL REFERENCES cahiers_vt(id),
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX cahier_vt_events_cahier ON cahier_vt_events(cahier_id,revision);
