CREATE TABLE procedure_sessions (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE procedure_session_events (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES procedure_sessions(id),
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  created_at TEXT NOT NULL
);
