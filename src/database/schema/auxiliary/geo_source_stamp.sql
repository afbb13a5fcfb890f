-- A new random stamp at every change or deletion of a stored file: what was read and checked of the files under
-- one stamp still holds while the stamp stays (a rolled-back change takes its stamp back with it). The push of a
-- large file reads and checks it once, not at each of its batches.
CREATE TABLE IF NOT EXISTS geo_source_stamp (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  token BLOB NOT NULL
);
INSERT OR IGNORE INTO geo_source_stamp VALUES(1,randomblob(16));
CREATE TRIGGER IF NOT EXISTS geo_source_stamp_update AFTER UPDATE ON geo_sources
BEGIN
  UPDATE geo_source_stamp SET token=randomblob(16);
END;
CREATE TRIGGER IF NOT EXISTS geo_source_stamp_delete AFTER DELETE ON geo_sources
BEGIN
  UPDATE geo_source_stamp SET token=randomblob(16);
END;
