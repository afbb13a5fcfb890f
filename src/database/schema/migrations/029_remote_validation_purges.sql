-- Only authenticated purge records of the official catalogue allow removing remote validations.
CREATE TABLE reference_remote_purges (
  document_id TEXT PRIMARY KEY,
  library_version INTEGER NOT NULL,
  payload TEXT NOT NULL
);

DROP TRIGGER reference_validations_no_delete;
CREATE TRIGGER reference_validations_no_delete BEFORE DELETE ON reference_validations
WHEN NOT EXISTS (SELECT 1 FROM reference_editions e
                 JOIN reference_remote_purges p ON p.document_id = e.document_id
                 WHERE e.id = OLD.edition_id AND e.created_by IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'Immutable validation');
END;
