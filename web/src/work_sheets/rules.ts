// Work sheets ("Fiches de travail"): the project's equipment reference (CDV, BSP, DCV rows with their min/max
// ranges), its completion from a spreadsheet paste, the sheets created from it, the ranges check of the values
// entered on return and the "Bilan". Pure: the screens and the PDF use these.
import type { ScanRef } from '../api/work_sheets';

export interface Range {
  min: number | null;
  max: number | null;
}

export type Family = 'cdv' | 'bsp' | 'dcv';

export interface EquipmentRow {
  marker: string;
  /** CDV only: frequency, track and PK of the joints. */
  frequency?: string;
  track?: string;
  pk?: string;
  ranges: Record<string, Range>;
}

export interface Reference {
  cdv: EquipmentRow[];
  bsp: EquipmentRow[];
  dcv: EquipmentRow[];
}

/** A synchronisation asked while the work sheet's own save is still running. */
export const WORK_SHEET_SAVE_RUNNING = 'Attendez la fin de l’enregistrement de la fiche de travail.';

export const empty_reference = (): Reference => ({ cdv: [], bsp: [], dcv: [] });

/** The quantities of each family's reference, in column order; a low threshold only where said. */
export const QUANTITIES: Record<Family, { id: string; lowOnly?: boolean; unit: string }[]> = {
  cdv: [
    { id: 'UEM', unit: 'V' },
    { id: 'Uve', unit: 'V' },
    { id: 'Uvr', unit: 'V' },
    { id: 'UR1R2', unit: 'V' },
    { id: 'Icc', lowOnly: true, unit: 'A' },
  ],
  bsp: [
    { id: 'UA=', unit: 'V=' },
    { id: 'UA~', unit: 'V~' },
    { id: 'UB~', unit: 'V~' },
    { id: 'UTB~', unit: 'V~' },
  ],
  dcv: [
    { id: 'Mesure', unit: 'V' },
    { id: 'Isolement', lowOnly: true, unit: 'MΩ' },
    { id: 'Coupure', unit: 'V' },
    { id: 'Terre', unit: 'Ω' },
  ],
};

export type SheetType = 'cdv-voie' | 'cdv-poste' | 'bsp' | 'dcv';
export const SHEET_TYPES: { id: SheetType; label: string; family: Family; offered: boolean }[] = [
  { id: 'cdv-voie', label: 'Relevé CDV voie', family: 'cdv', offered: true },
  { id: 'cdv-poste', label: 'Étalonnage CDV (poste)', family: 'cdv', offered: false },
  { id: 'bsp', label: 'Relevé BSP', family: 'bsp', offered: true },
  { id: 'dcv', label: 'Relevé DCV', family: 'dcv', offered: true },
];

/** The readings of each sheet type: quantity and side, for each equipment row. */
export const READINGS: Record<SheetType, { quantity: string; sides: string[] }[]> = {
  'cdv-voie': [
    { quantity: 'Uve', sides: ['Sens 1', 'Sens 2'] },
    { quantity: 'Uvr', sides: ['Sens 1', 'Sens 2'] },
    { quantity: 'Icc', sides: ['Sens 1', 'Sens 2'] },
  ],
  'cdv-poste': ['UEM', 'IEM', 'UELF', 'URLF', 'UR1R2'].map((quantity) => ({ quantity, sides: ['Sens 1', 'Sens 2'] })),
  bsp: [
    { quantity: 'UA=', sides: ['SG', 'SD'] },
    { quantity: 'UA~', sides: ['SG', 'SD'] },
    { quantity: 'UB~', sides: ['SG', 'SD'] },
    { quantity: 'UTB~', sides: ['BG', 'BD'] },
  ],
  dcv: [
    { quantity: 'Mesure', sides: ['—'] },
    { quantity: 'Isolement', sides: ['—'] },
    { quantity: 'Coupure', sides: ['—'] },
    { quantity: 'Terre', sides: ['—'] },
  ],
};

