-- The derived data kept on the replication tables, beside the schema's own (database/schema/auxiliary):
-- created when missing at every open, after those scripts, never changing the schema version.

-- The outbox searched by entity: whether an entity has an operation waiting, without reading the whole
-- outbox.
CREATE INDEX IF NOT EXISTS sync_outbox_entity ON sync_outbox(entity_id,kind,status);

-- The repairs and the push list look the outbox up by kind: the rejected chunks of purged files, the plans
-- still on their way that name a file, the purged sources. Without this index each of those looks read the
-- whole outbox, once per purged file.
CREATE INDEX IF NOT EXISTS sync_outbox_kind ON sync_outbox(kind,status,project_id);
