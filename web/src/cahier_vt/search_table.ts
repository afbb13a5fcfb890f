// The installations search table of the market model: a workbook with one line per equipment (equipment,
// centre, fiche type, observations from row 7), turned into unit fiches, reference fiches with their fiches
// bis of 28 equipments, and material surveys. Pure: the workbook comes in as the texts of its cells.
import { kind_of, type BookKind, type CahierVt, type Fiche } from './model';
import { prefix, template_title } from './layout';
import { BIS_MAX, ensure_generic, new_bis, new_survey, new_unit } from './creation';
import { by_centre } from './repertoire';

/** A worksheet as its cells' texts: rows[r][c], both counted from 0 (row 0 is Excel's row 1). */
export interface GridSheet {
  name: string;
  rows: string[][];
}

export const NO_SHEET = 'Aucun onglet au format du tableau de recherche (Équipement, Centre, Type de fiche en ligne 6).';

const cell = (s: GridSheet, r: number, c: number) => (s.rows[r]?.[c] ?? '').trim();
const fold = (t: string) => t.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

export interface TableRow {
  row: number;
  equipment: string;
  centre: string;
  type: string;
  observations: string;
}

export interface TableSheet {
  name: string;
  header: string;
  type: string;
  rows: TableRow[];
}

/** The sheets in the search table's form (A6 "Équipement", C6 "Type de fiche"), with their lines. */
export function table_sheets(sheets: GridSheet[]): TableSheet[] {
  const out: TableSheet[] = [];
  for (const s of sheets) {
    if (fold(cell(s, 5, 0)) !== 'equipement' || fold(cell(s, 5, 2)) !== 'type de fiche') continue;
    const v = (r: number) => cell(s, r, 1) || '—';
    const rows: TableRow[] = [];
    for (let r = 6; r < s.rows.length; r++) {
      const equipment = cell(s, r, 0);
      const type = cell(s, r, 2);
      if (!equipment && !type) continue;
      rows.push({ row: r + 1, equipment, centre: cell(s, r, 1), type, observations: cell(s, r, 3) });
    }
    out.push({ name: s.name, header: `Poste ${v(0)} · ${v(1)} · zone ${v(2)} · indice ${v(3)}`, type: cell(s, 1, 1) || s.name, rows });
  }
  return out;
}

/** The sheet shown first: 10,000 when its type matches the book, plus its number of lines. */
export function best_sheet(sheets: TableSheet[], kind: BookKind): number {
  let best = -1;
  let score = -1;
  sheets.forEach((s, i) => {
    const t = s.type.toLowerCase();
    const matches = kind === 'controles' ? t.includes('contr') : t.startsWith('vt');
    const n = (matches ? 10_000 : 0) + s.rows.length;
    if (n > score) {
      score = n;
      best = i;
    }
  });
  return best;
}

export interface PlannedFiche {
  kind: 'unit' | 'reference' | 'bis' | 'survey';
  template: number;
  identification: string;
  centre: string;
  lines: string[];
  observations: string;
  code: string;
}

export interface ImportPlan {
  fiches: PlannedFiche[];
  refused: string[];
  counts: { units: number; bis: number; equipments: number; references: number; surveys: number };
}

const COMPANIONS: Record<number, number> = { 5: 15, 6: 15, 14: 15, 55: 15, 56: 15, 35: 45 };

