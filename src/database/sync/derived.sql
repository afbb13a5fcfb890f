-- The derived data kept on the replication tables, beside the schema's own (database/schema/auxiliary):
-- created when missing at every open, after those scripts, never changing the schema version.

-- The outbox searched by entity: whether an entity has an operation waiting, without reading the whole
-- outbox.
CREATE INDEX IF NOT EXISTS sync_outbox_entity ON sync_outbox(entity_id,kind,status);

-- The repairs and the push list look the outbox up by kind: the rejected chunks of purged files, the plans
-- still on their way that name a file, the purged sources. Without this index each of those looks read the
-- whole outbox, once per purged file.
CREATE INDEX IF NOT EXISTS sync_outbox_kind ON sync_outbox(kind,status,project_id);

-- The operation each queued operation waits for (its request's `dependency`), and that operation's place in the
-- queue once it is there, kept by the writes of the outbox: the push finds the blocked operations whose
-- dependency was accepted from the index on (status, sequence), without reading a request it does not send
-- (a whole VT book each, for a day's pointing). A request is never rewritten but by the lightening of its file
-- bytes, which leaves its dependency as it was. Filled once for the rows queued before it existed (its insert
-- trigger not there yet, or nothing kept yet).
CREATE TABLE IF NOT EXISTS sync_outbox_dependencies (
  sequence INTEGER PRIMARY KEY,
  dependency TEXT NOT NULL,
  dependency_sequence INTEGER
);
CREATE INDEX IF NOT EXISTS sync_outbox_dependencies_target ON sync_outbox_dependencies(dependency);
INSERT OR IGNORE INTO sync_outbox_dependencies
  SELECT o.sequence,o.dependency,(SELECT d.sequence FROM sync_outbox d WHERE d.operation_id=o.dependency)
  FROM (SELECT sequence,CASE WHEN json_valid(request_json) THEN json_extract(request_json,'$.dependency') END
          AS dependency FROM sync_outbox) o
  WHERE typeof(o.dependency)='text'
    AND (NOT EXISTS(SELECT 1 FROM sqlite_master WHERE type='trigger' AND name='sync_outbox_dependencies_insert') OR
         NOT EXISTS(SELECT 1 FROM sync_outbox_dependencies));
CREATE TRIGGER IF NOT EXISTS sync_outbox_dependencies_insert AFTER INSERT ON sync_outbox
BEGIN
  INSERT OR REPLACE INTO sync_outbox_dependencies
    SELECT NEW.sequence,o.dependency,(SELECT d.sequence FROM sync_outbox d WHERE d.operation_id=o.dependency)
    FROM (SELECT CASE WHEN json_valid(NEW.request_json) THEN json_extract(NEW.request_json,'$.dependency') END
            AS dependency) o
    WHERE typeof(o.dependency)='text';
  -- An operation queued after one that already names it.
  UPDATE sync_outbox_dependencies SET dependency_sequence=NEW.sequence WHERE dependency=NEW.operation_id;
END;
CREATE TRIGGER IF NOT EXISTS sync_outbox_dependencies_delete AFTER DELETE ON sync_outbox
BEGIN
  DELETE FROM sync_outbox_dependencies WHERE sequence=OLD.sequence;
END;
