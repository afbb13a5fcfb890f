-- What a VT book's history answers of each stored revision (its life-cycle state, whether it was in the trash),
-- kept beside the revision by whatever writes it, so that the history reads neither the revisions' payloads
-- (a whole book each) nor the rows that hold them. `state` keeps the payload's value as it reads (NULL when the
-- payload does not read, which the history lists as a revision that does not read). Filled once for the
-- revisions stored before it existed (its insert trigger not there yet, or nothing kept yet).
CREATE TABLE IF NOT EXISTS cahier_vt_event_summaries (
  cahier_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  revision INTEGER NOT NULL,
  event_id TEXT NOT NULL,
  state,
  trashed INTEGER NOT NULL,
  PRIMARY KEY (cahier_id, created_at, revision, event_id)
) WITHOUT ROWID;
INSERT OR IGNORE INTO cahier_vt_event_summaries
  SELECT cahier_id,created_at,revision,id,
         CASE WHEN json_valid(payload) THEN json_extract(payload,'$.state') END,
         CASE WHEN json_valid(payload) THEN json_extract(payload,'$.trashedAt') IS NOT NULL ELSE 0 END
  FROM cahier_vt_events
  WHERE (NOT EXISTS(SELECT 1 FROM sqlite_master WHERE type='trigger' AND name='cahier_vt_event_summaries_insert') OR
         NOT EXISTS(SELECT 1 FROM cahier_vt_event_summaries));
CREATE TRIGGER IF NOT EXISTS cahier_vt_event_summaries_insert AFTER INSERT ON cahier_vt_events
BEGIN
  INSERT OR REPLACE INTO cahier_vt_event_summaries VALUES(NEW.cahier_id,NEW.created_at,NEW.revision,NEW.id,
    CASE WHEN json_valid(NEW.payload) THEN json_extract(NEW.payload,'$.state') END,
    CASE WHEN json_valid(NEW.payload) THEN json_extract(NEW.payload,'$.trashedAt') IS NOT NULL ELSE 0 END);
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_event_summaries_update AFTER UPDATE ON cahier_vt_events
BEGIN
  DELETE FROM cahier_vt_event_summaries WHERE cahier_id=OLD.cahier_id AND created_at=OLD.created_at AND
    revision=OLD.revision AND event_id=OLD.id;
  INSERT OR REPLACE INTO cahier_vt_event_summaries VALUES(NEW.cahier_id,NEW.created_at,NEW.revision,NEW.id,
    CASE WHEN json_valid(NEW.payload) THEN json_extract(NEW.payload,'$.state') END,
    CASE WHEN json_valid(NEW.payload) THEN json_extract(NEW.payload,'$.trashedAt') IS NOT NULL ELSE 0 END);
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_event_summaries_delete AFTER DELETE ON cahier_vt_events
BEGIN
  DELETE FROM cahier_vt_event_summaries WHERE cahier_id=OLD.cahier_id AND created_at=OLD.created_at AND
    revision=OLD.revision AND event_id=OLD.id;
END;