/** Reads the search table's lines into the fiches they make, with the lines refused and why. */
export function plan_import(sheet: TableSheet, kind: BookKind): ImportPlan {
  const p = prefix(kind);
  const refused: string[] = [];
  type Entry = { row: TableRow; n: number; bis: boolean };
  const entries: Entry[] = [];
  for (const r of sheet.rows) {
    const where = `Ligne ${r.row} (${r.equipment || r.type || '—'})`;
    if (!r.type) {
      refused.push(`${where} : type de fiche manquant`);
      continue;
    }
    const m = /^(VT|K)\s*(\d+)\s*(bis)?$/i.exec(r.type.replace(/\s+/g, ' ').trim());
    if (!m) {
      refused.push(`${where} : type de fiche non reconnu (« ${r.type} »)`);
      continue;
    }
    const code = `${m[1].toUpperCase()}${Number(m[2])}`;
    const n = Number(m[2]);
    if (m[1].toUpperCase() !== p) {
      refused.push(`${where} : fiche ${code} : autre type de cahier`);
      continue;
    }
    if (!template_title(kind, n) || n === 100) {
      refused.push(`${where} : fiche ${code} absente du catalogue`);
      continue;
    }
    entries.push({ row: r, n, bis: !!m[3] });
    const companion = COMPANIONS[n];
    if (companion && template_title(kind, companion)) entries.push({ row: { ...r, observations: '' }, n: companion, bis: false });
  }
  // Groups by centre and fiche number, in order of first appearance.
  const groups = new Map<string, { centre: string; n: number; bis: boolean; items: TableRow[] }>();
  const fiches: PlannedFiche[] = [];
  for (const e of entries) {
    if (e.n === 39) {
      fiches.push({
        kind: 'survey', template: 39, identification: e.row.equipment || e.row.centre || 'Relevé', centre: e.row.centre, lines: [],
        observations: e.row.observations, code: `${p}39`,
      });
      continue;
    }
    const key = `${e.row.centre.trim().toLocaleLowerCase('fr')}\u0000${e.n}`;
    const g = groups.get(key) ?? { centre: e.row.centre.trim(), n: e.n, bis: false, items: [] };
    g.bis ||= e.bis;
    g.items.push(e.row);
    if (!groups.has(key)) {
      groups.set(key, g);
      fiches.push({ kind: 'unit', template: e.n, identification: key, centre: g.centre, lines: [], observations: '', code: `${p}${e.n}` });
    }
  }
  const planned: PlannedFiche[] = [];
  for (const f of fiches) {
    if (f.kind === 'survey') {
      planned.push(f);
      continue;
    }
    const g = groups.get(f.identification)!;
    const title = template_title(kind, g.n)!;
    const named = g.centre ? `${title} - ${g.centre}` : title;
    if (g.items.length === 1 && !g.bis) {
      const r = g.items[0];
      planned.push({ ...f, identification: r.equipment || named, observations: r.observations });
      continue;
    }
    planned.push({ ...f, kind: 'reference', identification: named });
    const chunks = Math.ceil(g.items.length / BIS_MAX);
    for (let k = 0; k < chunks; k++) {
      const items = g.items.slice(k * BIS_MAX, (k + 1) * BIS_MAX);
      planned.push({
        kind: 'bis', template: g.n, centre: g.centre, code: `${p}${g.n}bis`,
        identification: chunks > 1 ? `${named} (${k + 1}/${chunks})` : named,
        lines: items.map((r) => r.equipment || `Ligne ${r.row}`),
        observations: items.filter((r) => r.observations).map((r) => `${r.equipment || `Ligne ${r.row}`} : ${r.observations}`).join('\n'),
      });
    }
  }
  const count = (k: PlannedFiche['kind']) => planned.filter((f) => f.kind === k).length;
  return {
    fiches: planned,
    refused,
    counts: {
      units: count('unit'), bis: count('bis'), references: count('reference'), surveys: count('survey'),
      equipments: planned.filter((f) => f.kind === 'bis').reduce((n, f) => n + f.lines.length, 0),
    },
  };
}

/** Appends the planned fiches (and the generic fiches their fiches bis need), classified by centre when asked. */
export function apply_import(book: CahierVt, plan: ImportPlan, me: string, classify: boolean): { book: CahierVt; first: string | null } {
  const kind = kind_of(book);
  let next = book;
  const added: Fiche[] = [];
  for (const f of plan.fiches) {
    if (f.kind === 'survey') {
      added.push({ ...new_survey(kind, 'Relais NS1', f.identification, me, f.centre), observations: f.observations });
    } else if (f.kind === 'bis') {
      const made = ensure_generic(next, kind, f.template, me);
      next = made.book;
      const [bis] = new_bis(made.generic, f.identification, f.lines, me, f.centre);
      added.push({ ...bis, identification: f.identification, observations: f.observations });
    } else {
      added.push({ ...new_unit(kind, f.template, f.identification, me, f.centre), observations: f.observations });
    }
  }
  next = { ...next, fiches: [...next.fiches, ...added] };
  if (classify) next = by_centre(next) ?? next;
  return { book: next, first: added[0]?.id ?? null };
}
