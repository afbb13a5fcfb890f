-- The start's look for duplicate sources (project, digest and kind alike) reads this index alone, never the
-- files' bytes; it serves the look-ups by project and digest as the index it replaces did.
CREATE INDEX geo_sources_hash_kind ON geo_sources (project_id, sha256, kind);
DROP INDEX geo_sources_hash;
