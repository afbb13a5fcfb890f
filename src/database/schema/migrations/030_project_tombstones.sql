-- Terminal markers keep a stale synchronisation from restoring erased data; the retained
-- histories of a tombstoned project may be deleted, nothing else.
CREATE TABLE project_tombstones (
  project_id TEXT PRIMARY KEY
);

DROP TRIGGER ite_version_no_delete;
CREATE TRIGGER ite_version_no_delete BEFORE DELETE ON ite_versions
WHEN NOT EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = (SELECT project_id FROM ite_sheets WHERE id = OLD.sheet_id))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
DROP TRIGGER document_artifacts_no_delete;
CREATE TRIGGER document_artifacts_no_delete BEFORE DELETE ON document_artifacts
WHEN NOT EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = (OLD.project_id))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
DROP TRIGGER reference_published_usages_no_delete;
CREATE TRIGGER reference_published_usages_no_delete BEFORE DELETE ON reference_published_usages
WHEN NOT EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = (SELECT project_id FROM document_artifacts WHERE id = OLD.artifact_id))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
DROP TRIGGER reference_version_usages_no_delete;
CREATE TRIGGER reference_version_usages_no_delete BEFORE DELETE ON reference_version_usages
WHEN NOT EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = (SELECT s.project_id FROM ite_versions v JOIN ite_sheets s ON s.id = v.sheet_id WHERE v.id = OLD.version_id))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
DROP TRIGGER sync_operation_no_delete;
CREATE TRIGGER sync_operation_no_delete BEFORE DELETE ON sync_outbox
WHEN NOT (
    EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = OLD.project_id)
  )
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
DROP TRIGGER sync_receipt_no_delete;
CREATE TRIGGER sync_receipt_no_delete BEFORE DELETE ON sync_receipt_history
WHEN NOT EXISTS (
  SELECT 1 FROM sync_outbox o WHERE o.operation_id = OLD.operation_id AND (
    EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = o.project_id)
  ))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
DROP TRIGGER ns1_request_revisions_retained;
CREATE TRIGGER ns1_request_revisions_retained BEFORE DELETE ON ns1_request_revisions
WHEN NOT EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = (SELECT project_id FROM ns1_requests WHERE id = OLD.request_id))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
DROP TRIGGER ns1_request_lines_retained;
CREATE TRIGGER ns1_request_lines_retained BEFORE DELETE ON ns1_request_lines
WHEN NOT EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = (SELECT q.project_id FROM ns1_request_revisions r JOIN ns1_requests q ON q.id = r.request_id WHERE r.id = OLD.revision_id))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
