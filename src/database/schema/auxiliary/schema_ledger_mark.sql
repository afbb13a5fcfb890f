-- Written at every open since the VT-book label table left the numbered schema: a version 61 recorded
-- beside this mark is a real migration's, never the earlier build's label table (database/schema/migrations.hpp).
CREATE TABLE IF NOT EXISTS schema_ledger_mark (id INTEGER PRIMARY KEY CHECK (id = 1));
