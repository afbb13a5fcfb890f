// The NS1 catalogue as the screens read it: the 13 columns of a line, cell states, marks and kinds, the
// normalised designation that keys the symbol index, symbol queries, the symbol shown for a row and the
// rules of a material request (quantities, adding a row, the autosave copy). Pure: no command, no DOM.
import type { CellState, Mark, Kind, Ns1Line, CatalogueRow, ManualSymbol, ManualSymbols, RequestLine, UsageContext, MaterialRequest } from '../api/types/ns1';
import { VAULT_HINT, VAULT_UNAVAILABLE } from '../api/references';
export type { CellState, Mark, Kind, Ns1Line, BoardReport, Extraction, CatalogueRow, ManualSymbol, ManualSymbols, RequestLine, UsageContext, MaterialRequest } from '../api/types/ns1';
/** The 13 columns of a catalogue line: the form label and the table header. */
export const COLUMNS: { label: string; header: string }[] = [
  { label: 'Désignation', header: 'Désignation' },
  { label: 'Désignation NS1 ou autres ou ensemble de repères', header: 'Désignation NS1' },
  { label: 'Repère', header: 'Repère' },
  { label: 'Nombre modules (1)', header: 'Modules' },
  { label: 'Code NS1', header: 'Code NS1' },
  { label: 'Nb NS1 PFC0 (2)', header: 'PFC0 (2)' },
  { label: 'Nb NS1 PFC12 (3)', header: 'PFC12 (3)' },
  { label: 'Nb NS1 PF0', header: 'PF0' },
  { label: 'Nb bouch Cod', header: 'Bouchons' },
  { label: 'Catégorie', header: 'Catégorie' },
  { label: 'Nb mod. libres au-dessus', header: 'Modules libres' },
  { label: 'Appareils à forte dissipation calorifique (5)', header: 'Forte dissipation (5)' },
  { label: 'Observations', header: 'Observations' },
];
/** The computed column of the symbol number. */
export const SYMBOL_COLUMN = 13;
/** The table always shows its columns in this order. */
export const COLUMN_ORDER = [2, 0, 1, 13, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12];
export const DEFAULT_SHOWN = [2, 0, 1, 13, 4, 3];
export const column_header = (c: number) => (c === SYMBOL_COLUMN ? 'Symbole' : COLUMNS[c].header);
export const STATE_LABELS: Record<CellState, string> = {
  value: 'Valeur source',
  zero: 'Zéro explicite',
  empty: 'Cellule vide',
  uncertain: 'Lecture incertaine',
  not_applicable: 'Sans application — source justifiée',
};
/** The state of a typed or read cell. */
export function typed_state(text: string): CellState {
  if (text === '') return 'empty';
  return text === '0' ? 'zero' : 'value';
}
export const MARKS: { id: Mark; label: string; short: string }[] = [
  { id: 'hors_vuvu', label: 'Hors VUVU — RATP/RER interconnexion', short: 'Hors VUVU' },
  { id: 'absent_bornage', label: 'Absent du catalogue de bornage informatique', short: 'Absent du bornage' },
  { id: 'plus_utilise', label: 'Matériel plus utilisé', short: 'Plus utilisé' },
  { id: 'annule', label: 'Repère annulé', short: 'Annulé' },
  { id: 'npa', label: 'Mention NPA', short: 'NPA' },
];
export const KIND_LABELS: Record<Kind, string> = {
  material: 'Matériel',
  empty: 'Repère vide',
  reserved: 'Repère réservé',
  incomplete: 'Incomplet',
  excluded_incomplete: 'Ligne isolée exclue après examen (justification requise)',
};

/** "Relais" when the designation names a relay, any case; otherwise to be classified. */
export function family_of(cells: string[]): string {
  return /relais/i.test(`${cells[0] ?? ''} ${cells[1] ?? ''}`) ? 'Relais' : 'À classer';
}

