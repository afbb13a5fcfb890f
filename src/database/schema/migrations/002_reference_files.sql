-- Imported reference files: each imported version is immutable.
CREATE TABLE reference_files (
  id TEXT PRIMARY KEY,
  number TEXT NOT NULL,
  title TEXT NOT NULL,
  version TEXT NOT NULL,
  version_date TEXT NOT NULL,
  kind TEXT NOT NULL CHECK(kind IN ('document','rectificatif')),
  category TEXT NOT NULL,
  pages INTEGER NOT NULL CHECK(pages > 0),
  sha256 TEXT NOT NULL CHECK(length(sha256)=64),
  original_name TEXT NOT NULL,
  notes TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending_review' CHECK(status='pending_review'),
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  UNIQUE(number,version,kind,sha256)
);
CREATE INDEX reference_files_number ON reference_files(number,version);
CREATE INDEX reference_files_category ON reference_files(category);
CREATE TRIGGER reference_files_no_update BEFORE UPDATE ON reference_files
BEGIN
  SELECT RAISE(ABORT, 'Immutable reference version');
END;
CREATE TRIGGER reference_files_no_delete BEFORE DELETE ON reference_files
BEGIN
  SELECT RAISE(ABORT, 'Immutable reference version');
END;
