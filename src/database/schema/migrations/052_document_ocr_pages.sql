-- OCR page cache of collection reading, local to the workstation.
CREATE TABLE document_ocr_pages (
  project_id TEXT NOT NULL,
  document_id TEXT NOT NULL,
  source_hash TEXT NOT NULL,
  page INTEGER NOT NULL CHECK(page > 0),
  step TEXT NOT NULL CHECK(step IN ('page','garde')),
  engine TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(document_id, source_hash, page, step, engine)
);
CREATE INDEX document_ocr_pages_project ON document_ocr_pages(project_id);
