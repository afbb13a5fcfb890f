-- Safety documents (such as a safety briefing); deleted for good, no bin.
CREATE TABLE safety_documents (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  kind TEXT NOT NULL,
  doc_date TEXT NOT NULL,
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX safety_documents_project ON safety_documents(project_id,kind,doc_date);
