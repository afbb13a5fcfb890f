// Template descriptors: the printed worksheets of a workbook form (area, sizes, merges, cells, styles,
// pictures), generated from the workbook by scripts/maintenance_templates.py and loaded on demand.

// A run of rich text inside a cell, with its own font.
export interface Run {
  t: string;
  sz?: number;
  n?: string;
  b?: boolean;
  i?: boolean;
  s?: boolean;
  u?: boolean;
  c?: string;
  va?: 'sup' | 'sub';
}

// A cell's value: text, a number, or rich text runs.
export type CellValue = string | number | Run[];

export interface Style {
  font?: { sz?: number; n?: string; b?: boolean; i?: boolean; u?: boolean; s?: boolean; c?: string; va?: string };
  fill?: string | { g: string[] };
  border?: Partial<Record<'l' | 'r' | 't' | 'b' | 'd', [string, string]>> & { du?: boolean; dd?: boolean };
  al?: { h?: string; v?: string; wrap?: boolean; rot?: number; shrink?: boolean; ind?: number };
  date?: boolean;
  fmt?: string;
}

export interface Drawing {
  x: number;
  y: number;
  w: number;
  h: number;
  k?: string;
  src?: string;
}

export interface DescriptorSheet {
  name: string;
  area: [number, number, number, number];
  cols: number[];
  rows: number[];
  merges: [number, number, number, number][];
  cells: [number, number, number, CellValue?][];
  breaks?: number[];
  page: { orientation: 'portrait' | 'landscape'; paper: number; scale?: number; margins?: [number, number, number, number] };
  drawings: Drawing[];
}

export interface Descriptor {
  source: string;
  sheets: DescriptorSheet[];
  media: Record<string, string>;
  styles: Style[];
}

// Each descriptor is its own chunk, fetched the first time a sheet of that form is drawn.
const MODULES: Record<string, () => Promise<{ default: unknown }>> = {
  bsp: () => import('./templates/bsp.json', { with: { type: 'json' } }),
  lampes: () => import('./templates/lampes.json', { with: { type: 'json' } }),
  'lampes-datzd': () => import('./templates/lampes-datzd.json', { with: { type: 'json' } }),
  'alimentations': () => import('./templates/alimentations.json', { with: { type: 'json' } }),
  'alizet-mca': () => import('./templates/alizet-mca.json', { with: { type: 'json' } }),
  'annonce': () => import('./templates/annonce.json', { with: { type: 'json' } }),
  'cmpt': () => import('./templates/cmpt.json', { with: { type: 'json' } }),
  'dbc': () => import('./templates/dbc.json', { with: { type: 'json' } }),
  'dvl-pm': () => import('./templates/dvl-pm.json', { with: { type: 'json' } }),
  'vcm': () => import('./templates/vcm.json', { with: { type: 'json' } }),
  'cdv-um71': () => import('./templates/cdv-um71.json', { with: { type: 'json' } }),
  'cdv-um71-cb': () => import('./templates/cdv-um71-cb.json', { with: { type: 'json' } }),
  isolement: () => import('./templates/isolement.json', { with: { type: 'json' } }),
  terre: () => import('./templates/terre.json', { with: { type: 'json' } }),
  'terre-identification': () => import('./templates/terre-identification.json', { with: { type: 'json' } }),
};
const cache = new Map<string, Promise<Descriptor>>();

export function loadTemplate(name: string): Promise<Descriptor> {
  let found = cache.get(name);
  if (!found) {
    const load = MODULES[name];
    if (!load) return Promise.reject(new Error(`Modèle Excel « ${name} » introuvable.`));
    const loading = load().then((m) => m.default as Descriptor);
    loading.catch(() => cache.delete(name));
    cache.set(name, loading);
    found = loading;
  }
  return found;
}

export function descriptor_sheet(d: Descriptor, name: string): DescriptorSheet {
  const s = d.sheets.find((x) => x.name === name);
  if (!s) throw new Error(`Feuille ${name} absente du gabarit ${d.source}`);
  return s;
}

export const PAPER: Record<number, [number, number]> = {
  9: [595.28, 841.89],
  8: [841.89, 1190.55],
  1: [612, 792],
};

export function page_size(sheet: DescriptorSheet): [number, number] {
  const [w, h] = PAPER[sheet.page.paper] ?? PAPER[9];
  return sheet.page.orientation === 'landscape' ? [h, w] : [w, h];
}
