-- The reference library: documents, editions, classification, relations, validations and usages.
CREATE TABLE reference_documents (
  id TEXT PRIMARY KEY,
  number TEXT NOT NULL,
  title TEXT NOT NULL,
  aliases_json TEXT NOT NULL DEFAULT '[]',
  user_index TEXT NOT NULL DEFAULT '',
  archived INTEGER NOT NULL DEFAULT 0 CHECK(archived IN (0,1)),
  revision INTEGER NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_by TEXT NOT NULL REFERENCES users(id),
  updated_at TEXT NOT NULL
);

CREATE TABLE reference_editions (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES reference_documents(id),
  label TEXT NOT NULL,
  metadata_json TEXT NOT NULL DEFAULT '{}',
  revision INTEGER NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_by TEXT NOT NULL REFERENCES users(id),
  updated_at TEXT NOT NULL,
  UNIQUE(document_id,label)
);
CREATE INDEX reference_editions_document ON reference_editions(document_id);

CREATE TABLE reference_edition_files (
  edition_id TEXT NOT NULL REFERENCES reference_editions(id) ON DELETE CASCADE,
  file_id TEXT NOT NULL REFERENCES reference_files(id),
  PRIMARY KEY(edition_id,file_id)
);

CREATE TABLE reference_categories (
  id TEXT PRIMARY KEY,
  parent_id TEXT REFERENCES reference_categories(id),
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK(kind IN ('domain','family','subfamily','tag')),
  revision INTEGER NOT NULL DEFAULT 1,
  CHECK(parent_id IS NULL OR parent_id<>id)
);

CREATE TABLE reference_classification (
  document_id TEXT NOT NULL REFERENCES reference_documents(id),
  category_id TEXT NOT NULL REFERENCES reference_categories(id),
  PRIMARY KEY(document_id,category_id)
);

CREATE TABLE reference_relations (
  id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL REFERENCES reference_documents(id),
  target_id TEXT NOT NULL REFERENCES reference_documents(id),
  edition_id TEXT REFERENCES reference_editions(id),
  target_edition_id TEXT REFERENCES reference_editions(id),
  kind TEXT NOT NULL CHECK(kind IN ('associated','completes','amends','replaces','repeals')),
  provenance TEXT NOT NULL,
  qualification TEXT NOT NULL,
  paragraph TEXT NOT NULL DEFAULT '',
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  CHECK(source_id<>target_id)
);
CREATE INDEX reference_relations_target ON reference_relations(target_id);

CREATE TABLE reference_validation_permissions (
  user_id TEXT PRIMARY KEY REFERENCES users(id),
  granted_by TEXT NOT NULL REFERENCES users(id),
  granted_at TEXT NOT NULL
);

