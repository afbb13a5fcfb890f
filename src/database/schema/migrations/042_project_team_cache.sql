CREATE TABLE project_team_cache (
  account_id TEXT NOT NULL,
  organization_id TEXT NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  payload TEXT NOT NULL,
  PRIMARY KEY(account_id,organization_id,project_id)
);
