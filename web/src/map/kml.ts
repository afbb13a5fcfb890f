// Shared maps exported as KML: layers of placemarks turned into map features, kinds guessed from
// titles and layer names, duplicates of what the map already holds left out.
import type { FeatureKind, MapFeature } from '../api/maps';

export const KML_UNREADABLE = 'Fichier KML illisible.';
export const KML_EMPTY = 'Aucun point ni zone dans cette carte.';
export const LAYER_PREFIX = 'Calque My Maps : ';
const MAX_ZONE_POINTS = 200;

export interface KmlItem {
  kind: 'point' | 'zone';
  title: string;
  notes: string;
  coordinates: [number, number][];
}

export interface KmlLayer {
  name: string;
  items: KmlItem[];
  lines: number;
}

export interface KmlMap {
  name: string;
  layers: KmlLayer[];
}

const collapse = (s: string) => s.replace(/\s+/g, ' ').trim();

function children(el: Element, name: string): Element[] {
  return Array.from(el.children).filter((c) => c.localName === name);
}

function first(el: Element, name: string): Element | null {
  // Depth-first, in document order, any namespace.
  for (const c of Array.from(el.getElementsByTagNameNS('*', name))) return c;
  return null;
}

function direct_text(el: Element, name: string): string {
  const c = children(el, name)[0];
  return c ? c.textContent ?? '' : '';
}

/** Tuples "lng,lat[,alt]" with |lng| ≤ 180 and |lat| ≤ 85. */
export function read_tuples(text: string): [number, number][] {
  const out: [number, number][] = [];
  for (const tuple of text.trim().split(/\s+/)) {
    if (!tuple) continue;
    const parts = tuple.split(',');
    if (parts.length < 2) continue;
    const lng = Number(parts[0]);
    const lat = Number(parts[1]);
    if (parts[0].trim() === '' || parts[1].trim() === '') continue;
    if (!Number.isFinite(lng) || !Number.isFinite(lat) || Math.abs(lng) > 180 || Math.abs(lat) > 85) continue;
    out.push([lng, lat]);
  }
  return out;
}

/** A ring without its closing point, thinned to 200 points. */
export function zone_ring(points: [number, number][]): [number, number][] {
  let ring = points;
  if (ring.length > 1) {
    const a = ring[0];
    const b = ring[ring.length - 1];
    if (a[0] === b[0] && a[1] === b[1]) ring = ring.slice(0, -1);
  }
  if (ring.length > MAX_ZONE_POINTS) {
    const count = ring.length;
    ring = Array.from({ length: MAX_ZONE_POINTS }, (_, i) => ring[Math.floor((i * count) / MAX_ZONE_POINTS)]);
  }
  return ring;
}

function description_text(html: string): string {
  const withBreaks = html.replace(/<br\s*\/?>/gi, '\n');
  const doc = new DOMParser().parseFromString(`<body>${withBreaks}</body>`, 'text/html');
  const text = doc.body.textContent ?? '';
  return text
    .split('\n')
    .map(collapse)
    .filter((l) => l !== '')
    .join('\n');
}

function placemark_item(pm: Element, layer: string): KmlItem | 'line' | null {
  const polygon = first(pm, 'Polygon');
  let kind: 'point' | 'zone' | null = null;
  let coordinates: [number, number][] = [];
  if (polygon) {
    const outer = first(polygon, 'outerBoundaryIs') ?? polygon;
    const coords = first(outer, 'coordinates');
    const ring = zone_ring(read_tuples(coords?.textContent ?? ''));
    if (ring.length >= 3) {
      kind = 'zone';
      coordinates = ring;
    }
  }
  if (!kind) {
    const point = first(pm, 'Point');
    if (point) {
      const tuple = read_tuples(first(point, 'coordinates')?.textContent ?? '')[0];
      if (!tuple) return null;
      kind = 'point';
      coordinates = [tuple];
    } else if (!polygon && first(pm, 'LineString')) {
      return 'line';
    } else {
      return null;
    }
  }
  let title = collapse(direct_text(pm, 'name')).slice(0, 150);
  if (!title) title = kind === 'zone' ? 'Zone' : 'Repère';
  const parts: string[] = [];
  const description = description_text(direct_text(pm, 'description'));
  if (description) parts.push(description);
  for (const data of Array.from(pm.getElementsByTagNameNS('*', 'Data'))) {
    const name = (data.getAttribute('name') ?? '').trim();
    const value = collapse(first(data, 'value')?.textContent ?? '');
    if (name && value && name !== 'description') parts.push(`${name} : ${value}`);
  }
  parts.push(`${LAYER_PREFIX}${layer}`);
  return { kind, title, notes: parts.join('\n').slice(0, 4000), coordinates };
}

