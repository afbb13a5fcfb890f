-- Identity binding of a profile to its central account.
CREATE TABLE cloud_profile_binding (
  id INTEGER PRIMARY KEY CHECK(id=1),
  environment TEXT NOT NULL,
  issuer TEXT NOT NULL,
  subject TEXT NOT NULL,
  account_id TEXT NOT NULL,
  organization_id TEXT NOT NULL,
  device_id TEXT NOT NULL
);
