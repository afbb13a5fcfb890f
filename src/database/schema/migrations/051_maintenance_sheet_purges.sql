-- A synchronised sheet deleted here or by a colleague is erased for good and does not come back.
CREATE TABLE maintenance_sheet_purges (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  purged_at TEXT NOT NULL
);

DROP TRIGGER sync_operation_no_delete;
CREATE TRIGGER sync_operation_no_delete BEFORE DELETE ON sync_outbox
WHEN NOT (
    EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = OLD.project_id)
    OR (OLD.kind = 'cahier_vt_act' AND OLD.status = 'superseded'
       AND json_extract(OLD.request_json, '$.payload.data.event.action.type') IS 'start')
    OR (OLD.kind = 'cahier_vt_photo' AND OLD.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM cahier_vt_photo_purges WHERE id = OLD.entity_id))
    OR (OLD.kind = 'fiche_maintenance' AND OLD.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM maintenance_sheet_purges WHERE id = OLD.entity_id))
  )
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
DROP TRIGGER sync_receipt_no_delete;
CREATE TRIGGER sync_receipt_no_delete BEFORE DELETE ON sync_receipt_history
WHEN NOT EXISTS (
  SELECT 1 FROM sync_outbox o WHERE o.operation_id = OLD.operation_id AND (
    EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = o.project_id)
    OR (o.kind = 'cahier_vt_act' AND o.status = 'superseded'
       AND json_extract(o.request_json, '$.payload.data.event.action.type') IS 'start')
    OR (o.kind = 'cahier_vt_photo' AND o.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM cahier_vt_photo_purges WHERE id = o.entity_id))
    OR (o.kind = 'fiche_maintenance' AND o.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM maintenance_sheet_purges WHERE id = o.entity_id))
  ))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
