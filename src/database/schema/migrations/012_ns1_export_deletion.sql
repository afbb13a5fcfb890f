-- Exports may now be deleted explicitly; updates stay forbidden.
DROP TRIGGER ns1_exports_retained;
