-- One receipt row per operation and receipt text, as before, without a unique key on the text: a receipt holds
-- a whole book (about 250 KB), and SQLite read both overflowing texts whole at every comparison of every
-- insert into that key. The rule is kept by a trigger that compares a new text only with the receipts of its
-- own operation (none, most often), found through an index on the operation; a repeated receipt is passed
-- over, as the insert's "DO NOTHING" did. No function of the program's is needed, so any SQLite tool still
-- checks and writes the file. The rows, their ids and the id sequence stay as they are.
CREATE TEMP TABLE receipt_sequence AS SELECT seq FROM sqlite_sequence WHERE name = 'sync_receipt_history';
CREATE TABLE sync_receipt_history_digested (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  operation_id TEXT NOT NULL REFERENCES sync_outbox(operation_id),
  receipt_json TEXT NOT NULL,
  received_at TEXT NOT NULL
);
INSERT INTO sync_receipt_history_digested (id, operation_id, receipt_json, received_at)
SELECT id, operation_id, receipt_json, received_at FROM sync_receipt_history ORDER BY id;
DROP TABLE sync_receipt_history;
ALTER TABLE sync_receipt_history_digested RENAME TO sync_receipt_history;
UPDATE sqlite_sequence SET seq = max(seq, (SELECT coalesce(max(seq), 0) FROM temp.receipt_sequence))
WHERE name = 'sync_receipt_history';
INSERT INTO sqlite_sequence (name, seq)
SELECT 'sync_receipt_history', seq FROM temp.receipt_sequence
WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'sync_receipt_history');
DROP TABLE temp.receipt_sequence;
CREATE INDEX sync_receipt_history_operation ON sync_receipt_history (operation_id);
CREATE TRIGGER sync_receipt_once BEFORE INSERT ON sync_receipt_history
WHEN EXISTS (SELECT 1 FROM sync_receipt_history
             WHERE operation_id = NEW.operation_id AND receipt_json = NEW.receipt_json)
BEGIN
  SELECT RAISE(IGNORE);
END;

-- The triggers went with the old table: the same ones again (the open writes the retention rule anew from
-- the replicated kinds; the lightening's marker is the one database/sync/sync_light.cpp creates).
CREATE TRIGGER sync_receipt_no_update BEFORE UPDATE ON sync_receipt_history
BEGIN
  SELECT RAISE(ABORT, 'Immutable receipt history');
END;
CREATE TRIGGER sync_receipt_no_delete BEFORE DELETE ON sync_receipt_history
WHEN NOT EXISTS (
  SELECT 1 FROM sync_outbox o WHERE o.operation_id = OLD.operation_id AND (
    EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = o.project_id)
    OR (o.kind = 'cahier_vt_act' AND o.status = 'superseded'
       AND json_extract(o.request_json, '$.payload.data.event.action.type') IS 'start')
    OR (o.kind = 'cahier_vt_photo' AND o.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM cahier_vt_photo_purges WHERE id = o.entity_id))
    OR (o.kind = 'battery_test' AND o.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM battery_test_purges WHERE id = o.entity_id))
    OR (o.kind = 'fiche_maintenance' AND o.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM maintenance_sheet_purges WHERE id = o.entity_id))
    OR (o.kind = 'cahier_vt' AND EXISTS (SELECT 1 FROM cahier_vt_purges WHERE id = o.entity_id))
    OR (o.kind IN ('cahier_vt_photo','cahier_vt_act')
       AND EXISTS (SELECT 1 FROM cahier_vt_purges
                   WHERE id = coalesce(json_extract(o.request_json, '$.payload.data.cahierId'),
                                       json_extract(o.request_json, '$.payload.data.event.cahierId'))))
    OR (o.kind = 'fiche_anomalie' AND EXISTS (SELECT 1 FROM fiche_anomalie_purges WHERE id = o.entity_id))
  ))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
CREATE TABLE IF NOT EXISTS sync_light(key TEXT PRIMARY KEY);
CREATE TRIGGER sync_light_receipt_insert AFTER INSERT ON sync_receipt_history BEGIN DELETE FROM sync_light WHERE key='op:'||NEW.operation_id; END;