/** The label of a row's marks in the table: "—" without any, " · À clarifier" with anomalies. */
export function marks_text(line: Ns1Line): string {
  const labels = line.marks.map((m) => MARKS.find((x) => x.id === m)?.short ?? m);
  let text = labels.length ? labels.join(' · ') : '—';
  if (line.anomalies.length) text += ' · À clarifier';
  return text;
}

// ---- Designations and symbols --------------------------------------------------------------------

const DASHES = /[\u2010\u2011\u2012\u2013\u2014\u2212]/g;

/** The key of a designation in the symbol index: NFKC, upper case, one hyphen, no blanks, NS1 and NCO unpointed. */
export function normalise_designation(text: string): string {
  let out = text.normalize('NFKC').toUpperCase().replace(DASHES, '-').replace(/\s+/gu, '');
  out = out.replace(/^N\.?S\.?1/, 'NS1').replace(/^N\.?CO/, 'NCO');
  return out;
}

/** The digits of a symbol text (points and spaces removed). */
export const symbol_digits = (text: string) => text.replace(/[.\s]/g, '');

/** A text of digits, points and spaces only, with 1 to 8 digits. */
export function is_symbol_query(text: string): boolean {
  if (!/^[\d.\s]*$/.test(text)) return false;
  const digits = symbol_digits(text);
  return digits.length >= 1 && digits.length <= 8;
}

/** "d.ddd.dddd" for eight digits. */
export function format_symbol(text: string): string {
  const d = symbol_digits(text);
  return /^\d{8}$/.test(d) ? `${d[0]}.${d.slice(1, 4)}.${d.slice(4)}` : text;
}

export interface SymbolSource {
  designation: string;
  symbol: string;
  page: number;
  manufacturer: string;
  bounds: [number, number, number, number];
  file: string;
  sha: string;
  edition: string;
}
export interface SymbolEntry {
  symbol: string | null;
  conflict: boolean;
  sources: SymbolSource[];
}
export type SymbolIndex = Map<string, SymbolEntry>;

/** Adds one source to the index: two sources that disagree leave the entry without symbol, in conflict. */
export function add_symbol(index: SymbolIndex, source: SymbolSource): void {
  const key = normalise_designation(source.designation);
  const entry = index.get(key);
  if (!entry) {
    index.set(key, { symbol: source.symbol, conflict: false, sources: [source] });
    return;
  }
  entry.sources.push(source);
  if (entry.conflict) return;
  if (symbol_digits(entry.symbol ?? '') !== symbol_digits(source.symbol)) {
    entry.symbol = null;
    entry.conflict = true;
  }
}
/** Versions and rows are named without the prefix of official copies. */
export const plain_id = (id: string) => id.replace(/^official-/, '');

export function manual_symbol_of(manual: ManualSymbols | null, row: CatalogueRow): ManualSymbol | null {
  if (!manual) return null;
  const version = plain_id(row.version);
  const id = plain_id(row.id);
  return manual.entries.find((e) => plain_id(e.version) === version && plain_id(e.rowId) === id) ?? null;
}

export interface SymbolContext {
  index: SymbolIndex;
  /** The index was built (or cannot be, for a user without the right): it is "ready". */
  ready: boolean;
  references: boolean;
  manual: ManualSymbols | null;
}

export interface RowSymbol {
  /** The eight-digit symbol, when one is known. */
  symbol: string | null;
  /** The text shown in place of a symbol. */
  text: string;
  from: 'index' | 'manual' | 'none';
  conflict: boolean;
  entry: SymbolEntry | null;
  manual: ManualSymbol | null;
}

/** The symbol of a row: the index (when not in conflict), else the manual entry, else a status text. */
export function symbol_of(row: CatalogueRow, ctx: SymbolContext): RowSymbol {
  const entry = ctx.index.get(normalise_designation(row.row.cells[1] ?? '')) ?? null;
  const manual = manual_symbol_of(ctx.manual, row);
  if (entry && !entry.conflict && entry.symbol) {
    return { symbol: entry.symbol, text: entry.symbol, from: 'index', conflict: false, entry, manual };
  }
  if (entry?.conflict) return { symbol: null, text: 'À vérifier', from: 'none', conflict: true, entry, manual };
  if (manual) return { symbol: manual.symbol, text: manual.symbol, from: 'manual', conflict: false, entry, manual };
  const text = !ctx.ready ? 'Source non vérifiée' : ctx.references ? 'Non renseigné' : 'Symbole non publié';
  return { symbol: null, text, from: 'none', conflict: false, entry, manual };
}

