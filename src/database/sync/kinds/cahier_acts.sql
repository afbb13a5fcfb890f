-- The VT book's share of the derived data on the replication tables (beside database/sync/derived.sql):
-- created when missing at every open, after the schema's scripts, never changing the schema version.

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
