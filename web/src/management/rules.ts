// The management dossier's folders and sections, the version index read from a file name, and the
// deadlines that the OCR readings carry (expired and due within 30 days).
import type { DocumentItem, ProjectDocument } from '../api/management';

export type SectionKind = 'habilitation' | 'outillage' | 'accueil' | 'document';

export interface Section {
  code: string;
  label: string;
  kind: SectionKind;
}

export interface Folder {
  code: string;
  label: string;
  description: string;
  sections: Section[];
  /** The folder opens the planning instead of sections. */
  planning?: boolean;
}

const ACCUEIL: Section = { code: '105.05', label: 'Accueil sécurité', kind: 'accueil' };

export const FOLDERS: Folder[] = [
  {
    code: '105',
    label: 'Qualité',
    description: 'Habilitations, outillage, NOG, NOS, PAQ, accueil sécurité',
    sections: [
      { code: '105.00', label: 'Habilitations', kind: 'habilitation' },
      { code: '105.01', label: 'Outillage', kind: 'outillage' },
      { code: '105.02', label: 'NOG', kind: 'document' },
      { code: '105.03', label: 'NOS', kind: 'document' },
      { code: '105.04', label: 'PAQ', kind: 'document' },
      ACCUEIL,
    ],
  },
  {
    code: '106',
    label: 'Santé sécurité environnement',
    description: 'PGC, PPSPS, SECUFER, ISF, briefings',
    sections: [
      { code: '106.00', label: 'PGC - CSF - ISF', kind: 'document' },
      { code: '106.01', label: 'PPSPS', kind: 'document' },
      { code: '106.02', label: 'SECUFER', kind: 'document' },
      { code: '106.03', label: 'ISF', kind: 'document' },
      { code: '106.04', label: 'Briefing sécurité', kind: 'document' },
      ACCUEIL,
    ],
  },
  { code: '108', label: 'Planning', description: 'Interventions, réunions, congés de l’équipe', sections: [], planning: true },
  { code: '110', label: 'DSQ', description: 'Dossier de synthèse qualité', sections: [{ code: '110', label: 'DSQ', kind: 'document' }] },
];

export const INPUT_SECTIONS: Section[] = [
  { code: '200.DEX', label: 'DEX', kind: 'document' },
  { code: '200.PT', label: 'PT', kind: 'document' },
  { code: '200.PVI', label: 'PVI', kind: 'document' },
];
export const INPUT_DESCRIPTIONS: Record<string, string> = {
  '200.PT': 'Plan technique',
  '200.DEX': 'Documents d’exécution',
  '200.PVI': 'Procès-verbaux d’implantation',
};

/** Sections whose import first asks for whom the document is. */
export function asks_person(kind: SectionKind): boolean {
  return kind === 'habilitation' || kind === 'outillage' || kind === 'accueil';
}

/**
 * The version index a file name gives: a stem ending with a hyphen and 1 to 3 letters or digits, with another
 * hyphen before that one ("Fiche-habilitation-b2.pdf" gives "B2"); otherwise empty.
 */
export function version_index(fileName: string): string {
  const slash = Math.max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\'));
  const name = fileName.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  const stem = dot < 0 ? name : name.slice(0, dot);
  const dash = stem.lastIndexOf('-');
  if (dash <= 0 || !stem.slice(0, dash).includes('-')) return ''; // at 0 the prefix is empty: no hyphen either
  const tail = stem.slice(dash + 1);
  return /^[A-Za-z0-9]{1,3}$/.test(tail) ? tail.toUpperCase() : ''; // an empty tail gives '' either way
}

export function current_version(doc: ProjectDocument) {
  return doc.versions[doc.versions.length - 1];
}

export interface Deadline {
  person: string;
  kind: string;
  label: string;
  /** YYYY-MM-DD */
  date: string;
  documentId: string;
  /** A suspension of the habilitation: it counts only once its date has passed. */
  suspended?: boolean;
}

const DATE_ISO = /^(\d{4})-(\d{2})-(\d{2})/;
const DATE_FR = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/;

/** A date read by the OCR, as YYYY-MM-DD, or null. */
export function read_date(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const t = value.trim();
  let m = DATE_ISO.exec(t);
  if (m) return `${m[1]}-${m[2]}-${m[3]}`;
  m = DATE_FR.exec(t);
  if (m) return `${m[3]}-${m[2].padStart(2, '0')}-${m[1].padStart(2, '0')}`;
  return null;
}

