-- The base an operation was queued on (the state the platform last accepted), apart from the operation's row:
-- a receipt rewrites that row whole (its status and receipt), and a VT book's base is as long as its request,
-- so that every receipt read the base again, and wrote it again, though only a conflict uses it. An operation
-- queued from now on keeps its base here and none in its row; one queued before keeps it in its row, as it
-- was written (the readers take the row's when none is here). Deleting the operation deletes its base.
CREATE TABLE sync_outbox_bases (
  sequence INTEGER PRIMARY KEY,
  base_json TEXT NOT NULL
);
CREATE TRIGGER sync_outbox_bases_follow_operation AFTER DELETE ON sync_outbox
BEGIN
  DELETE FROM sync_outbox_bases WHERE sequence = OLD.sequence;
END;
CREATE TRIGGER sync_operation_base_immutable BEFORE UPDATE ON sync_outbox_bases
BEGIN
  SELECT RAISE(ABORT, 'Immutable sync operation');
END;
