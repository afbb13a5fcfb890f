ALTER TABLE ite_sheets ADD COLUMN deleted_at TEXT;
