-- The repairs and the push list look the outbox up by kind: the rejected chunks of purged files, the plans
-- still on their way that name a file, the purged sources. Without this index each of those looks read the
-- whole outbox, once per purged file.
CREATE INDEX IF NOT EXISTS sync_outbox_kind ON sync_outbox(kind,status,project_id);
