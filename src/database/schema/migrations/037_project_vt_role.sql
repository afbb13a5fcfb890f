-- The VT role is signed by the server for each project; NULL keeps the account VT manager.
ALTER TABLE project_access_grants ADD COLUMN role TEXT CHECK(role IS NULL OR role IN ('responsable','agent'));
