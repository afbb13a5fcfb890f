-- ITE sheets and their immutable versions.
CREATE TABLE ite_sheets (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  input_json TEXT NOT NULL,
  result_json TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL REFERENCES users(id),
  updated_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE ite_versions (
  id TEXT PRIMARY KEY,
  sheet_id TEXT NOT NULL REFERENCES ite_sheets(id),
  version INTEGER NOT NULL,
  input_json TEXT NOT NULL,
  result_json TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  UNIQUE(sheet_id,version)
);
CREATE TRIGGER ite_version_no_update BEFORE UPDATE ON ite_versions
BEGIN
  SELECT RAISE(ABORT, 'Immutable ITE version');
END;
CREATE TRIGGER ite_version_no_delete BEFORE DELETE ON ite_versions
BEGIN
  SELECT RAISE(ABORT, 'Immutable ITE version');
END;
