-- Zero or empty provenance marks a legacy record whose provenance is not known.
ALTER TABLE knowledge_scenario_history ADD COLUMN bundle_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE knowledge_scenario_history ADD COLUMN model_fingerprint TEXT NOT NULL DEFAULT '';
