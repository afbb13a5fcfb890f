-- Only explicitly retired, unaccepted activation requests may be erased.
DROP TRIGGER sync_operation_no_delete;
CREATE TRIGGER sync_operation_no_delete BEFORE DELETE ON sync_outbox
WHEN NOT (
    EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = OLD.project_id)
    OR (OLD.kind = 'cahier_vt_act' AND OLD.status = 'superseded'
       AND json_extract(OLD.request_json, '$.payload.data.event.action.type') IS 'start')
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
  ))
BEGIN
  SELECT RAISE(ABORT, 'Retained history');
END;
