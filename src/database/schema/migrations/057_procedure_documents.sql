-- Procedure cache: documents and images.
CREATE TABLE procedure_preferences (
  procedure_id TEXT PRIMARY KEY,
  pinned INTEGER NOT NULL DEFAULT 0,
  last_opened INTEGER NOT NULL
);

CREATE TABLE procedure_document_cache (
  id TEXT PRIMARY KEY,
  procedure_id TEXT NOT NULL UNIQUE,
  envelope BLOB NOT NULL,
  document TEXT NOT NULL
);

CREATE TABLE procedure_image_cache (
  sha256 TEXT PRIMARY KEY,
  bytes BLOB NOT NULL
);

CREATE TABLE procedure_image_refs (
  revision_id TEXT NOT NULL REFERENCES procedure_document_cache(id) ON DELETE CASCADE,
  sha256 TEXT NOT NULL REFERENCES procedure_image_cache(sha256),
  PRIMARY KEY(revision_id,sha256)
);
CREATE INDEX procedure_image_refs_hash ON procedure_image_refs(sha256);
