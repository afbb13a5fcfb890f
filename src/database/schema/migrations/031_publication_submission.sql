ALTER TABLE reference_publication_drafts ADD COLUMN submitted_at TEXT;
