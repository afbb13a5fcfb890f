-- A book deleted for good by the VT manager leaves the workstation with its photos, its anomaly
-- sheets and all their operations, pending ones included (the server now refuses them).
CREATE TABLE cahier_vt_purges (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  purged_at TEXT NOT NULL
);

CREATE TABLE fiche_anomalie_purges (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  purged_at TEXT NOT NULL
);

-- An operation may be deleted when: its project is tombstoned (A); it is a retired activation
-- request (B); it belongs to a purged photo (C), battery test (D) or maintenance sheet (E) and the
-- server has processed it; it belongs to a purged VT book, directly (F) or through the book named
-- in its request (G), or to a purged anomaly sheet (H). A receipt may be deleted only while its
-- operation exists and may itself be deleted.
DROP TRIGGER sync_operation_no_delete;
CREATE TRIGGER sync_operation_no_delete BEFORE DELETE ON sync_outbox
WHEN NOT (
    EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = OLD.project_id)
    OR (OLD.kind = 'cahier_vt_act' AND OLD.status = 'superseded'
       AND json_extract(OLD.request_json, '$.payload.data.event.action.type') IS 'start')
    OR (OLD.kind = 'cahier_vt_photo' AND OLD.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM cahier_vt_photo_purges WHERE id = OLD.entity_id))
    OR (OLD.kind = 'battery_test' AND OLD.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM battery_test_purges WHERE id = OLD.entity_id))
    OR (OLD.kind = 'fiche_maintenance' AND OLD.status NOT IN ('pending','blocked')
       AND EXISTS (SELECT 1 FROM maintenance_sheet_purges WHERE id = OLD.entity_id))
    OR (OLD.kind = 'cahier_vt' AND EXISTS (SELECT 1 FROM cahier_vt_purges WHERE id = OLD.entity_id))
    OR (OLD.kind IN ('cahier_vt_photo','cahier_vt_act')
       AND EXISTS (SELECT 1 FROM cahier_vt_purges
                   WHERE id = coalesce(json_extract(OLD.request_json, '$.payload.data.cahierId'),
                                       json_extract(OLD.request_json, '$.payload.data.event.cahierId'))))
    OR (OLD.kind = 'fiche_anomalie' AND EXISTS (SELECT 1 FROM fiche_anomalie_purges WHERE id = OLD.entity_id))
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
