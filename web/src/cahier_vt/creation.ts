// New fiches of the repertoire: unit fiches with the fiches their "voir fiche" lines ask for, group
// fiches on a generic fiche of piece 3 (created when missing), the fiches bis of the market model (28
// equipments each) and the material surveys of each family.
import { new_fiche, new_item_id, type BookKind, type CahierVt, type Fiche } from './model';
import { template_list, template_title } from './layout';
import { cited_numbers, text_key } from './repertoire';

export const BIS_MAX = 28;
export const SURVEY_BASE = 'Relevé du matériel de signalisation';
export const SURVEY_FAMILIES = [
  'Relais NS1',
  'Transformateurs',
  'Redresseurs',
  'DDI',
  'Blocs et cartes électroniques',
  'Platines et châssis',
  'Armoires, coffrets et racks',
  'Autre matériel',
];

export interface InstallationRow {
  id: string;
  label: string;
  cells: Record<string, string>;
  name: string;
  date: string;
  visa: string;
  signedBy?: string;
  signedName?: string;
  signedAt?: string;
  lifted?: Record<string, number>;
}

/** Installations typed one per line or separated by "," or ";". */
export function split_labels(text: string): string[] {
  return text.split(/[\n,;]/).map((s) => s.trim()).filter(Boolean);
}

export function new_row(label: string): InstallationRow {
  return { id: new_item_id(), label, cells: {}, name: '', date: '', visa: '' };
}

export function generic_name(n: number): string {
  return `FG (V${n})`;
}

/** The generic fiche of piece 3 for a template: the first one of that template, or a new copy of it. */
export function ensure_generic(book: CahierVt, kind: BookKind, n: number, me: string): { book: CahierVt; generic: Fiche } {
  const found = book.generics.find((g) => g.template === n);
  if (found) return { book, generic: found };
  const generic: Fiche = { ...new_fiche(kind, n, generic_name(n), me), kind: 'generic' };
  return { book: { ...book, generics: [...book.generics, generic] }, generic };
}

function group_of(generic: Fiche, identification: string, rows: InstallationRow[], me: string, centre: string): Fiche {
  const f: Fiche = {
    id: new_item_id(),
    kind: 'group',
    template: 100,
    templateTitle: 'Regroupements',
    identification: identification.trim() || generic.templateTitle,
    genericId: generic.id,
    sections: [],
    records: {},
    installations: rows,
    material: [],
    createdBy: me,
  };
  if (centre.trim()) f.centre = centre.trim();
  return f;
}

/** A group fiche of the five-piece layout: one column per installation. */
export function new_group(generic: Fiche, identification: string, labels: string[], me: string, centre = ''): Fiche {
  return group_of(generic, identification, labels.map(new_row), me, centre);
}

/**
 * Fiches bis of the market model: at most 28 equipments each; more are split into several fiches
 * titled "<identification> (<k>/<total>)".
 */
export function new_bis(generic: Fiche, identification: string, labels: string[], me: string, centre = ''): Fiche[] {
  const base = identification.trim() || generic.templateTitle;
  const chunks: string[][] = [];
  for (let i = 0; i < labels.length; i += BIS_MAX) chunks.push(labels.slice(i, i + BIS_MAX));
  if (chunks.length === 0) chunks.push([]);
  return chunks.map((chunk, k) =>
    group_of(generic, chunks.length > 1 ? `${base} (${k + 1}/${chunks.length})` : base, chunk.map(new_row), me, centre),
  );
}

/** The family a survey's title names ("Relais NS1" when it names none). */
export function survey_family(f: Pick<Fiche, 'templateTitle'>): string {
  const t = f.templateTitle ?? '';
  return t.startsWith(`${SURVEY_BASE} · `) ? t.slice(SURVEY_BASE.length + 3) : 'Relais NS1';
}

export function survey_title(familyName: string): string {
  return familyName === 'Relais NS1' ? SURVEY_BASE : `${SURVEY_BASE} · ${familyName}`;
}

export function new_survey(kind: BookKind, familyName: string, identification: string, me: string, centre = ''): Fiche {
  const f: Fiche = {
    ...new_fiche(kind, 39, identification.trim() || familyName, me),
    templateTitle: survey_title(familyName),
    materialKind: 'new',
  };
  if (centre.trim()) f.centre = centre.trim();
  return f;
}

/** A unit fiche from the template (the blank fiche for 200), with the centre of the market model. */
export function new_unit(kind: BookKind, n: number, identification: string, me: string, centre = ''): Fiche {
  const title = template_title(kind, n) ?? 'Fiche vierge';
  const f = new_fiche(kind, n, identification.trim() || title, me);
  if (centre.trim()) f.centre = centre.trim();
  return f;
}

/** The other template fiches a fiche's "voir fiche <n>" lines ask for (the survey 39 aside). */
export function linked_templates(kind: BookKind, f: Fiche): [number, string][] {
  const numbers = new Set((f.sections ?? []).flatMap((s) => s.operations.flatMap((o) => cited_numbers(o.label))));
  return template_list(kind).filter(([n]) => n !== 39 && n !== f.template && numbers.has(n));
}

/** True when the book already holds a unit fiche of that template and identification. */
export function has_unit(book: CahierVt, n: number, identification: string): boolean {
  const k = text_key(identification);
  return book.fiches.some((f) => f.kind === 'unit' && f.template === n && text_key(f.identification) === k);
}

/**
 * A unit fiche and, right after it, the linked fiches ticked, with the same identification and centre;
 * a linked fiche already in the book with the same template and identification is not created twice.
 */
export function unit_with_links(book: CahierVt, kind: BookKind, n: number, identification: string, ticked: number[], me: string, centre = ''): Fiche[] {
  const first = new_unit(kind, n, identification, me, centre);
  const out = [first];
  for (const m of ticked) {
    if (m === n || has_unit(book, m, first.identification) || out.some((f) => f.template === m)) continue;
    out.push(new_unit(kind, m, first.identification, me, centre));
  }
  return out;
}
