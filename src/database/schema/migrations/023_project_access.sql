-- Access decisions are explicit and authenticated, never inferred from a partial data page.
CREATE TABLE project_access_state (
  id INTEGER PRIMARY KEY CHECK(id=1),
  authorization_revision INTEGER NOT NULL,
  issued_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  can_create INTEGER NOT NULL CHECK(can_create IN (0,1))
);

CREATE TABLE project_access_grants (
  project_id TEXT PRIMARY KEY,
  allowed INTEGER NOT NULL CHECK(allowed IN (0,1)),
  authorization_revision INTEGER NOT NULL,
  issued_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
