-- Reserve photos of VT books: immutable, synchronised separately from the book.
CREATE TABLE cahier_vt_photos (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  cahier_id TEXT NOT NULL,
  reserve_id TEXT NOT NULL,
  name TEXT NOT NULL,
  mime TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  bytes BLOB NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX cahier_vt_photos_cahier ON cahier_vt_photos(cahier_id);
