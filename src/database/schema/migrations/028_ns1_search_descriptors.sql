-- Search descriptors are replaceable derivatives: they may change on an edition used by NS1.
DROP TRIGGER ns1_edition_frozen;
CREATE TRIGGER ns1_edition_frozen BEFORE UPDATE ON reference_editions
WHEN EXISTS (SELECT 1 FROM ns1_versions WHERE edition_id = OLD.id)
  AND (NEW.document_id IS NOT OLD.document_id OR NEW.label IS NOT OLD.label
       OR json_remove(NEW.metadata_json, '$.searchIndexes') IS NOT json_remove(OLD.metadata_json, '$.searchIndexes'))
BEGIN
  SELECT RAISE(ABORT, 'Edition used by NS1 is immutable');
END;
