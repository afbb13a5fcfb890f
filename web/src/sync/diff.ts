// The differences between the local and the synchronised version of a document, as the conflict dialog shows
// them: both `data` objects flattened into dotted paths, the paths whose JSON texts differ, technical ones apart.
import { format_date_time } from '../ui/format';

export interface Difference {
  path: string;
  parts: string[];
  label: string;
  local: unknown;
  remote: unknown;
  technical: boolean;
}

/** The array of measures of a record ("doc.enregistrements.<n>.points"): one value, never entered. */
function kept_whole(parts: string[]): boolean {
  return parts.length === 4 && parts[0] === 'doc' && parts[1] === 'enregistrements' && /^\d+$/.test(parts[2]) && parts[3] === 'points';
}

/** Every leaf of a value by its dotted path; objects and arrays are entered, an empty one is a value. */
export function flatten(value: unknown, out = new Map<string, { parts: string[]; value: unknown }>(), parts: string[] = []) {
  const entered =
    value !== null &&
    typeof value === 'object' &&
    !kept_whole(parts) &&
    (Array.isArray(value) ? value.length > 0 : Object.keys(value as object).length > 0);
  if (!entered) {
    if (parts.length > 0) out.set(parts.join('.'), { parts, value });
    return out;
  }
  if (Array.isArray(value)) value.forEach((v, i) => flatten(v, out, [...parts, String(i)]));
  else for (const [k, v] of Object.entries(value as Record<string, unknown>)) flatten(v, out, [...parts, k]);
  return out;
}

const TECHNICAL = new Set(['id', 'hash', 'createdBy', 'uploadedBy', 'updatedBy', 'result', 'version', 'schema']);

export function is_technical(parts: string[]): boolean {
  return parts.some((p) => TECHNICAL.has(p) || p.endsWith('Id') || p.endsWith('Hash'));
}

export const PART_LABELS: Record<string, string> = {
  doc: 'Dossier',
  titre: 'Titre',
  enregistrements: 'Enregistrements',
  points: 'Mesures',
  title: 'Document / titre',
  name: 'Nom',
  number: 'Référence',
  archived: 'Archivé',
  person: 'Personne concernée',
  versions: 'Documents',
  indice: 'Indice',
  date: 'Date',
  uploadedAt: 'Date d’ajout',
  uploadedByName: 'Ajouté par',
  createdAt: 'Date de création',
  updatedAt: 'Dernière modification',
  section: 'Rubrique',
  extract: 'Informations lues dans le document',
  inputs: 'Saisie',
  zone: 'Zone',
  line: 'Ligne',
  status: 'Statut',
  kind: 'Type',
  serial: 'Numéro de série',
  serialNumber: 'Numéro de série',
  valid: 'Valide',
  expiresAt: 'Date de fin de validité',
  size: 'Taille (octets)',
  deleted: 'Supprimé',
  notes: 'Notes',
  value: 'Valeur',
  resistanceEmission: 'Résistance émission (Ω)',
  resistanceReception: 'Résistance réception (Ω)',
};

export function part_label(part: string): string {
  if (/^\d+$/.test(part)) return `n° ${Number(part) + 1}`;
  return Object.prototype.hasOwnProperty.call(PART_LABELS, part) ? PART_LABELS[part] : part;
}

export function path_label(parts: string[]): string {
  return parts.map(part_label).join(' · ');
}

const DATE_TIME = /^\d{4}-\d{2}-\d{2}T/;

/** A value as the difference table shows it. */
export function shown_value(v: unknown): string {
  if (v === undefined) return 'Absent';
  if (v === null) return 'Non renseigné';
  if (v === '') return 'Vide';
  if (v === true) return 'Oui';
  if (v === false) return 'Non';
  if (typeof v === 'string' && DATE_TIME.test(v) && !Number.isNaN(new Date(v).getTime())) return `${format_date_time(v)} (${v})`;
  if (Array.isArray(v)) return `${v.length} mesures (série complète)`;
  return JSON.stringify(v);
}

/**
 * Whether two JSON values have the same JSON text, without writing the texts: long measure series are compared
 * element by element and stop at the first difference. Keys count in their order, as in the text.
 */
export function same_json(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!same_json(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = Object.keys(a as object);
  const kb = Object.keys(b as object);
  if (ka.length !== kb.length) return false;
  for (let i = 0; i < ka.length; i++) {
    if (ka[i] !== kb[i]) return false;
    if (!same_json((a as Record<string, unknown>)[ka[i]], (b as Record<string, unknown>)[kb[i]])) return false;
  }
  return true;
}

/** The paths present on either side whose JSON texts differ, in the order first met (local, then remote). */
export function differences(local: unknown, remote: unknown): Difference[] {
  const a = flatten(local);
  const b = flatten(remote);
  const paths = [...a.keys(), ...[...b.keys()].filter((k) => !a.has(k))];
  const out: Difference[] = [];
  for (const path of paths) {
    const l = a.get(path);
    const r = b.get(path);
    if (l && r && same_json(l.value, r.value)) continue;
    const parts = (l ?? r)!.parts;
    out.push({ path, parts, label: path_label(parts), local: l?.value, remote: r?.value, technical: is_technical(parts) });
  }
  return out;
}
