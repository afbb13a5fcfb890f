// Each area has its own address (a fragment, so that a reload stays on the one page the core serves).
import { QUICK_NAV_ORDER, type Area } from '../areas';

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

export function hash_of(area: Area): string {
  return `#/${slug(area)}`;
}

export function area_of_hash(hash: string): Area | null {
  const m = /^#\/([a-z0-9-]+)$/.exec(hash);
  if (!m) return null;
  return ALL.find((a) => slug(a) === m[1]) ?? null;
}
