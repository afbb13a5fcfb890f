-- Local authorship becomes optional: a NULL author marks an official entry received from the
-- documentary server. Runs with foreign keys off; the runner checks them before committing.

CREATE TABLE reference_files_v13 (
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
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL
);
INSERT INTO reference_files_v13 (id, number, title, version, version_date, kind, category, pages, sha256, original_name, notes, status, created_by, created_at)
SELECT id, number, title, version, version_date, kind, category, pages, sha256, original_name, notes, status, created_by, created_at FROM reference_files;
DROP TABLE reference_files;
ALTER TABLE reference_files_v13 RENAME TO reference_files;

CREATE TABLE reference_documents_v13 (
  id TEXT PRIMARY KEY,
  number TEXT NOT NULL,
  title TEXT NOT NULL,
  aliases_json TEXT NOT NULL DEFAULT '[]',
  user_index TEXT NOT NULL DEFAULT '',
  archived INTEGER NOT NULL DEFAULT 0 CHECK(archived IN (0,1)),
  revision INTEGER NOT NULL DEFAULT 1,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_by TEXT REFERENCES users(id),
  updated_at TEXT NOT NULL
);
INSERT INTO reference_documents_v13 (id, number, title, aliases_json, user_index, archived, revision, created_by, created_at, updated_by, updated_at)
SELECT id, number, title, aliases_json, user_index, archived, revision, created_by, created_at, updated_by, updated_at FROM reference_documents;
DROP TABLE reference_documents;
ALTER TABLE reference_documents_v13 RENAME TO reference_documents;

CREATE TABLE reference_editions_v13 (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES reference_documents(id),
  label TEXT NOT NULL,
  metadata_json TEXT NOT NULL DEFAULT '{}',
  revision INTEGER NOT NULL DEFAULT 1,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_by TEXT REFERENCES users(id),
  updated_at TEXT NOT NULL,
  UNIQUE(document_id,label)
);
INSERT INTO reference_editions_v13 (id, document_id, label, metadata_json, revision, created_by, created_at, updated_by, updated_at)
SELECT id, document_id, label, metadata_json, revision, created_by, created_at, updated_by, updated_at FROM reference_editions;
DROP TABLE reference_editions;
ALTER TABLE reference_editions_v13 RENAME TO reference_editions;

CREATE TABLE reference_relations_v13 (
  id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL REFERENCES reference_documents(id),
  target_id TEXT NOT NULL REFERENCES reference_documents(id),
  edition_id TEXT REFERENCES reference_editions(id),
  target_edition_id TEXT REFERENCES reference_editions(id),
  kind TEXT NOT NULL CHECK(kind IN ('associated','completes','amends','replaces','repeals')),
  provenance TEXT NOT NULL,
  qualification TEXT NOT NULL,
  paragraph TEXT NOT NULL DEFAULT '',
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  CHECK(source_id<>target_id)
);
INSERT INTO reference_relations_v13 (id, source_id, target_id, edition_id, target_edition_id, kind, provenance, qualification, paragraph, created_by, created_at)
SELECT id, source_id, target_id, edition_id, target_edition_id, kind, provenance, qualification, paragraph, created_by, created_at FROM reference_relations;
DROP TABLE reference_relations;
ALTER TABLE reference_relations_v13 RENAME TO reference_relations;

CREATE TABLE reference_validations_v13 (
  id TEXT PRIMARY KEY,
  edition_id TEXT NOT NULL REFERENCES reference_editions(id),
  edition_revision INTEGER NOT NULL,
  document_revision INTEGER NOT NULL,
  decision TEXT NOT NULL CHECK(decision IN ('approved','rejected','pending_review')),
  scope TEXT NOT NULL,
  actor_id TEXT REFERENCES users(id),
  created_at TEXT NOT NULL
);
INSERT INTO reference_validations_v13 (id, edition_id, edition_revision, document_revision, decision, scope, actor_id, created_at)
SELECT id, edition_id, edition_revision, document_revision, decision, scope, actor_id, created_at FROM reference_validations;
DROP TABLE reference_validations;
ALTER TABLE reference_validations_v13 RENAME TO reference_validations;

CREATE INDEX reference_files_number ON reference_files(number,version);
CREATE INDEX reference_files_category ON reference_files(category);
CREATE INDEX reference_editions_document ON reference_editions(document_id);
CREATE INDEX reference_relations_target ON reference_relations(target_id);
CREATE UNIQUE INDEX reference_files_local_identity ON reference_files(number,version,kind,sha256)
  WHERE created_by IS NOT NULL;

CREATE TRIGGER reference_files_no_update BEFORE UPDATE ON reference_files
BEGIN
  SELECT RAISE(ABORT, 'Immutable reference version');
END;
CREATE TRIGGER reference_files_no_delete BEFORE DELETE ON reference_files
WHEN EXISTS (SELECT 1 FROM reference_edition_files WHERE file_id = OLD.id)
BEGIN
  SELECT RAISE(ABORT, 'Referenced file');
END;
CREATE TRIGGER reference_validations_no_update BEFORE UPDATE ON reference_validations
BEGIN
  SELECT RAISE(ABORT, 'Immutable validation');
END;
CREATE TRIGGER reference_validations_no_delete BEFORE DELETE ON reference_validations
BEGIN
  SELECT RAISE(ABORT, 'Immutable validation');
END;

-- The remote library.
CREATE TABLE reference_remote_entities (
  kind TEXT NOT NULL,
  remote_id TEXT NOT NULL,
  local_id TEXT NOT NULL,
  author_json TEXT NOT NULL,
  origin TEXT NOT NULL DEFAULT 'official' CHECK(origin='official'),
  PRIMARY KEY(kind,remote_id),
  UNIQUE(kind,local_id)
);

CREATE TABLE reference_remote_state (
  id INTEGER PRIMARY KEY CHECK(id=1),
  max_version INTEGER NOT NULL DEFAULT 0,
  max_digest TEXT NOT NULL DEFAULT '',
  installed_version INTEGER NOT NULL DEFAULT 0,
  last_observed_at TEXT,
  last_success_at TEXT,
  expires_at TEXT,
  installed_payload BLOB
);
INSERT INTO reference_remote_state (id) VALUES (1);

CREATE TABLE reference_sync_journal (
  version INTEGER PRIMARY KEY,
  digest TEXT NOT NULL,
  payload BLOB NOT NULL,
  state TEXT NOT NULL CHECK(state IN ('authenticated','installed')),
  created_at TEXT NOT NULL,
  signed_envelope BLOB
);

CREATE TABLE reference_object_pins (
  sha256 TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  pages INTEGER NOT NULL,
  pinned_at TEXT NOT NULL
);

CREATE TABLE reference_remote_withdrawals (
  document_id TEXT PRIMARY KEY REFERENCES reference_documents(id),
  reason TEXT NOT NULL,
  withdrawn_at TEXT NOT NULL,
  library_version INTEGER NOT NULL
);

CREATE TABLE reference_publication_drafts (
  operation_id TEXT PRIMARY KEY,
  prepared_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  committed_version INTEGER
);
