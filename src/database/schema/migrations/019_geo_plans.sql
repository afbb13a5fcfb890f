-- Plans, their sources and their history.
CREATE TABLE geo_plans (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  revision INTEGER NOT NULL,
  document_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX geo_plans_project ON geo_plans(project_id);

CREATE TABLE geo_sources (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  kind TEXT NOT NULL,
  bytes BLOB NOT NULL,
  UNIQUE(project_id,sha256)
);

CREATE TABLE geo_analysis_cache (
  project_id TEXT NOT NULL REFERENCES projects(id),
  cache_key TEXT NOT NULL,
  result_json TEXT NOT NULL,
  PRIMARY KEY(project_id,cache_key)
);

CREATE TABLE geo_plan_history (
  operation_id TEXT PRIMARY KEY,
  plan_id TEXT NOT NULL REFERENCES geo_plans(id),
  revision INTEGER NOT NULL,
  actor TEXT NOT NULL REFERENCES users(id),
  document_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(plan_id,revision)
);
