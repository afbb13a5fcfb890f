-- NS1 catalogue, requests and exports.
CREATE TABLE ns1_catalogs (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  active_version TEXT
);
INSERT INTO ns1_catalogs (id, title, active_version) VALUES ('ns1', 'Catalogue NS1', NULL);

CREATE TABLE ns1_versions (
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
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  UNIQUE(file_id,extraction_revision)
);

CREATE TABLE ns1_import_tokens (
  token TEXT PRIMARY KEY,
  version_id TEXT NOT NULL REFERENCES ns1_versions(id)
);

CREATE TABLE ns1_materials (
  id TEXT PRIMARY KEY,
  catalog_id TEXT NOT NULL REFERENCES ns1_catalogs(id)
);

CREATE TABLE ns1_rows (
  id TEXT PRIMARY KEY,
  version_id TEXT NOT NULL REFERENCES ns1_versions(id),
  material_id TEXT REFERENCES ns1_materials(id),
  source_key TEXT NOT NULL,
  designation TEXT NOT NULL,
  ns1 TEXT NOT NULL,
  marker TEXT NOT NULL,
  code TEXT NOT NULL,
  family TEXT NOT NULL,
  search_text TEXT NOT NULL,
  payload TEXT NOT NULL,
  UNIQUE(version_id,source_key)
);
CREATE INDEX ns1_rows_version ON ns1_rows(version_id);
CREATE INDEX ns1_rows_marker ON ns1_rows(version_id,marker);

CREATE TABLE ns1_annotations (
  id TEXT PRIMARY KEY,
  material_id TEXT NOT NULL REFERENCES ns1_materials(id),
  body TEXT NOT NULL,
  actor TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL
);

CREATE TABLE ns1_source_links (
  id TEXT PRIMARY KEY,
  material_id TEXT NOT NULL REFERENCES ns1_materials(id),
  edition_id TEXT NOT NULL REFERENCES reference_editions(id),
  kind TEXT NOT NULL,
  provenance TEXT NOT NULL,
  qualified_by TEXT REFERENCES users(id)
);

CREATE TABLE ns1_requests (
  id TEXT PRIMARY KEY,
  owner TEXT NOT NULL REFERENCES users(id),
  project_id TEXT REFERENCES projects(id),
  company_id TEXT REFERENCES companies(id),
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE ns1_request_revisions (
  id TEXT PRIMARY KEY,
  request_id TEXT NOT NULL REFERENCES ns1_requests(id),
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  actor TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  UNIQUE(request_id,revision)
);

CREATE TABLE ns1_request_lines (
  revision_id TEXT NOT NULL REFERENCES ns1_request_revisions(id),
  position INTEGER NOT NULL,
  row_id TEXT NOT NULL REFERENCES ns1_rows(id),
  quantity INTEGER NOT NULL CHECK(quantity BETWEEN 1 AND 100000),
  snapshot TEXT NOT NULL,
  PRIMARY KEY(revision_id,position)
);

CREATE TABLE ns1_exports (
  id TEXT PRIMARY KEY,
  request_revision TEXT NOT NULL REFERENCES ns1_request_revisions(id),
  pdf BLOB NOT NULL,
  sha256 TEXT NOT NULL,
  template TEXT NOT NULL,
  created_at TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status IN ('draft','final'))
);

CREATE TRIGGER ns1_exports_immutable BEFORE UPDATE ON ns1_exports
BEGIN
  SELECT RAISE(ABORT, 'Immutable export');
END;
CREATE TRIGGER ns1_exports_retained BEFORE DELETE ON ns1_exports
BEGIN
  SELECT RAISE(ABORT, 'Retained export');
END;
CREATE TRIGGER ns1_request_revisions_immutable BEFORE UPDATE ON ns1_request_revisions
BEGIN
  SELECT RAISE(ABORT, 'Immutable request revision');
END;
CREATE TRIGGER ns1_request_revisions_retained BEFORE DELETE ON ns1_request_revisions
BEGIN
  SELECT RAISE(ABORT, 'Retained revision');
END;
CREATE TRIGGER ns1_rows_immutable BEFORE UPDATE ON ns1_rows
WHEN EXISTS (SELECT 1 FROM ns1_versions WHERE id = OLD.version_id AND status = 'published')
BEGIN
  SELECT RAISE(ABORT, 'Immutable published row');
END;
CREATE TRIGGER ns1_rows_retained BEFORE DELETE ON ns1_rows
BEGIN
  SELECT RAISE(ABORT, 'Retained row');
END;
CREATE TRIGGER ns1_versions_immutable BEFORE UPDATE ON ns1_versions
WHEN OLD.status = 'published'
BEGIN
  SELECT RAISE(ABORT, 'Immutable published catalog');
END;
CREATE TRIGGER ns1_versions_retained BEFORE DELETE ON ns1_versions
BEGIN
  SELECT RAISE(ABORT, 'Retained source');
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
CREATE TRIGGER ns1_request_lines_immutable BEFORE UPDATE ON ns1_request_lines
BEGIN
  SELECT RAISE(ABORT, 'Immutable request line');
END;
CREATE TRIGGER ns1_request_lines_retained BEFORE DELETE ON ns1_request_lines
BEGIN
  SELECT RAISE(ABORT, 'Retained request line');
END;
CREATE TRIGGER ns1_active_valid BEFORE UPDATE OF active_version ON ns1_catalogs
WHEN NEW.active_version IS NOT NULL
  AND NOT EXISTS (SELECT 1 FROM ns1_versions
                  WHERE id = NEW.active_version AND catalog_id = NEW.id AND status = 'published')
BEGIN
  SELECT RAISE(ABORT, 'Published catalogue required');
END;
