CREATE TABLE ns1_deleted_requests (
  request_id TEXT PRIMARY KEY REFERENCES ns1_requests(id),
  actor TEXT NOT NULL REFERENCES users(id),
  deleted_at TEXT NOT NULL
);
