-- Company authorship: the author of each company is the user of its earliest save.
ALTER TABLE companies ADD COLUMN created_by TEXT REFERENCES users(id);
ALTER TABLE companies ADD COLUMN deleted_at TEXT;

UPDATE companies SET created_by = (
  SELECT a.user_id FROM audit_events a
  WHERE a.entity_type = 'company' AND a.entity_id = companies.id AND a.action = 'company_saved'
  ORDER BY a.created_at, a.id
  LIMIT 1
);
