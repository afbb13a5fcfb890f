-- The derived data kept on the replication tables, beside the schema's own (database/schema/auxiliary):
-- created when missing at every open, after those scripts, never changing the schema version.

-- The lifted reserves a VT book's listing keeps (cahier_vt_lifted_reserves, listing_counters.sql) are
-- dropped whenever the outbox state of one of the book's acts changes.
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_outbox_insert AFTER INSERT ON sync_outbox WHEN NEW.kind='cahier_vt_act'
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id IN(SELECT cahier_id FROM cahier_vt_acts WHERE id=NEW.entity_id);
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_outbox_update AFTER UPDATE ON sync_outbox
WHEN NEW.kind='cahier_vt_act' OR OLD.kind='cahier_vt_act'
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id IN(SELECT cahier_id FROM cahier_vt_acts WHERE
  id IN(OLD.entity_id,NEW.entity_id));
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_outbox_delete AFTER DELETE ON sync_outbox WHEN OLD.kind='cahier_vt_act'
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id IN(SELECT cahier_id FROM cahier_vt_acts WHERE id=OLD.entity_id);
END;

-- The outbox searched by entity: whether an entity has an operation waiting, without reading the whole
-- outbox.
CREATE INDEX IF NOT EXISTS sync_outbox_entity ON sync_outbox(entity_id,kind,status);

-- The repairs and the push list look the outbox up by kind: the rejected chunks of purged files, the plans
-- still on their way that name a file, the purged sources. Without this index each of those looks read the
-- whole outbox, once per purged file.
CREATE INDEX IF NOT EXISTS sync_outbox_kind ON sync_outbox(kind,status,project_id);
