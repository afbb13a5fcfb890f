-- Profile-local business replication; every unacknowledged branch remains.
CREATE TABLE sync_outbox (
  sequence INTEGER PRIMARY KEY AUTOINCREMENT,
  operation_id TEXT NOT NULL UNIQUE,
  entity_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  request_json TEXT NOT NULL,
  base_json TEXT,
  status TEXT NOT NULL CHECK(status IN ('pending','accepted','conflict','blocked','quarantined','rejected','superseded')),
  receipt_json TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX sync_outbox_pending ON sync_outbox(status,sequence);

CREATE TABLE sync_bases (
  kind TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  state_json TEXT NOT NULL,
  PRIMARY KEY(kind,entity_id)
);

CREATE TABLE sync_cursor (
  id INTEGER PRIMARY KEY CHECK(id=1),
  cursor_json TEXT NOT NULL
);

CREATE TABLE sync_conflicts (
  operation_id TEXT PRIMARY KEY REFERENCES sync_outbox(operation_id),
  entity_id TEXT NOT NULL,
  base_json TEXT,
  local_json TEXT NOT NULL,
  remote_json TEXT,
  resolved_by TEXT,
  reason TEXT NOT NULL
);

CREATE TABLE sync_reconciliation (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reason TEXT NOT NULL,
  old_cursor TEXT,
  new_cursor TEXT NOT NULL,
  created_at TEXT NOT NULL,
  acknowledged_at TEXT
);

-- Status and receipt stay updatable.
CREATE TRIGGER sync_operation_immutable BEFORE UPDATE OF operation_id, entity_id, project_id, kind, request_json, base_json ON sync_outbox
BEGIN
  SELECT RAISE(ABORT, 'Immutable sync operation');
END;
CREATE TRIGGER sync_operation_no_delete BEFORE DELETE ON sync_outbox
BEGIN
  SELECT RAISE(ABORT, 'Sync operation history retained');
END;
