-- The search of the cached procedure documents reads what each searchable block gives it, kept beside the
-- cached revision instead of parsing every document at each search: per revision its lower-cased reference,
-- its effective date and how the search reads it (`mode`: 1 from its kept blocks; 0 its stored document does
-- not read, and the search refuses it as reading it would; 2 read whole, a hit that cannot be kept); per block the lower-cased text the search looks
-- into and the hit it answers, under a trigram full-text index (a search term is any part of a word). The
-- cache writes a revision's rows with the revision; these triggers drop them with it, whoever deletes or
-- changes it. A revision cached before these tables existed is indexed by the start-up upkeep.
CREATE TABLE IF NOT EXISTS procedure_search_documents (
  key INTEGER PRIMARY KEY,
  revision_id TEXT NOT NULL UNIQUE,
  mode INTEGER NOT NULL,
  reference TEXT NOT NULL,
  effective_at TEXT
);
CREATE TABLE IF NOT EXISTS procedure_search_blocks (
  id INTEGER PRIMARY KEY,
  document INTEGER NOT NULL,
  haystack TEXT NOT NULL,
  hit TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS procedure_search_blocks_document ON procedure_search_blocks(document);
CREATE VIRTUAL TABLE IF NOT EXISTS procedure_search_fts USING fts5(
  haystack,
  content='procedure_search_blocks',
  content_rowid='id',
  tokenize='trigram'
);
CREATE TRIGGER IF NOT EXISTS procedure_search_blocks_insert AFTER INSERT ON procedure_search_blocks
BEGIN
  INSERT INTO procedure_search_fts(rowid,haystack) VALUES(NEW.id,NEW.haystack);
END;
CREATE TRIGGER IF NOT EXISTS procedure_search_blocks_delete AFTER DELETE ON procedure_search_blocks
BEGIN
  INSERT INTO procedure_search_fts(procedure_search_fts,rowid,haystack) VALUES('delete',OLD.id,OLD.haystack);
END;
CREATE TRIGGER IF NOT EXISTS procedure_search_uncached AFTER DELETE ON procedure_document_cache
BEGIN
  DELETE FROM procedure_search_blocks WHERE document IN(SELECT key FROM procedure_search_documents WHERE
    revision_id=OLD.id);
  DELETE FROM procedure_search_documents WHERE revision_id=OLD.id;
END;
-- A revision whose stored document changes is read whole again by the search until the upkeep indexes it.
CREATE TRIGGER IF NOT EXISTS procedure_search_recached AFTER UPDATE ON procedure_document_cache
BEGIN
  DELETE FROM procedure_search_blocks WHERE document IN(SELECT key FROM procedure_search_documents WHERE
    revision_id=OLD.id);
  DELETE FROM procedure_search_documents WHERE revision_id=OLD.id;
END;
-- A new random stamp at every change of the stored catalogue or of what is kept of a revision: the search keeps
-- what it reads of both in memory while the stamp stays (a rolled-back change takes its stamp back with it).
CREATE TABLE IF NOT EXISTS procedure_search_stamp (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  token BLOB NOT NULL
);
INSERT OR IGNORE INTO procedure_search_stamp VALUES(1,randomblob(16));
CREATE TRIGGER IF NOT EXISTS procedure_search_stamp_catalog_insert AFTER INSERT ON procedure_catalog_cache
BEGIN
  UPDATE procedure_search_stamp SET token=randomblob(16);
END;
CREATE TRIGGER IF NOT EXISTS procedure_search_stamp_catalog_update AFTER UPDATE ON procedure_catalog_cache
BEGIN
  UPDATE procedure_search_stamp SET token=randomblob(16);
END;
CREATE TRIGGER IF NOT EXISTS procedure_search_stamp_catalog_delete AFTER DELETE ON procedure_catalog_cache
BEGIN
  UPDATE procedure_search_stamp SET token=randomblob(16);
END;
CREATE TRIGGER IF NOT EXISTS procedure_search_stamp_revision_insert AFTER INSERT ON procedure_search_documents
BEGIN
  UPDATE procedure_search_stamp SET token=randomblob(16);
END;
CREATE TRIGGER IF NOT EXISTS procedure_search_stamp_revision_update AFTER UPDATE ON procedure_search_documents
BEGIN
  UPDATE procedure_search_stamp SET token=randomblob(16);
END;
CREATE TRIGGER IF NOT EXISTS procedure_search_stamp_revision_delete AFTER DELETE ON procedure_search_documents
BEGIN
  UPDATE procedure_search_stamp SET token=randomblob(16);
END;
