-- Project models: private publications and scenario evidence.
CREATE TABLE project_model_state (
  organization_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  max_version INTEGER NOT NULL,
  max_digest TEXT NOT NULL,
  installed_version INTEGER NOT NULL,
  last_observed_at INTEGER NOT NULL,
  PRIMARY KEY(organization_id,project_id)
);

CREATE TABLE project_model_releases (
  organization_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  envelope BLOB NOT NULL,
  installed_at INTEGER NOT NULL,
  PRIMARY KEY(organization_id,project_id,version)
);

CREATE TABLE project_model_history (
  organization_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  id TEXT NOT NULL,
  binding_id TEXT NOT NULL,
  bundle_version INTEGER NOT NULL,
  reference_version INTEGER NOT NULL,
  request TEXT NOT NULL,
  result TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(organization_id,project_id,id)
);
