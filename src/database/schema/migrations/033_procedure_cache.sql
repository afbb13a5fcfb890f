-- Procedure cache, stored in the profile bound to an account and organisation.
CREATE TABLE procedure_catalog_cache (
  id INTEGER PRIMARY KEY CHECK(id=1),
  envelope BLOB NOT NULL,
  checked_at TEXT NOT NULL
);

CREATE TABLE procedure_source_cache (
  sha256 TEXT PRIMARY KEY,
  bytes BLOB NOT NULL
);
