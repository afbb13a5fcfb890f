// Coordinate texts of positions ("lat,lng" with 6 decimals) and the links they may be pasted from.

const COORDINATE = /^\s*([+-]?\d{1,2}(?:\.\d+)?)\s*,\s*([+-]?\d{1,3}(?:\.\d+)?)\s*$/;

export interface LatLng {
  lat: number;
  lng: number;
}

/** The position of a valid coordinate text, or null. */
export function parse_coordinates(text: string | null | undefined): LatLng | null {
  const m = COORDINATE.exec(text ?? '');
  if (!m) return null;
  const lat = Number(m[1]);
  const lng = Number(m[2]);
  if (!Number.isFinite(lat) || !Number.isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  return { lat, lng };
}

/** "lat,lng" with 6 decimals, as written from a search or a location. */
export function format_coordinates(p: LatLng): string {
  return `${p.lat.toFixed(6)},${p.lng.toFixed(6)}`;
}

/** "lat, lng" with 6 decimals, as the shared-map import writes it. */
export function format_imported(p: LatLng): string {
  return `${p.lat.toFixed(6)}, ${p.lng.toFixed(6)}`;
}

const NUM = '([+-]?\\d+\\.\\d+)';
const LINK_PATTERNS = [
  new RegExp(`@${NUM},${NUM}`),
  new RegExp(`[?&](?:q|query|ll|destination)=${NUM}(?:,|%2C)${NUM}`, 'i'),
  new RegExp(`!3d${NUM}!4d${NUM}`),
];

export const UNREADABLE_POSITION =
  'Lien ou coordonnées illisibles : dans Google Maps, clic droit sur le poste puis copiez les coordonnées.';

/**
 * Reads what was pasted into a position field: '' clears the position, a coordinate text is kept,
 * a map-provider link gives its position; null when nothing can be read.
 */
export function read_position(text: string): string | null {
  const t = text.trim();
  if (t === '') return '';
  const direct = parse_coordinates(t);
  if (direct) return format_coordinates(direct);
  for (const re of LINK_PATTERNS) {
    const m = re.exec(t);
    if (!m) continue;
    const p = parse_coordinates(`${m[1]},${m[2]}`);
    if (p) return format_coordinates(p);
  }
  return null;
}
