-- Acknowledgements are preserved across server restoration and reconciliation.
CREATE TABLE sync_receipt_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  operation_id TEXT NOT NULL REFERENCES sync_outbox(operation_id),
  receipt_json TEXT NOT NULL,
  received_at TEXT NOT NULL,
  UNIQUE(operation_id,receipt_json)
);

INSERT INTO sync_receipt_history (operation_id, receipt_json, received_at)
SELECT operation_id, receipt_json, created_at FROM sync_outbox WHERE receipt_json IS NOT NULL;

CREATE TRIGGER sync_receipt_no_update BEFORE UPDATE ON sync_receipt_history
BEGIN
  SELECT RAISE(ABORT, 'Immutable receipt history');
END;
CREATE TRIGGER sync_receipt_no_delete BEFORE DELETE ON sync_receipt_history
BEGIN
  SELECT RAISE(ABORT, 'Immutable receipt history');
END;