/** A typed number: trimmed, the first "," read as ".", blanks removed; null when not a finite number. */
export function read_number(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null;
  const t = text.trim().replace(',', '.').replace(/\s+/g, '');
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** A value outside its range; a text that is not a finite number is never out of limits. */
export function out_of_range(value: string, range: Range | undefined): boolean {
  const n = read_number(value);
  if (n === null || !range) return false;
  return (range.min !== null && n < range.min) || (range.max !== null && n > range.max);
}

/** A number as the screens and the print show it, with a decimal comma ("2,4"); nothing for none. */
export const number_text = (n: number | null | undefined) => (n === null || n === undefined ? '' : String(n).replace('.', ','));
const fmt = number_text;
export function range_text(r: Range | undefined): string {
  if (!r || (r.min === null && r.max === null)) return 'sans plage';
  if (r.max === null) return `≥ ${fmt(r.min!)}`;
  if (r.min === null) return `≤ ${fmt(r.max)}`;
  return `${fmt(r.min)} – ${fmt(r.max)}`;
}

/** The range as a field's name ends: "(plage 2 – 5)", or "(sans plage)" when the reference gives none. */
export function range_note(r: Range | undefined): string {
  const text = range_text(r);
  return text === 'sans plage' ? '(sans plage)' : `(plage ${text})`;
}

// ---- Paste from a spreadsheet ---------------------------------------------------------------------

/** The columns of a family's paste: the marker, CDV's own columns, then min and max of each range. */
export function paste_columns(family: Family): string[] {
  const cols = family === 'cdv' ? ['Zone', 'Fréquence', 'Voie', 'PK'] : ['Repère'];
  for (const q of QUANTITIES[family]) {
    if (q.lowOnly) cols.push(q.id);
    else cols.push(`${q.id} min`, `${q.id} max`);
  }
  return cols;
}

/** The columns a paste expects, as the paste dialog says them. */
export function paste_hint(family: Family): string {
  return family === 'cdv' ? 'Zone, Fréquence, Voie, PK, UEM min/max, Uve, Uvr, UR1R2, Icc' : paste_columns(family).join(', ');
}

/** What each sheet type is for, shown when it is chosen. */
export const TYPE_DESCRIPTIONS: Partial<Record<SheetType, string>> = {
  'cdv-voie': 'Fiche de travail — relevé CDV en voie',
};

const key = (s: string) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().replace(/\s+/g, ' ').trim();

/** Rows of a paste (tab-separated lines); a first line naming the columns maps them by name. */
export function parse_paste(text: string, family: Family): EquipmentRow[] {
  const lines = text.split(/\r?\n/).filter((l) => l.trim() !== '');
  if (!lines.length) return [];
  const columns = paste_columns(family);
  const first = lines[0].split('\t');
  const header = first.some((c) => columns.some((name) => key(name) === key(c)));
  const order = header ? first.map((c) => columns.findIndex((name) => key(name) === key(c))) : columns.map((_, i) => i);
  const out: EquipmentRow[] = [];
  for (const line of header ? lines.slice(1) : lines) {
    const cells = line.split('\t');
    const at = (name: string) => {
      const i = order.indexOf(columns.indexOf(name));
      return i >= 0 ? (cells[i] ?? '').trim() : '';
    };
    const marker = at(columns[0]);
    if (!marker) continue;
    const row: EquipmentRow = { marker, ranges: {} };
    if (family === 'cdv') {
      row.frequency = at('Fréquence');
      row.track = at('Voie');
      row.pk = at('PK');
    }
    for (const q of QUANTITIES[family]) {
      const min = read_number(q.lowOnly ? at(q.id) : at(`${q.id} min`));
      const max = q.lowOnly ? null : read_number(at(`${q.id} max`));
      if (min !== null || max !== null) row.ranges[q.id] = { min, max };
    }
    out.push(row);
  }
  return out;
}

/** A paste completes the existing equipment (its non-empty cells) and adds the new ones. */
export function merge_rows(existing: EquipmentRow[], pasted: EquipmentRow[]): EquipmentRow[] {
  const out = existing.map((r) => ({ ...r, ranges: { ...r.ranges } }));
  for (const p of pasted) {
    const found = out.find((r) => r.marker === p.marker);
    if (!found) {
      out.push(p);
      continue;
    }
    if (p.frequency) found.frequency = p.frequency;
    if (p.track) found.track = p.track;
    if (p.pk) found.pk = p.pk;
    Object.assign(found.ranges, p.ranges);
  }
  return out;
}

/** A numeric frequency is shown with " Hz". */
export const frequency_text = (f: string | undefined) => (f && read_number(f) !== null ? `${f} Hz` : f ?? '');

// ---- Sheets ---------------------------------------------------------------------------------------

export interface SheetRow {
  marker: string;
  ranges: Record<string, Range>;
  /** Values entered on return, by "<quantity>|<side>". */
  values: Record<string, string>;
}

export interface WorkSheet {
  /** The core tells dated sheets from the project's reference by this member. */
  docType: 'fiche';
  /** The sheet's day, yyyy-mm-dd. */
  date: string;
  type: SheetType;
  title: string;
  poste: string;
  centre: string;
  track: string;
  imprimeeLe: string | null;
  agents: string[];
  supply: string;
  rows: SheetRow[];
  scan: ScanRef | null;
}

/** A new sheet: the chosen equipment with the reference ranges copied at creation. */
export function new_sheet(
  type: SheetType,
  reference: Reference,
  markers: string[],
  place: { poste: string; centre: string; track: string },
  date: string,
): WorkSheet {
  const family = SHEET_TYPES.find((t) => t.id === type)!.family;
  const rows = reference[family]
    .filter((r) => markers.includes(r.marker))
    .map((r) => ({ marker: r.marker, ranges: structuredClone(r.ranges), values: {} }));
  const label = SHEET_TYPES.find((t) => t.id === type)!.label;
  return { docType: 'fiche', date, type, title: `${label} — ${place.poste || 'poste'}`, ...place, imprimeeLe: null, agents: [], supply: '', rows, scan: null };
}

/** The equipment whose reference ranges changed since the sheet was created. */
export function changed_ranges(sheet: WorkSheet, reference: Reference): string[] {
  const family = SHEET_TYPES.find((t) => t.id === sheet.type)!.family;
  return sheet.rows
    .filter((r) => {
      const now = reference[family].find((x) => x.marker === r.marker);
      return !!now && JSON.stringify(now.ranges) !== JSON.stringify(r.ranges);
    })
    .map((r) => r.marker);
}

/** "Reprendre les plages": the current reference ranges of those equipment. */
export function take_ranges(sheet: WorkSheet, reference: Reference): WorkSheet {
  const family = SHEET_TYPES.find((t) => t.id === sheet.type)!.family;
  return {
    ...sheet,
    rows: sheet.rows.map((r) => {
      const now = reference[family].find((x) => x.marker === r.marker);
      return now ? { ...r, ranges: structuredClone(now.ranges) } : r;
    }),
  };
}

/** Agents typed as names, one per line or separated by "," or ";": upper case, no duplicates. */
export function add_agent(agents: string[], typed: string): string[] {
  const out = [...agents];
  for (const part of typed.split(/[\n,;]/)) {
    const name = part.trim().toUpperCase();
    if (name && !out.includes(name)) out.push(name);
  }
  return out.length === agents.length ? agents : out;
}

/** The sheet as it is saved or printed: the names still in the agents' field count as typed. */
export function with_typed_agents(sheet: WorkSheet, typed: string): WorkSheet {
  const agents = add_agent(sheet.agents, typed);
  return agents === sheet.agents ? sheet : { ...sheet, agents };
}

export interface OutOfRange {
  marker: string;
  quantity: string;
  side: string;
  value: string;
  range: string;
}

export interface Bilan {
  entered: number;
  total: number;
  out: OutOfRange[];
  text: string;
}

/** "<entered> / <total> valeurs saisies · <n> hors plage", the print date, and each value out of range. */
export function bilan(sheet: WorkSheet, printedDate?: (iso: string) => string): Bilan {
  let entered = 0;
  let total = 0;
  const out: OutOfRange[] = [];
  for (const row of sheet.rows) {
    for (const r of READINGS[sheet.type]) {
      for (const side of r.sides) {
        total += 1;
        const value = row.values[`${r.quantity}|${side}`] ?? '';
        if (value.trim() === '') continue;
        entered += 1;
        const range = row.ranges[r.quantity];
        if (out_of_range(value, range)) out.push({ marker: row.marker, quantity: r.quantity, side, value, range: range_text(range) });
      }
    }
  }
  let text = `${entered} / ${total} valeurs saisies · ${out.length} hors plage`;
  if (sheet.imprimeeLe) text += ` · imprimée le ${printedDate ? printedDate(sheet.imprimeeLe) : sheet.imprimeeLe}`;
  return { entered, total, out, text };
}

/** A value typed with a decimal point, written the French way as the ranges beside it are ("2.4" → "2,4"). */
export const french_decimal = (value: string) => value.replace(/^(\s*[-+]?\d+)\.(\d+\s*)$/, '$1,$2');

/** The line of one value out of range. */
export const out_line = (o: OutOfRange) => `${o.marker} · ${o.quantity} · ${o.side} · ${french_decimal(o.value)} (plage ${o.range})`;
