-- Derived search data only: the first guarded search rebuilds it from the installed catalogue.
DELETE FROM reference_search_fts;
DELETE FROM reference_search_active;

CREATE TABLE reference_search_generation (
  id INTEGER PRIMARY KEY CHECK(id=1),
  library_version INTEGER NOT NULL
);