/**
 * The rows whose symbol read from MT02438 goes to the phones: an index symbol of eight digits, not in
 * conflict, that the row's manual symbol does not already carry (points and spaces ignored).
 */
export function symbols_to_send(rows: CatalogueRow[], symbol: (row: CatalogueRow) => RowSymbol): CatalogueRow[] {
  return rows.filter((r) => {
    const { entry, manual } = symbol(r);
    if (!entry || entry.conflict || !entry.symbol || !/^\d{8}$/.test(symbol_digits(entry.symbol))) return false;
    return symbol_digits(manual?.symbol ?? '') !== symbol_digits(entry.symbol);
  });
}

export interface SearchParams {
  query: string;
  field: '' | 'code' | 'symbol';
  family: string;
}

/**
 * The rows a search shows: for `code` the core's reply alone; for a symbol query (or the symbol field), the
 * rows of the family whose eight-digit symbol contains the query's digits, merged into the reply (the
 * symbol field replaces it). Duplicates removed by row id.
 */
export function merge_symbol_results(
  params: SearchParams,
  reply: CatalogueRow[],
  all: CatalogueRow[],
  symbolText: (row: CatalogueRow) => string | null,
): CatalogueRow[] {
  if (params.field === 'code') return dedupe(reply);
  const symbolQuery = is_symbol_query(params.query);
  if (params.field === 'symbol') {
    if (params.query.trim() === '') return dedupe(all.filter((r) => in_family(r, params.family)));
    if (!symbolQuery) return [];
  } else if (!symbolQuery) {
    return dedupe(reply);
  }
  const digits = symbol_digits(params.query);
  const matching = all.filter((r) => {
    if (!in_family(r, params.family)) return false;
    const s = symbolText(r);
    if (!s) return false;
    const d = symbol_digits(s);
    return /^\d{8}$/.test(d) && d.includes(digits);
  });
  return dedupe(params.field === 'symbol' ? matching : [...reply, ...matching]);
}

const in_family = (r: CatalogueRow, family: string) => !family || r.row.family === family;

function dedupe(rows: CatalogueRow[]): CatalogueRow[] {
  const seen = new Set<string>();
  return rows.filter((r) => (seen.has(r.id) ? false : (seen.add(r.id), true)));
}

/** Sorting of the table: French collation with numeric order, the symbol column through its text. */
export function sort_rows(
  rows: CatalogueRow[],
  column: number,
  descending: boolean,
  symbolText: (row: CatalogueRow) => string,
): CatalogueRow[] {
  const collator = new Intl.Collator('fr', { numeric: true, sensitivity: 'base' });
  const value = (r: CatalogueRow) => (column === SYMBOL_COLUMN ? symbolText(r) : r.row.cells[column] ?? '');
  const out = [...rows].sort((a, b) => collator.compare(value(a), value(b)));
  return descending ? out.reverse() : out;
}

// ---- Material requests ---------------------------------------------------------------------------

export const MAX_QUANTITY = 100_000;
export const QUANTITY_MESSAGE = 'Quantité entière de 1 à 100 000 requise';
export const MAX_QUANTITY_MESSAGE = 'Quantité maximale dépassée';
export const USAGE_LABELS: Record<UsageContext, string> = {
  unknown: 'À préciser',
  vuvu: 'VUVU',
  ratp_rer: 'RATP / RER interconnexion hors VUVU',
};

export const PDF_COLUMNS = ['Désignation NS1', 'Repère', 'Code NS1', 'Quantité'];

const pad = (n: number) => String(n).padStart(2, '0');
export const today_text = (d = new Date()) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

