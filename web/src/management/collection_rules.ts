// The reading of a DEX dossier as the screen shows it: the phases the core announces while it reads, and,
// from the extract it writes back, one line per BSP loop found on the folios with the discrepancies to check.

export const PHASES: Record<string, string> = {
  pages: 'Lecture des pages',
  gardes: 'Lecture des pages de garde',
  inventaire: 'Inventaire du dossier',
  schemas: 'Lecture des schémas sur ce poste',
  termine: 'Lecture terminée',
};

export interface Progress {
  id: string;
  phase: string;
  done: number;
  total: number;
}

/** "<phase> · <done>/<total>", from a "management-collection" event. */
export function progress_text(p: Progress): string {
  const label = PHASES[p.phase] ?? p.phase;
  return p.phase === 'termine' ? label : `${label} · ${p.done}/${p.total}`;
}

export const FOLIO_CHECK = 'À vérifier sur le folio : bornes différentes de la façade, fil manquant ou numéros qui ne se suivent pas';
export const SCHEMA_UNREAD = 'Schéma non lu sur ce poste (OCR local indisponible) ou BSP non reconnue sur le folio';
export const NAME_DOUBT = 'Nom écrit sur le schéma ; le tableau des folios l’a lu autrement';

interface Cep {
  baie?: string;
  panier?: string;
  numero?: number;
  position?: string;
  pip?: string;
  bornes?: number[] | null;
}

export interface Releve {
  bsp: string;
  folio?: unknown;
  page?: number | null;
  km?: string | null;
  nomDouteux?: boolean;
  nomTableau?: string | null;
  cep?: Cep | null;
  schema?: { points?: string[]; bornes?: (number | null)[]; suite?: boolean; concorde?: boolean } | null;
}

export interface CollectionView {
  dossier: string;
  pages: number;
  releves: Releve[];
  anomalies: string[];
}

const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** The collection of a version's extract, or null when the version was never read as a collection. */
export function collection_of(extract: Record<string, unknown> | null | undefined): CollectionView | null {
  const c = extract?.collection;
  if (!c || typeof c !== 'object') return null;
  const col = c as Record<string, unknown>;
  const familles = (col.familles && typeof col.familles === 'object' ? col.familles : {}) as Record<string, unknown>;
  const releves = (Array.isArray(familles.releves) ? familles.releves : []).filter(
    (r): r is Releve => !!r && typeof r === 'object' && typeof (r as Releve).bsp === 'string',
  );
  const anomalies = (Array.isArray(col.anomalies) ? col.anomalies : [])
    .map((a) => (typeof a === 'string' ? a : a && typeof a === 'object' ? text((a as Record<string, unknown>).message ?? (a as Record<string, unknown>).texte) : ''))
    .filter((a) => a !== '');
  return { dossier: text(col.dossier), pages: Number(col.pages ?? 0) || 0, releves, anomalies };
}

/** The discrepancies of one loop: its schematic unread, or read but disagreeing, and a doubtful name. */
export function releve_gaps(r: Releve): string[] {
  const out: string[] = [];
  if (!r.schema) out.push(SCHEMA_UNREAD);
  else if (r.schema.concorde !== true || r.schema.suite !== true) out.push(FOLIO_CHECK);
  if (r.nomDouteux) out.push(r.nomTableau ? `${NAME_DOUBT} (« ${r.nomTableau} »)` : NAME_DOUBT);
  return out;
}

/** Where the loop's CEP is: "<baie> · <panier> · CEP<n> (<position>) · PIP <pip>", or "Localisation non lue". */
export function cep_text(c: Cep | null | undefined): string {
  if (!c) return 'Localisation non lue';
  const pip = c.pip ? ` · PIP ${c.pip}` : '';
  const position = c.position ? ` (${c.position})` : '';
  return `${c.baie ?? ''} · ${c.panier ?? ''} · CEP${c.numero ?? ''}${position}${pip}`;
}

/** The terminals read, joined by " · ", unknown ones as "?". */
export function bornes_text(b: (number | null)[] | null | undefined): string {
  return b && b.length ? b.map((n) => (n === null || n === undefined ? '?' : String(n))).join(' · ') : '—';
}