/** Parses a KML document; throws an Error with the French message when it cannot be used. */
export function parse_kml(text: string): KmlMap {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const root = doc.documentElement;
  // A shared map never needs a document type: its entity declarations are refused outright.
  if (!root || doc.doctype || doc.getElementsByTagName('parsererror').length > 0 || root.localName !== 'kml') {
    throw new Error(KML_UNREADABLE);
  }
  const document = first(root, 'Document') ?? root;
  const mapName = collapse(direct_text(document, 'name')) || 'Carte importée';
  const layers = new Map<string, KmlLayer>();
  for (const pm of Array.from(root.getElementsByTagNameNS('*', 'Placemark'))) {
    let folder: Element | null = pm.parentElement;
    while (folder && folder.localName !== 'Folder') folder = folder.parentElement;
    const folderName = folder ? collapse(direct_text(folder, 'name')) : '';
    const name = folderName || mapName;
    let layer = layers.get(name);
    if (!layer) layers.set(name, (layer = { name, items: [], lines: 0 }));
    const item = placemark_item(pm, name);
    if (item === 'line') layer.lines += 1;
    else if (item) layer.items.push(item);
  }
  const kept = [...layers.values()].filter((l) => l.items.length > 0 || l.lines > 0);
  if (!kept.some((l) => l.items.length > 0)) throw new Error(KML_EMPTY);
  return { name: mapName, layers: kept };
}

/** A layer starts ticked when it has items and is not an itinerary. */
export function preselected(layer: KmlLayer): boolean {
  return layer.items.length > 0 && !/^itin[ée]raire/i.test(layer.name);
}

export function normalise(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

const BOX_CODE = /(?<![\p{L}\p{N}])(PRCI|PRS|PSP|PAI|PIPC|SEI\+?|CAI|PAR|PRG|PMV|PIG|PCD)\s*(?:-\s*)?(\d+[a-z]?)(?![\p{L}\p{N}])/iu;

/** The signal-box code of a title ("PSP 3"), or null. */
export function box_code(title: string): string | null {
  const m = BOX_CODE.exec(title);
  return m ? `${m[1]} ${m[2]}`.toUpperCase() : null;
}

const word = (w: string) => new RegExp(`(?<![\\p{L}\\p{N}])${w}(?![\\p{L}\\p{N}])`, 'u');

/** The kind of an imported point, from its title, else from its layer's name. */
export function guess_kind(title: string, layer: string): FeatureKind {
  const t = normalise(title);
  if (box_code(title) || word('poste').test(t)) return 'poste';
  if (/^\s*(pk|ce)(?![\p{L}\p{N}])/u.test(t) || word('(acces|portail|chemin)').test(t) || /(?<![\p{L}\p{N}])pn\s*\d/u.test(t)) {
    return 'acces';
  }
  if (word('(signal|carre|semaphore)').test(t)) return 'signal';
  const l = normalise(layer);
  if (word('acces').test(l)) return 'acces';
  if (/(?<![\p{L}\p{N}])poste/u.test(l) || l.includes('prci') || l.includes('psp') || /prs(?![\p{L}\p{N}])/u.test(l)) return 'poste';
  if (/(?<![\p{L}\p{N}])signal/u.test(l)) return 'signal';
  return 'repere';
}

/** Metres between two [lng, lat] points, on the local flat approximation. */
export function distance_m(a: [number, number], b: [number, number]): number {
  const k = 111_320;
  const dx = (b[0] - a[0]) * k * Math.cos((((a[1] + b[1]) / 2) * Math.PI) / 180);
  const dy = (b[1] - a[1]) * k;
  return Math.sqrt(dx * dx + dy * dy);
}

export function is_duplicate(a: Pick<MapFeature, 'title' | 'coordinates'>, b: Pick<MapFeature, 'title' | 'coordinates'>): boolean {
  return (
    a.title.toLowerCase() === b.title.toLowerCase() &&
    a.coordinates.length === b.coordinates.length &&
    a.coordinates.length > 0 &&
    distance_m(a.coordinates[0], b.coordinates[0]) < 10
  );
}

/** The import group of a feature: the layer named in its notes, or null. */
export function import_group(notes: string): string | null {
  for (const line of notes.split('\n')) if (line.startsWith(LAYER_PREFIX)) return line.slice(LAYER_PREFIX.length);
  return null;
}

export function notes_without_group(notes: string): string {
  return notes
    .split('\n')
    .filter((l) => !l.startsWith(LAYER_PREFIX))
    .join('\n');
}