export function new_request(author: string, today = new Date()): MaterialRequest {
  return {
    id: '',
    revision: 0,
    reference: `NS1-${today_text(today)}`,
    project_id: null,
    company_id: null,
    project: '',
    company: '',
    author,
    post: '',
    recipient: '',
    delivery: '',
    comment: '',
    organization: '',
    usage_context: 'unknown',
    lines: [],
    columns: [0, 1, 2, 3],
    landscape: false,
  };
}

/** A copy to go on with: no id, revision 0, "-copie" after the reference. */
export function copy_of(request: MaterialRequest): MaterialRequest {
  return { ...structuredClone(request), id: '', revision: 0, reference: `${request.reference}-copie` };
}

/** A typed quantity: an integer from 1 to 100,000 (blanks aside), else null. */
export function read_quantity(text: string | number): number | null {
  const t = String(text).replace(/\s/g, '');
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= MAX_QUANTITY ? n : null;
}

/** Clamps a typed quantity into 1–100,000 (the field's own bounds). */
export function clamp_quantity(n: number): number {
  if (!Number.isFinite(n)) return 1;
  return Math.min(MAX_QUANTITY, Math.max(1, Math.trunc(n)));
}

export type AddOutcome =
  | { kind: 'appended'; request: MaterialRequest }
  | { kind: 'ask'; lineIndex: number }
  | { kind: 'refused'; message: string };

/** Adding a row: a row already present without destination asks first; else a new line. */
export function add_row(request: MaterialRequest, rowId: string, quantity: number): AddOutcome {
  if (read_quantity(quantity) === null) return { kind: 'refused', message: QUANTITY_MESSAGE };
  const index = request.lines.findIndex((l) => l.row_id === rowId && l.destination === '');
  if (index >= 0) return { kind: 'ask', lineIndex: index };
  return { kind: 'appended', request: append_line(request, rowId, quantity) };
}

export function append_line(request: MaterialRequest, rowId: string, quantity: number): MaterialRequest {
  const line: RequestLine = {
    row_id: rowId,
    installation_id: null,
    quantity,
    destination: '',
    note: '',
    supply_reference: '',
    supply_source: '',
  };
  return { ...request, lines: [...request.lines, line] };
}

/** "Augmenter la quantité": refused past 100,000 pieces. */
export function increase_line(request: MaterialRequest, index: number, quantity: number): MaterialRequest | string {
  const line = request.lines[index];
  if (!line) return QUANTITY_MESSAGE;
  const sum = line.quantity + quantity;
  if (sum > MAX_QUANTITY) return MAX_QUANTITY_MESSAGE;
  const lines = request.lines.map((l, i) => (i === index ? { ...l, quantity: sum } : l));
  return { ...request, lines };
}

/** Replacement mode: the chosen row takes the place of the line's row. */
export function replace_line_row(request: MaterialRequest, index: number, rowId: string): MaterialRequest {
  return { ...request, lines: request.lines.map((l, i) => (i === index ? { ...l, row_id: rowId } : l)) };
}

/** Two requests are the same save when their JSON texts are (the autosave sends nothing then). */
export const same_request = (a: MaterialRequest | null, b: MaterialRequest | null) =>
  !!a && !!b && JSON.stringify(a) === JSON.stringify(b);

/**
 * The failure of the installation check or download as the panel tells it: the core's sentence, what the keyring's
 * refusal means, and in local mode where the catalogue comes from and what still works on this workstation.
 */
export function install_failure_text(message: string, installed: boolean, local: boolean): string {
  let text = `Vérification ou téléchargement impossible : ${message}`;
  if (message === VAULT_UNAVAILABLE) text += ` ${VAULT_HINT}`;
  if (installed) text += ' Votre copie locale est conservée.';
  if (local) {
    text +=
      ' En mode local, le catalogue se télécharge avec votre jeton individuel de la bibliothèque officielle (Référentiels › Bibliothèque officielle › Autorisation distante).' +
      (installed ? ' Le catalogue installé et vos demandes de matériel restent utilisables sur ce poste.' : ' Vos demandes de matériel restent enregistrées sur ce poste.');
  }
  return text;
}
