-- Knowledge releases: immutable signed releases are retained.
CREATE TABLE knowledge_release_state (
  id INTEGER PRIMARY KEY CHECK(id=1),
  max_version INTEGER NOT NULL DEFAULT 0,
  max_digest TEXT NOT NULL DEFAULT '',
  installed_version INTEGER NOT NULL DEFAULT 0,
  last_observed_at INTEGER NOT NULL DEFAULT 0
);
INSERT INTO knowledge_release_state (id) VALUES (1);

CREATE TABLE knowledge_releases (
  version INTEGER PRIMARY KEY,
  corpus_version INTEGER NOT NULL,
  envelope BLOB NOT NULL,
  payload BLOB NOT NULL,
  installed_at INTEGER NOT NULL
);

CREATE TABLE knowledge_scenario_history (
  id TEXT PRIMARY KEY,
  model_id TEXT NOT NULL,
  model_revision INTEGER NOT NULL,
  request TEXT NOT NULL,
  result TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
