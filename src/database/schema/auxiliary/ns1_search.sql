-- The NS1 catalogue search finds the rows whose search text holds the normalised query, or whose code holds the
-- query as typed: a trigram full-text index of both (any part of three characters or more, letter case aside)
-- gives the rows that may hold it, and the search's own filter decides on them. An exact code is found by its
-- index. Kept by these triggers in the same transaction as the row, whoever writes it; filled once for the rows
-- written before the index existed.
CREATE VIRTUAL TABLE IF NOT EXISTS ns1_rows_fts USING fts5(
  search_text,
  code,
  content='ns1_rows',
  content_rowid='rowid',
  tokenize='trigram'
);
CREATE TRIGGER IF NOT EXISTS ns1_rows_fts_insert AFTER INSERT ON ns1_rows
BEGIN
  INSERT INTO ns1_rows_fts(rowid,search_text,code) VALUES(NEW.rowid,NEW.search_text,NEW.code);
END;
CREATE TRIGGER IF NOT EXISTS ns1_rows_fts_delete AFTER DELETE ON ns1_rows
BEGIN
  INSERT INTO ns1_rows_fts(ns1_rows_fts,rowid,search_text,code) VALUES('delete',OLD.rowid,OLD.search_text,OLD.code);
END;
CREATE TRIGGER IF NOT EXISTS ns1_rows_fts_update AFTER UPDATE OF search_text,code ON ns1_rows
BEGIN
  INSERT INTO ns1_rows_fts(ns1_rows_fts,rowid,search_text,code) VALUES('delete',OLD.rowid,OLD.search_text,OLD.code);
  INSERT INTO ns1_rows_fts(rowid,search_text,code) VALUES(NEW.rowid,NEW.search_text,NEW.code);
END;
INSERT INTO ns1_rows_fts(ns1_rows_fts) VALUES('rebuild');
CREATE INDEX IF NOT EXISTS ns1_rows_code ON ns1_rows(version_id,code);
