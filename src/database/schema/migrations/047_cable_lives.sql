-- Cable-life sheets, cable settings and the cable-type catalogue.
CREATE TABLE cable_types (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  count INTEGER NOT NULL,
  section_mm2 REAL,
  symbol TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
INSERT INTO cable_types (id, name, kind, count, section_mm2, symbol, updated_at) VALUES
  ('zpfu-1p', 'ZPFU 1P 1 mm²', 'paire', 1, 1, '0.843.6380', ''),
  ('zpfu-2p', 'ZPFU 2P 1 mm²', 'paire', 2, 1, '0.843.6400', ''),
  ('zpfu-4p', 'ZPFU 4P 1 mm²', 'paire', 4, 1, '0.843.6340', ''),
  ('zpfu-7p', 'ZPFU 7P 1 mm²', 'paire', 7, 1, '0.843.6345', ''),
  ('zpfu-14p', 'ZPFU 14P 1 mm²', 'paire', 14, 1, '0.843.6355', ''),
  ('zpfu-21p', 'ZPFU 21P 1 mm²', 'paire', 21, 1, '0.843.6360', ''),
  ('zpfu-28p', 'ZPFU 28P 1 mm²', 'paire', 28, 1, '0.843.6365', ''),
  ('zpfu-56p', 'ZPFU 56P 1 mm²', 'paire', 56, 1, '0.843.6370', ''),
  ('zpau-4p', 'ZPAU 4P 1 mm²', 'paire', 4, 1, '7.843.4099', ''),
  ('zpau-7p', 'ZPAU 7P 1 mm²', 'paire', 7, 1, '7.843.4092', ''),
  ('zpau-14p', 'ZPAU 14P 1 mm²', 'paire', 14, 1, '7.843.4094', ''),
  ('zpau-21p', 'ZPAU 21P 1 mm²', 'paire', 21, 1, '7.843.4096', ''),
  ('zpau-28p', 'ZPAU 28P 1 mm²', 'paire', 28, 1, '7.843.4098', ''),
  ('zpau-56p', 'ZPAU 56P 1 mm²', 'paire', 56, 1, '7.843.4100', ''),
  ('scg-6c', 'SCG 6C 1 mm²', 'conducteur', 6, 1, '', ''),
  ('scg-8c-4', 'SCG 8C 4 mm²', 'conducteur', 8, 4, '', ''),
  ('scg-12c', 'SCG 12C', 'conducteur', 12, NULL, '', '');

CREATE TABLE cable_lives (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  name TEXT NOT NULL,
  revision INTEGER NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(project_id, name COLLATE NOCASE)
);

CREATE TABLE cable_settings (
  project_id TEXT PRIMARY KEY REFERENCES projects(id),
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
