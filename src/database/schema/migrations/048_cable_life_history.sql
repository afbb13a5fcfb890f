-- A copy of the cable-life sheet at each save.
CREATE TABLE cable_life_history (
  cable_id TEXT NOT NULL REFERENCES cable_lives(id) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  saved_by TEXT NOT NULL,
  saved_by_name TEXT NOT NULL,
  saved_at TEXT NOT NULL,
  PRIMARY KEY(cable_id,revision)
);
