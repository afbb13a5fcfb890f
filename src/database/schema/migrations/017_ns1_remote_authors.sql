-- Remote editorial authors are provenance, never local login accounts.
DROP TRIGGER IF EXISTS ns1_rows_immutable;
DROP TRIGGER IF EXISTS ns1_edition_frozen;
DROP TRIGGER IF EXISTS ns1_file_link_frozen;
DROP TRIGGER IF EXISTS ns1_active_valid;

CREATE TABLE ns1_versions_v17 (
  id TEXT PRIMARY KEY,
  catalog_id TEXT NOT NULL REFERENCES ns1_catalogs(id),
  edition_id TEXT NOT NULL REFERENCES reference_editions(id),
  file_id TEXT NOT NULL REFERENCES reference_files(id),
  source_sha TEXT NOT NULL,
  source_snapshot TEXT NOT NULL,
  extraction_revision INTEGER NOT NULL,
  status TEXT NOT NULL CHECK(status IN ('draft','published','cancelled')),
  revision INTEGER NOT NULL DEFAULT 1,
  payload TEXT NOT NULL,
  policy TEXT NOT NULL,
  created_by TEXT REFERENCES users(id),
  created_at TEXT NOT NULL,
  UNIQUE(file_id,extraction_revision)
);
INSERT INTO ns1_versions_v17 (id, catalog_id, edition_id, file_id, source_sha, source_snapshot, extraction_revision, status, revision, payload, policy, created_by, created_at)
SELECT id, catalog_id, edition_id, file_id, source_sha, source_snapshot, extraction_revision, status, revision, payload, policy, created_by, created_at FROM ns1_versions;
DROP TABLE ns1_versions;
ALTER TABLE ns1_versions_v17 RENAME TO ns1_versions;

CREATE TRIGGER ns1_rows_immutable BEFORE UPDATE ON ns1_rows
WHEN EXISTS (SELECT 1 FROM ns1_versions WHERE id = OLD.version_id AND status = 'published')
BEGIN
  SELECT RAISE(ABORT, 'Immutable published row');
END;
CREATE TRIGGER ns1_versions_immutable BEFORE UPDATE ON ns1_versions
WHEN OLD.status = 'published'
BEGIN
  SELECT RAISE(ABORT, 'Immutable published catalog');
END;
CREATE TRIGGER ns1_edition_frozen BEFORE UPDATE ON reference_editions
WHEN EXISTS (SELECT 1 FROM ns1_versions WHERE edition_id = OLD.id)
  AND (NEW.document_id IS NOT OLD.document_id OR NEW.label IS NOT OLD.label
       OR NEW.metadata_json IS NOT OLD.metadata_json)
BEGIN
  SELECT RAISE(ABORT, 'Edition used by NS1 is immutable');
END;
CREATE TRIGGER ns1_file_link_frozen BEFORE DELETE ON reference_edition_files
WHEN EXISTS (SELECT 1 FROM ns1_versions WHERE edition_id = OLD.edition_id AND file_id = OLD.file_id)
BEGIN
  SELECT RAISE(ABORT, 'NS1 source file retained');
END;
CREATE TRIGGER ns1_active_valid BEFORE UPDATE OF active_version ON ns1_catalogs
WHEN NEW.active_version IS NOT NULL
  AND NOT EXISTS (SELECT 1 FROM ns1_versions
                  WHERE id = NEW.active_version AND catalog_id = NEW.id AND status = 'published')
BEGIN
  SELECT RAISE(ABORT, 'Published catalogue required');
END;
CREATE TRIGGER ns1_versions_retained BEFORE DELETE ON ns1_versions
WHEN OLD.status = 'published' OR EXISTS (SELECT 1 FROM ns1_rows WHERE version_id = OLD.id)
BEGIN
  SELECT RAISE(ABORT, 'Retained published source');
END;