CREATE TABLE reference_validations (
  id TEXT PRIMARY KEY,
  edition_id TEXT NOT NULL REFERENCES reference_editions(id),
  edition_revision INTEGER NOT NULL,
  document_revision INTEGER NOT NULL,
  decision TEXT NOT NULL CHECK(decision IN ('approved','rejected','pending_review')),
  scope TEXT NOT NULL,
  actor_id TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE TRIGGER reference_validations_no_update BEFORE UPDATE ON reference_validations
BEGIN
  SELECT RAISE(ABORT, 'Immutable validation');
END;
CREATE TRIGGER reference_validations_no_delete BEFORE DELETE ON reference_validations
BEGIN
  SELECT RAISE(ABORT, 'Immutable validation');
END;

CREATE TABLE reference_history (
  id TEXT PRIMARY KEY,
  document_id TEXT,
  actor_id TEXT NOT NULL REFERENCES users(id),
  operation TEXT NOT NULL,
  before_json TEXT NOT NULL,
  after_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TRIGGER reference_history_no_update BEFORE UPDATE ON reference_history
BEGIN
  SELECT RAISE(ABORT, 'Immutable history');
END;
CREATE TRIGGER reference_history_no_delete BEFORE DELETE ON reference_history
BEGIN
  SELECT RAISE(ABORT, 'Immutable history');
END;

CREATE TABLE reference_usages (
  id TEXT PRIMARY KEY,
  edition_id TEXT NOT NULL REFERENCES reference_editions(id),
  sheet_id TEXT NOT NULL REFERENCES ite_sheets(id),
  paragraph TEXT NOT NULL,
  purpose TEXT NOT NULL,
  snapshot_json TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL
);

CREATE TABLE reference_published_usages (
  artifact_id TEXT NOT NULL REFERENCES document_artifacts(id),
  usage_id TEXT NOT NULL,
  edition_id TEXT NOT NULL REFERENCES reference_editions(id),
  snapshot_json TEXT NOT NULL,
  PRIMARY KEY(artifact_id,usage_id)
);
CREATE TRIGGER reference_published_usages_no_update BEFORE UPDATE ON reference_published_usages
BEGIN
  SELECT RAISE(ABORT, 'Immutable usage');
END;
CREATE TRIGGER reference_published_usages_no_delete BEFORE DELETE ON reference_published_usages
BEGIN
  SELECT RAISE(ABORT, 'Immutable usage');
END;

CREATE TABLE reference_version_usages (
  version_id TEXT NOT NULL REFERENCES ite_versions(id),
  usage_id TEXT NOT NULL,
  edition_id TEXT NOT NULL REFERENCES reference_editions(id),
  snapshot_json TEXT NOT NULL,
  PRIMARY KEY(version_id,usage_id)
);
CREATE TRIGGER reference_version_usages_no_update BEFORE UPDATE ON reference_version_usages
BEGIN
  SELECT RAISE(ABORT, 'Immutable version usage');
END;
CREATE TRIGGER reference_version_usages_no_delete BEFORE DELETE ON reference_version_usages
BEGIN
  SELECT RAISE(ABORT, 'Immutable version usage');
END;

CREATE TABLE reference_rule_usages (
  id TEXT PRIMARY KEY,
  edition_id TEXT NOT NULL REFERENCES reference_editions(id),
  rule_key TEXT NOT NULL,
  engine_version TEXT NOT NULL,
  paragraph TEXT NOT NULL,
  snapshot_json TEXT NOT NULL,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE TRIGGER reference_rule_usages_no_update BEFORE UPDATE ON reference_rule_usages
BEGIN
  SELECT RAISE(ABORT, 'Immutable declared rule source');
END;
CREATE TRIGGER reference_rule_usages_no_delete BEFORE DELETE ON reference_rule_usages
BEGIN
  SELECT RAISE(ABORT, 'Immutable declared rule source');
END;

-- Files imported before the library existed are grouped only by their recorded number and kind;
-- every file id and all stored metadata stay unchanged.

-- One document per (number, kind), named after the group's smallest file id.
INSERT INTO reference_documents (id, number, title, created_by, created_at, updated_by, updated_at)
SELECT f.id, f.number, f.title, f.created_by, f.created_at, f.created_by, f.created_at
FROM reference_files f
WHERE f.id = (SELECT min(g.id) FROM reference_files g WHERE g.number = f.number AND g.kind = f.kind);

-- One edition per document and distinct version, named after the smallest file id of that version.
INSERT INTO reference_editions (id, document_id, label, metadata_json, created_by, created_at, updated_by, updated_at)
SELECT f.id,
       (SELECT min(g.id) FROM reference_files g WHERE g.number = f.number AND g.kind = f.kind),
       f.version,
       json_object('coverVersion', f.version, 'versionDate', f.version_date, 'nature', f.kind,
                   'provenance', 'Import local antérieur — métadonnées conservées', 'notes', f.notes),
       f.created_by, f.created_at, f.created_by, f.created_at
FROM reference_files f
WHERE f.id = (SELECT min(h.id) FROM reference_files h
              WHERE h.number = f.number AND h.kind = f.kind AND h.version = f.version);

-- Each edition is linked to every file of its document's number and kind with its version.
INSERT INTO reference_edition_files (edition_id, file_id)
SELECT e.id, f.id
FROM reference_editions e
JOIN reference_files d ON d.id = e.document_id
JOIN reference_files f ON f.number = d.number AND f.kind = d.kind AND f.version = e.label;

-- One tag per distinct non-empty category text.
INSERT INTO reference_categories (id, name, kind)
SELECT min(id), category, 'tag' FROM reference_files WHERE category <> '' GROUP BY category;

INSERT OR IGNORE INTO reference_classification (document_id, category_id)
SELECT e.document_id, c.id
FROM reference_editions e
JOIN reference_edition_files ef ON ef.edition_id = e.id
JOIN reference_files f ON f.id = ef.file_id
JOIN reference_categories c ON c.name = f.category;

DROP TRIGGER reference_files_no_delete;
CREATE TRIGGER reference_files_no_delete BEFORE DELETE ON reference_files
WHEN EXISTS (SELECT 1 FROM reference_edition_files WHERE file_id = OLD.id)
BEGIN
  SELECT RAISE(ABORT, 'Referenced file');
END;