function rows(extract: Record<string, unknown>, key: string): Record<string, unknown>[] {
  const v = extract[key];
  return Array.isArray(v) ? v.filter((r): r is Record<string, unknown> => !!r && typeof r === 'object') : [];
}

/** Every dated entry of the current versions of active documents. */
export function deadlines(items: DocumentItem[]): Deadline[] {
  const out: Deadline[] = [];
  for (const item of items) {
    const doc = item.document;
    if (doc.archived) continue;
    const extract = current_version(doc)?.extract;
    if (!extract || typeof extract !== 'object') continue;
    const person = doc.person?.name ?? doc.title ?? '';
    const add = (kind: string, label: unknown, date: unknown) => {
      const d = read_date(date);
      if (d) out.push({ person, kind, label: String(label ?? '').trim() || kind, date: d, documentId: item.id });
    };
    for (const r of rows(extract, 'habilitations')) {
      add('Habilitation', r.libelle, r.finValidite);
      const suspension = read_date(r.suspension);
      const label = String(r.libelle ?? '').trim() || 'Habilitation';
      if (suspension) out.push({ person, kind: 'Habilitation', label: `${label} (suspendue)`, date: suspension, documentId: item.id, suspended: true });
    }
    for (const r of rows(extract, 'electriques')) add('Habilitation électrique', r.symbole, r.finValidite);
    // Two tools of one designation are told apart by their inventory number (else their serial number).
    for (const r of rows(extract, 'appareils')) {
      const number = String(r.numeroInventaire ?? '').trim() || String(r.numeroSerie ?? '').trim();
      const designation = String(r.designation ?? '').trim();
      add('Outillage', number && designation ? `${designation} (n° ${number})` : designation, r.dateValidite);
    }
  }
  return out;
}

function days_between(from: string, to: string): number {
  return Math.round((Date.parse(`${to}T00:00:00Z`) - Date.parse(`${from}T00:00:00Z`)) / 86_400_000);
}

export interface DeadlineGroup {
  person: string;
  kind: string;
  /** The earliest date of the group. */
  date: string;
  labels: string[];
  /** Days from today (negative when expired). */
  days: number;
}

/** Expired entries (before today) and those due within 30 days, grouped by person and kind. */
export function deadline_alerts(items: DocumentItem[], today: string): { expired: DeadlineGroup[]; soon: DeadlineGroup[] } {
  const groups = (list: Deadline[]) => {
    const map = new Map<string, DeadlineGroup>();
    for (const d of list) {
      const key = `${d.person}\u0000${d.kind}`;
      const g = map.get(key);
      if (!g) map.set(key, { person: d.person, kind: d.kind, date: d.date, labels: [d.label], days: days_between(today, d.date) });
      else {
        g.labels.push(d.label);
        if (d.date < g.date) { // on the same date the values set are the same
          g.date = d.date;
          g.days = days_between(today, d.date);
        }
      }
    }
    return [...map.values()].sort((a, b) => a.date.localeCompare(b.date));
  };
  const all = deadlines(items);
  return {
    expired: groups(all.filter((d) => d.date < today)),
    soon: groups(all.filter((d) => !d.suspended && d.date >= today && days_between(today, d.date) <= 30)),
  };
}

export function french_date(iso: string): string {
  const m = DATE_ISO.exec(iso);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : iso;
}

/** "dès le <dd/mm/yyyy> (J-<n>)" */
export function due_text(g: DeadlineGroup): string {
  return `dès le ${french_date(g.date)} (J-${Math.max(0, g.days)})`;
}

/** The extract with one corrected date of a row (used by "Corriger les données lues"). */
export function corrected_extract(
  extract: Record<string, unknown> | null | undefined,
  key: 'habilitations' | 'electriques' | 'appareils',
  index: number,
  field: string,
  value: string,
): Record<string, unknown> {
  const next: Record<string, unknown> = { ...(extract ?? {}) };
  const list = rows(next, key).map((r) => ({ ...r }));
  while (list.length <= index) list.push({});
  list[index][field] = value;
  next[key] = list;
  return next;
}
