// The cells of group fiches (an installation per column, or per line of a fiche bis), pointed against the
// operations of their generic fiche, and the reserves they cite: a lift turns records and cells alike.
import {
  cited_reserve, lift_reserve, operations_of, reopen_reserve, type CahierVt, type Fiche, type Operation, type Stamp,
} from './model';
import { BIS_MAX, split_labels, new_row, type InstallationRow } from './creation';

export const GENERIC_MISSING = 'Fiche générique introuvable : recréez-la en pièce 3.';

/** The repertoire number of the reference fiche of a fiche bis: the unit fiche of its template and centre. */
export function reference_number(fiches: Fiche[], f: Fiche, template: number): string {
  const centre_of = (x: Fiche) => (typeof x.centre === 'string' ? x.centre.trim().toLowerCase() : '');
  const i = fiches.findIndex((x) => x.kind === 'unit' && x.template === template && centre_of(x) === centre_of(f));
  return i >= 0 ? String(i + 1) : '—';
}

export const rows_of = (f: Fiche) => (f.installations ?? []) as InstallationRow[];

export function generic_of(book: Pick<CahierVt, 'generics'>, f: Fiche): Fiche | undefined {
  return book.generics.find((g) => g.id === f.genericId);
}

export function group_operations(book: Pick<CahierVt, 'generics'>, f: Fiche): Operation[] {
  const g = generic_of(book, f);
  return g ? operations_of(g) : [];
}

/** A row signed by another account is read-only for this user. */
export function row_locked(row: InstallationRow, me: string): boolean {
  return !!row.signedBy && row.signedBy !== me;
}

/** A cell that cites an open reserve, or that a lift set to C, follows its reserve. */
export function cell_follows_reserve(row: InstallationRow, opId: string): boolean {
  return cited_reserve(row.cells[opId]) !== null || row.lifted?.[opId] !== undefined;
}

function stamp_row(row: InstallationRow, stamp: Stamp): InstallationRow {
  return { ...row, name: stamp.name, date: stamp.date, visa: stamp.visa, signedBy: stamp.me, signedName: stamp.fullName, signedAt: stamp.at };
}

function with_rows(book: CahierVt, ficheId: string, rows: (list: InstallationRow[]) => InstallationRow[] | null): CahierVt | null {
  const f = book.fiches.find((x) => x.id === ficheId);
  if (!f) return null;
  const next = rows(rows_of(f));
  if (!next) return null;
  return { ...book, fiches: book.fiches.map((x) => (x.id === ficheId ? { ...x, installations: next } : x)) };
}

/** Sets (or, with an empty code, clears) one cell and stamps its installation; null when it is locked. */
export function set_cell(book: CahierVt, ficheId: string, rowId: string, opId: string, code: string, stamp: Stamp): CahierVt | null {
  return with_rows(book, ficheId, (rows) => {
    const row = rows.find((r) => r.id === rowId);
    if (!row || row_locked(row, stamp.me) || cell_follows_reserve(row, opId)) return null;
    const cells = { ...row.cells };
    if (code) cells[opId] = code;
    else delete cells[opId];
    return rows.map((r) => (r.id === rowId ? stamp_row({ ...r, cells }, stamp) : r));
  });
}

/** "Pointer C les cases vides": every empty cell of an installation, C when applicable, NA otherwise. */
export function fill_row(book: CahierVt, ficheId: string, rowId: string, stamp: Stamp): CahierVt | null {
  const f = book.fiches.find((x) => x.id === ficheId);
  if (!f) return null;
  const ops = group_operations(book, f);
  return with_rows(book, ficheId, (rows) => {
    const row = rows.find((r) => r.id === rowId);
    if (!row || row_locked(row, stamp.me)) return null;
    const cells = { ...row.cells };
    for (const op of ops) if (!(cells[op.id] ?? '').trim()) cells[op.id] = op.applicable ? 'C' : 'NA';
    return rows.map((r) => (r.id === rowId ? stamp_row({ ...r, cells }, stamp) : r));
  });
}

/** What "Pointer C les cases vides" did to one installation, said beside its table. */
export function fill_row_text(label: string, before: Record<string, string>, after: Record<string, string>): string {
  const set = Object.keys(after).filter((k) => !(before[k] ?? '').trim() && (after[k] ?? '').trim());
  if (set.length === 0) return `${label} : aucune case vide à pointer.`;
  const c = set.filter((k) => after[k] === 'C').length;
  const na = set.length - c;
  const many = set.length > 1 ? 's' : '';
  return `${label} : ${set.length} case${many} pointée${many} (${[c && `C ${c}`, na && `NA ${na}`].filter(Boolean).join(' · ')}).`;
}

