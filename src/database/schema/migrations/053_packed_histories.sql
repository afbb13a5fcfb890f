-- Local-only, reversible byte compression of the two large histories (history_pack and
-- history_unpack are registered on every connection). Programs keep reading and writing
-- geo_plan_history and reference_sync_journal: only these views know about packing.
ALTER TABLE geo_plan_history RENAME TO geo_plan_history_packed;
UPDATE geo_plan_history_packed SET document_json = history_pack(document_json);

CREATE VIEW geo_plan_history AS
SELECT operation_id, plan_id, revision, actor, CAST(history_unpack(document_json) AS TEXT) AS document_json, created_at
FROM geo_plan_history_packed;

CREATE TRIGGER geo_history_insert INSTEAD OF INSERT ON geo_plan_history
BEGIN
  INSERT INTO geo_plan_history_packed (operation_id, plan_id, revision, actor, document_json, created_at)
  VALUES (NEW.operation_id, NEW.plan_id, NEW.revision, NEW.actor, history_pack(NEW.document_json), NEW.created_at);
END;

-- No update trigger: an update of geo_plan_history fails.
CREATE TRIGGER geo_history_delete INSTEAD OF DELETE ON geo_plan_history
BEGIN
  DELETE FROM geo_plan_history_packed WHERE operation_id = OLD.operation_id;
END;

ALTER TABLE reference_sync_journal RENAME TO reference_sync_journal_packed;
UPDATE reference_sync_journal_packed
SET payload = history_pack(payload), signed_envelope = history_pack(signed_envelope);

CREATE VIEW reference_sync_journal AS
SELECT version, digest, history_unpack(payload) AS payload, state, created_at,
       history_unpack(signed_envelope) AS signed_envelope
FROM reference_sync_journal_packed;

CREATE TRIGGER reference_history_insert INSTEAD OF INSERT ON reference_sync_journal
BEGIN
  INSERT INTO reference_sync_journal_packed (version, digest, payload, state, created_at, signed_envelope)
  VALUES (NEW.version, NEW.digest, history_pack(NEW.payload), NEW.state, NEW.created_at,
          history_pack(NEW.signed_envelope));
END;

-- The version never changes; unchanged payloads keep their stored packed bytes.
CREATE TRIGGER reference_history_update INSTEAD OF UPDATE ON reference_sync_journal
BEGIN
  UPDATE reference_sync_journal_packed
  SET digest = NEW.digest,
      state = NEW.state,
      created_at = NEW.created_at,
      payload = CASE WHEN NEW.payload IS OLD.payload THEN payload ELSE history_pack(NEW.payload) END,
      signed_envelope = CASE WHEN NEW.signed_envelope IS OLD.signed_envelope THEN signed_envelope
                             ELSE history_pack(NEW.signed_envelope) END
  WHERE version = OLD.version;
END;

CREATE TRIGGER reference_history_delete INSTEAD OF DELETE ON reference_sync_journal
BEGIN
  DELETE FROM reference_sync_journal_packed WHERE version = OLD.version;
END;
