-- The project records search reaches each matching passage by the rowid of its full-text row, which the
-- indexing gives the passage's rowid. An index written before that rule is rebuilt once from the passages
-- (it holds nothing else): the marker row is inserted at the first open that has this table, and its
-- insertion rebuilds the index.
CREATE TABLE IF NOT EXISTS project_record_fts_rowids (aligned INTEGER PRIMARY KEY CHECK (aligned = 1));
CREATE TRIGGER IF NOT EXISTS project_record_fts_realign AFTER INSERT ON project_record_fts_rowids
BEGIN
  DELETE FROM project_record_fts;
  INSERT INTO project_record_fts(rowid,id,project_id,text) SELECT rowid,id,project_id,text FROM project_record_passages;
END;
INSERT OR IGNORE INTO project_record_fts_rowids VALUES(1);
