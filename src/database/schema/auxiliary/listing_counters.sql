-- Derived data the listings read instead of whole payloads: per VT book its reserve counters, per anomaly
-- sheet its status, per project their sums and the lifted reserves of each book once worked out (the
-- outbox's share: its triggers in database/sync/kinds/cahier_acts.sql, its index by entity in database/sync/derived.sql). Outside the numbered schema: created when missing at every open, and filled for
-- the rows written before it existed. The triggers keep it in the same transaction as the row it derives
-- from, whoever writes that row.

-- Per VT book: trashed or not, reserves open and lifted (a reserve without a lift, or no record, is open).
-- A payload that is not JSON counts as a book without reserves rather than failing the write that stores
-- it: the listings never fail on one unreadable book.
CREATE TABLE IF NOT EXISTS cahier_vt_counters (
  cahier_id TEXT PRIMARY KEY REFERENCES cahiers_vt(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL,
  trashed INTEGER NOT NULL,
  reserves_open INTEGER NOT NULL,
  reserves_lifted INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS cahier_vt_counters_project ON cahier_vt_counters(project_id,trashed);
CREATE TRIGGER IF NOT EXISTS cahier_vt_counters_insert AFTER INSERT ON cahiers_vt
BEGIN
  INSERT OR REPLACE INTO cahier_vt_counters VALUES(NEW.id,NEW.project_id,
    CASE WHEN json_valid(NEW.payload) THEN coalesce(json_type(NEW.payload,'$.trashedAt'),'null')<>'null' ELSE 0 END,
    CASE WHEN json_valid(NEW.payload) AND json_type(NEW.payload,'$.reserves')='array' THEN (SELECT count(*) FROM json_each(NEW.payload,'$.reserves') r
      WHERE coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')='null') ELSE 0 END,
    CASE WHEN json_valid(NEW.payload) AND json_type(NEW.payload,'$.reserves')='array' THEN (SELECT count(*) FROM json_each(NEW.payload,'$.reserves') r
      WHERE coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')<>'null') ELSE 0 END);
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_counters_update AFTER UPDATE OF id,project_id,payload ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_counters WHERE cahier_id=OLD.id;
  INSERT OR REPLACE INTO cahier_vt_counters VALUES(NEW.id,NEW.project_id,
    CASE WHEN json_valid(NEW.payload) THEN coalesce(json_type(NEW.payload,'$.trashedAt'),'null')<>'null' ELSE 0 END,
    CASE WHEN json_valid(NEW.payload) AND json_type(NEW.payload,'$.reserves')='array' THEN (SELECT count(*) FROM json_each(NEW.payload,'$.reserves') r
      WHERE coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')='null') ELSE 0 END,
    CASE WHEN json_valid(NEW.payload) AND json_type(NEW.payload,'$.reserves')='array' THEN (SELECT count(*) FROM json_each(NEW.payload,'$.reserves') r
      WHERE coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')<>'null') ELSE 0 END);
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_counters_delete AFTER DELETE ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_counters WHERE cahier_id=OLD.id;
END;

-- Per anomaly sheet: its status, as the listing counts it.
CREATE TABLE IF NOT EXISTS fiche_anomalie_counters (
  id TEXT PRIMARY KEY REFERENCES fiches_anomalie(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL,
  status TEXT
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS fiche_anomalie_counters_project ON fiche_anomalie_counters(project_id,status);
CREATE TRIGGER IF NOT EXISTS fiche_anomalie_counters_insert AFTER INSERT ON fiches_anomalie
BEGIN
  INSERT OR REPLACE INTO fiche_anomalie_counters VALUES(NEW.id,NEW.project_id,CASE WHEN json_valid(NEW.payload) THEN json_extract(NEW.payload,'$.status') END);
END;
CREATE TRIGGER IF NOT EXISTS fiche_anomalie_counters_update AFTER UPDATE OF id,project_id,payload ON fiches_anomalie
BEGIN
  DELETE FROM fiche_anomalie_counters WHERE id=OLD.id;
  INSERT OR REPLACE INTO fiche_anomalie_counters VALUES(NEW.id,NEW.project_id,CASE WHEN json_valid(NEW.payload) THEN json_extract(NEW.payload,'$.status') END);
END;
CREATE TRIGGER IF NOT EXISTS fiche_anomalie_counters_delete AFTER DELETE ON fiches_anomalie
BEGIN
  DELETE FROM fiche_anomalie_counters WHERE id=OLD.id;
END;

-- Per project, the sums of the two tables above that the project list shows, kept by their writes.
CREATE TABLE IF NOT EXISTS project_listing_counters (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  cahiers INTEGER NOT NULL DEFAULT 0,
  reserves_open INTEGER NOT NULL DEFAULT 0,
  reserves_lifted INTEGER NOT NULL DEFAULT 0,
  fa_open INTEGER NOT NULL DEFAULT 0,
  fa_total INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS project_listing_book_in AFTER INSERT ON cahier_vt_counters WHEN NEW.trashed=0
BEGIN
  INSERT INTO project_listing_counters(project_id,cahiers,reserves_open,reserves_lifted)
  VALUES(NEW.project_id,1,NEW.reserves_open,NEW.reserves_lifted) ON CONFLICT(project_id) DO UPDATE SET
  cahiers=cahiers+1,reserves_open=reserves_open+excluded.reserves_open,
  reserves_lifted=reserves_lifted+excluded.reserves_lifted;
END;
CREATE TRIGGER IF NOT EXISTS project_listing_book_out AFTER DELETE ON cahier_vt_counters WHEN OLD.trashed=0
BEGIN
  UPDATE project_listing_counters SET cahiers=cahiers-1,reserves_open=reserves_open-OLD.reserves_open,
  reserves_lifted=reserves_lifted-OLD.reserves_lifted WHERE project_id=OLD.project_id;
END;
CREATE TRIGGER IF NOT EXISTS project_listing_sheet_in AFTER INSERT ON fiche_anomalie_counters
BEGIN
  INSERT INTO project_listing_counters(project_id,fa_open,fa_total)
  VALUES(NEW.project_id,coalesce(NEW.status IN('a_envoyer','envoyee','ar_moe'),0),coalesce(NEW.status<>'annulee',0))
  ON CONFLICT(project_id) DO UPDATE SET fa_open=fa_open+excluded.fa_open,fa_total=fa_total+excluded.fa_total;
END;
CREATE TRIGGER IF NOT EXISTS project_listing_sheet_out AFTER DELETE ON fiche_anomalie_counters
BEGIN
  UPDATE project_listing_counters SET fa_open=fa_open-coalesce(OLD.status IN('a_envoyer','envoyee','ar_moe'),0),
  fa_total=fa_total-coalesce(OLD.status<>'annulee',0) WHERE project_id=OLD.project_id;
END;

-- Per VT book, the ids of the reserves lifted in the book as its acts make it (a JSON array), worked out by
-- the anomaly listing when missing. Any write of the book, of one of its acts, or of the outbox state of one
-- of its acts (database/sync/kinds/cahier_acts.sql) drops the row.
CREATE TABLE IF NOT EXISTS cahier_vt_lifted_reserves (
  cahier_id TEXT PRIMARY KEY REFERENCES cahiers_vt(id) ON DELETE CASCADE,
  reserve_ids TEXT NOT NULL
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_book_insert AFTER INSERT ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id=NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_book_update AFTER UPDATE ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id IN(OLD.id,NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_book_delete AFTER DELETE ON cahiers_vt
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id=OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_act_insert AFTER INSERT ON cahier_vt_acts
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id=NEW.cahier_id;
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_act_update AFTER UPDATE ON cahier_vt_acts
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id IN(OLD.cahier_id,NEW.cahier_id);
END;
CREATE TRIGGER IF NOT EXISTS cahier_vt_lifted_act_delete AFTER DELETE ON cahier_vt_acts
BEGIN
  DELETE FROM cahier_vt_lifted_reserves WHERE cahier_id=OLD.cahier_id;
END;

-- A project without its sums gets them from the per-row counters as they stand (none at all when those
-- tables were just created); the rows filled below then add to them through the triggers above.
INSERT INTO project_listing_counters SELECT p.id,
  (SELECT count(*) FROM cahier_vt_counters c WHERE c.project_id=p.id AND c.trashed=0),
  (SELECT coalesce(sum(reserves_open),0) FROM cahier_vt_counters c WHERE c.project_id=p.id AND c.trashed=0),
  (SELECT coalesce(sum(reserves_lifted),0) FROM cahier_vt_counters c WHERE c.project_id=p.id AND c.trashed=0),
  (SELECT coalesce(sum(status IN('a_envoyer','envoyee','ar_moe')),0) FROM fiche_anomalie_counters f WHERE f.project_id=p.id),
  (SELECT coalesce(sum(status<>'annulee'),0) FROM fiche_anomalie_counters f WHERE f.project_id=p.id)
  FROM projects p WHERE NOT EXISTS(SELECT 1 FROM project_listing_counters s WHERE s.project_id=p.id);

-- Rows written before the counters existed get theirs.
INSERT INTO cahier_vt_counters SELECT c.id,c.project_id,
    CASE WHEN json_valid(c.payload) THEN coalesce(json_type(c.payload,'$.trashedAt'),'null')<>'null' ELSE 0 END,
    CASE WHEN json_valid(c.payload) AND json_type(c.payload,'$.reserves')='array' THEN (SELECT count(*) FROM json_each(c.payload,'$.reserves') r
      WHERE coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')='null') ELSE 0 END,
    CASE WHEN json_valid(c.payload) AND json_type(c.payload,'$.reserves')='array' THEN (SELECT count(*) FROM json_each(c.payload,'$.reserves') r
      WHERE coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')<>'null') ELSE 0 END
  FROM cahiers_vt c WHERE NOT EXISTS(SELECT 1 FROM cahier_vt_counters k WHERE k.cahier_id=c.id);
INSERT INTO fiche_anomalie_counters SELECT f.id,f.project_id,CASE WHEN json_valid(f.payload) THEN json_extract(f.payload,'$.status') END
  FROM fiches_anomalie f WHERE NOT EXISTS(SELECT 1 FROM fiche_anomalie_counters k WHERE k.id=f.id);
