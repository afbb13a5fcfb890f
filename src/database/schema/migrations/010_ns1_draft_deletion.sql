-- Draft NS1 versions without rows may be deleted.
DROP TRIGGER ns1_versions_retained;
CREATE TRIGGER ns1_versions_retained BEFORE DELETE ON ns1_versions
WHEN OLD.status = 'published' OR EXISTS (SELECT 1 FROM ns1_rows WHERE version_id = OLD.id)
BEGIN
  SELECT RAISE(ABORT, 'Retained published source');
END;
