-- Battery-discharge tests with their readings and bench recordings; deleted for good, no bin.
CREATE TABLE battery_tests (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  test_date TEXT NOT NULL,
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX battery_tests_project ON battery_tests(project_id,test_date);
