// Rules of the project records kept apart from their screen: the centres of a poste and the order
// of the postes.
import type { ProjectRecord } from '../api/projects';
import { collator } from './format';

export interface Centre {
  id: string;
  n: string;
  pk: string;
  de: string;
  a: string;
}

/** The centres of a poste; anything but a JSON array reads as none, nameless entries are dropped. */
export function read_centres(text: string | undefined): Centre[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: Centre[] = [];
  for (const e of parsed) {
    // A text or a number has no `id` either: the check below would refuse it all the same.
    if (!e || typeof e !== 'object') continue;
    const o = e as Record<string, unknown>;
    const str = (v: unknown) => (typeof v === 'string' ? v : '');
    if (!str(o.id) || str(o.n).trim() === '') continue;
    out.push({ id: str(o.id), n: str(o.n), pk: str(o.pk), de: str(o.de), a: str(o.a) });
  }
  return out;
}

export function write_centres(centres: Centre[]): string {
  const kept = centres.filter((c) => c.n.trim() !== '').map((c) => ({ ...c, n: c.n.trim() }));
  return kept.length === 0 ? '' : JSON.stringify(kept);
}

/** Postes by their digit order (others last), then by name. */
export function sort_postes(records: ProjectRecord[]): ProjectRecord[] {
  const order = (r: ProjectRecord) => (/^\d+$/.test(r.fields.order ?? '') ? Number(r.fields.order) : Number.POSITIVE_INFINITY);
  return [...records].sort((a, b) => order(a) - order(b) || collator.compare(a.fields.name ?? '', b.fields.name ?? ''));
}