/** "Remplir les cases vides de la ligne": one code in the empty cells of an operation, wherever the user may. */
export function fill_operation(book: CahierVt, ficheId: string, opId: string, code: string, stamp: Stamp, editable: (r: InstallationRow) => boolean): CahierVt | null {
  return with_rows(book, ficheId, (rows) =>
    rows.map((r) => {
      if (!editable(r) || row_locked(r, stamp.me) || (r.cells[opId] ?? '').trim()) return r;
      return stamp_row({ ...r, cells: { ...r.cells, [opId]: code } }, stamp);
    }),
  );
}

/** Installations added from a typed text; a fiche bis takes at most 28. Answers what was left out too. */
export function add_rows(book: CahierVt, ficheId: string, text: string, bis: boolean): { book: CahierVt | null; added: number; refused: number } {
  const f = book.fiches.find((x) => x.id === ficheId);
  const labels = split_labels(text);
  if (!f) return { book: null, added: 0, refused: labels.length };
  const room = bis ? Math.max(0, BIS_MAX - rows_of(f).length) : labels.length;
  const taken = labels.slice(0, room);
  const next = taken.length ? with_rows(book, ficheId, (rows) => [...rows, ...taken.map(new_row)]) : null;
  return { book: next, added: taken.length, refused: labels.length - taken.length };
}

export function remove_row(book: CahierVt, ficheId: string, rowId: string): CahierVt | null {
  return with_rows(book, ficheId, (rows) => rows.filter((r) => r.id !== rowId));
}

export function pointed_cells(row: InstallationRow): number {
  return Object.values(row.cells).filter((v) => v.trim()).length;
}

/** The places citing reserve n: unit records and group cells, as [fiche id, operation id, row id?]. */
export function citing_all(book: CahierVt, n: number): [string, string, string?][] {
  const out: [string, string, string?][] = [];
  for (const f of book.fiches) {
    for (const [op, r] of Object.entries(f.records ?? {})) if (cited_reserve(r.value) === n) out.push([f.id, op]);
    for (const row of rows_of(f)) for (const [op, v] of Object.entries(row.cells)) if (cited_reserve(v) === n) out.push([f.id, op, row.id]);
  }
  return out;
}

/** Lifts a reserve: the records citing it, and the cells too, turn into C and remember it. */
export function lift(book: CahierVt, reserveId: string, stamp: Stamp, observations: string): CahierVt {
  const reserve = book.reserves.find((r) => r.id === reserveId);
  if (!reserve || reserve.lift) return book;
  const n = reserve.number;
  const fiches = book.fiches.map((f) => {
    const rows = rows_of(f);
    if (!rows.some((r) => Object.values(r.cells).some((v) => cited_reserve(v) === n))) return f;
    const installations = rows.map((r) => {
      const cells = { ...r.cells };
      const lifted = { ...(r.lifted ?? {}) };
      let changed = false;
      for (const [op, v] of Object.entries(r.cells)) {
        if (cited_reserve(v) !== n) continue;
        cells[op] = 'C';
        lifted[op] = n;
        changed = true;
      }
      return changed ? { ...r, cells, lifted } : r;
    });
    return { ...f, installations };
  });
  return lift_reserve({ ...book, fiches }, reserveId, stamp, observations);
}

/** Reopens a reserve: what its lift set to C, and is still C, cites it again. */
export function reopen(book: CahierVt, reserveId: string): CahierVt {
  const reserve = book.reserves.find((r) => r.id === reserveId);
  if (!reserve || !reserve.lift) return book;
  const n = reserve.number;
  const fiches = book.fiches.map((f) => {
    const rows = rows_of(f);
    if (!rows.some((r) => Object.values(r.lifted ?? {}).includes(n))) return f;
    const installations = rows.map((r) => {
      const cells = { ...r.cells };
      const lifted = { ...(r.lifted ?? {}) };
      for (const [op, m] of Object.entries(r.lifted ?? {})) {
        if (m !== n) continue;
        if (cells[op] === 'C') cells[op] = `R${n}`;
        delete lifted[op];
      }
      return { ...r, cells, lifted };
    });
    return { ...f, installations };
  });
  return reopen_reserve({ ...book, fiches }, reserveId);
}

/** How a reserve number is shown: a provisional one (above 9,000) is "R ?" then "R ?2", "R ?3"… */
export function reserve_label(n: number): string {
  if (n <= 9000) return `R${n}`;
  return n === 9001 ? 'R ?' : `R ?${n - 9000}`;
}
