-- Project planning and each user's last look at it.
CREATE TABLE planning_events (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX planning_events_project ON planning_events(project_id);

CREATE TABLE planning_seen (
  user_id TEXT NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id),
  seen_at TEXT NOT NULL,
  PRIMARY KEY(user_id,project_id)
);
