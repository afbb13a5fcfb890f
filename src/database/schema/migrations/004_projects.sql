-- Companies, projects and the first project records.
CREATE TABLE companies (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  logo_hash TEXT,
  revision INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  number TEXT NOT NULL,
  company_id TEXT REFERENCES companies(id),
  status TEXT NOT NULL CHECK(status IN ('preparation','active','completed','archived')),
  details_json TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX projects_company ON projects(company_id);

CREATE TABLE sites (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  fields_json TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE installations (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  site_id TEXT REFERENCES sites(id),
  fields_json TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX installations_project ON installations(project_id);

CREATE TABLE equipment (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  installation_id TEXT NOT NULL REFERENCES installations(id),
  fields_json TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX equipment_installation ON equipment(installation_id);

CREATE TABLE interventions (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  installation_id TEXT REFERENCES installations(id),
  equipment_id TEXT REFERENCES equipment(id),
  fields_json TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX interventions_project ON interventions(project_id);

ALTER TABLE ite_sheets ADD COLUMN project_id TEXT REFERENCES projects(id);
ALTER TABLE ite_sheets ADD COLUMN installation_id TEXT REFERENCES installations(id);
ALTER TABLE ite_sheets ADD COLUMN intervention_id TEXT REFERENCES interventions(id);
ALTER TABLE ite_sheets ADD COLUMN completed_at TEXT;
CREATE INDEX ite_sheets_project ON ite_sheets(project_id);
