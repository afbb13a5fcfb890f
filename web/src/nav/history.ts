// Each area has its own address (a fragment, so that a reload stays on the one page the core serves).
import { QUICK_NAV_ORDER, type Area } from './areas';

const ALL: Area[] = [...QUICK_NAV_ORDER, 'Mon travail'];

/** A lower-case, unaccented slug: "Sécurité" → "securite", "O.S.T.R.E.L" → "o-s-t-r-e-l". */
export function slug(area: Area): string {
  return area
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-|-$/g, '');
}

/** The address of an area, and of a place under it ("" for the area's first screen). */
export function hash_of(area: Area, sub = ''): string {
  return `#/${slug(area)}${sub ? `/${sub}` : ''}`;
}

/** The area and the place under it that an address names. */
export function parse_hash(hash: string): { area: Area; sub: string } | null {
  const m = /^#\/([a-z0-9-]+)(?:\/(.*))?$/.exec(hash);
  if (!m) return null;
  const area = ALL.find((a) => slug(a) === m[1]);
  return area ? { area, sub: (m[2] ?? '').replace(/\/+$/, '') } : null;
}

export function area_of_hash(hash: string): Area | null {
  return parse_hash(hash)?.area ?? null;
}
