// Rules shared by the maintenance screens and the printed forms: limit checks, the completion meter,
// and the conversions the page builders apply to typed values.
import type { Field, Item, Releve, Sheet, SheetType } from './model';
import { rules_of } from './type_rules';
import { col_letters } from '../ui/format';

// ---------------------------------------------------------------- limits

/** A plain decimal number as typed ("-" allowed, no leading zero, "," or "." decimals), or null. */
export function plain_number(text: string): number | null {
  if (!/^-?(0|[1-9]\d*)([.,]\d+)?$/.test(text.trim())) return null;
  return Number(text.trim().replace(',', '.'));
}

/** A typed measure read as a number: trimmed, first comma as point, no spaces, one leading ">". */
export function read_measure(value: string): number | null {
  let t = value.trim().replace(',', '.').replace(/\s+/g, '');
  if (t.startsWith('>')) t = t.slice(1);
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** A kept measure that no reading makes a number of ("1,2,3", "12+"): it is never compared with its limits, so it
 *  is told. A bound written "<0,5" or ">90" is a reading. */
export function unreadable_measure(value: string | undefined): boolean {
  const t = (value ?? '').trim();
  if (!t) return false;
  return read_measure(t.replace(/^<\s*/, '')) === null;
}

/** The characters a number field refused in what was typed, each once, in typed order. */
export function refused_characters(typed: string, kept: string): string {
  if (typed === kept) return '';
  const allowed = new Set(kept);
  return [...new Set([...typed].filter((c) => !allowed.has(c)))].join('');
}

export interface Limits {
  min?: number;
  max?: number;
}

/** Where a value stands: the sheet and relevé that computed limits read. */
export interface LimitContext {
  sheet: Sheet;
  releve: Releve | null;
  /** The fields' own limits already computed for this relevé: a list over every item asks each field's again, and a
   * battery's are means over every element. */
  known?: Map<Field, Limits>;
}

/** The field's own limits: computed when it has `dyn` and its type computes them, else its static ones. */
export function own_limits(field: Field, ctx?: LimitContext): Limits {
  if (field.dyn && ctx) {
    const rules = rules_of(ctx.sheet.typeId);
    if (rules.limits) {
      const known = ctx.known?.get(field);
      if (known) return { ...known };
      const pair = rules.limits(field, ctx.sheet, ctx.releve);
      const out: Limits = pair ? { min: pair[0] ?? undefined, max: pair[1] ?? undefined } : {};
      ctx.known?.set(field, { ...out });
      return out;
    }
  }
  return { min: field.min, max: field.max };
}

/** The limits that apply to a field's value: its own, the minimum taken from the item when it names one. */
export function limits_of(field: Field, item?: Item, ctx?: LimitContext): Limits {
  const out = own_limits(field, ctx);
  if (field.minFromItem && item) {
    const from = Number((item.fields[field.minFromItem] ?? '').replace(',', '.'));
    if (Number.isFinite(from) && from > 0) out.min = from;
  }
  return out;
}

export function out_of_limits(field: Field, value: string | undefined, item?: Item, ctx?: LimitContext): boolean {
  if (field.kind !== 'number' && !field.minFromItem) return false;
  if (!value || value.trim() === '') return false;
  const n = read_measure(value);
  if (n === null) return false;
  const { min, max } = limits_of(field, item, ctx);
  return (min !== undefined && n < min) || (max !== undefined && n > max);
}

const comma = (n: number) => String(n).replace('.', ',');

/** The field's own (static or computed) limits as shown under headings and in tooltips. */
export function limit_text(field: Field, ctx?: LimitContext): string {
  const { min, max } = own_limits(field, ctx);
  if (min !== undefined && max !== undefined) return `${comma(min)} à ${comma(max)}`;
  if (max !== undefined) return `≤ ${comma(max)}`;
  if (min !== undefined) return `≥ ${comma(min)}`;
  return '';
}

/** The limits a value is checked against, as written: the field's own, or an item's minimum ("≥ 0,05"). */
export function limits_text(l: Limits): string {
  if (l.min !== undefined && l.max !== undefined) return `${comma(l.min)} à ${comma(l.max)}`;
  if (l.max !== undefined) return `≤ ${comma(l.max)}`;
  if (l.min !== undefined) return `≥ ${comma(l.min)}`;
  return '';
}

/** One measure out of its limits, as the printed list names it. */
export interface OutOfLimits {
  releve: Releve;
  field: Field;
  item?: Item;
  value: string;
  /** The limits it broke ("0,05 à 2", "≥ 0,5"…), the item's own minimum included. */
  limits: string;
}

/** Measures out of limits in every relevé of a sheet (general fields and item measures), relevé by relevé. */
export function out_of_limits_list(type: SheetType, sheet: Sheet): OutOfLimits[] {
  const out: OutOfLimits[] = [];
  const rules = rules_of(type.id);
  const text = limits_text;
  for (const r of sheet.releves) {
    const ctx: LimitContext = { sheet, releve: r, known: new Map() };
    for (const f of type.releve.general)
      for (const v of rules.valuesOf?.(f, sheet, r) ?? [r.values[f.key]])
        if (out_of_limits(f, v, undefined, ctx)) out.push({ releve: r, field: f, value: v!.trim(), limits: text(limits_of(f, undefined, ctx)) });
    for (const item of sheet.items)
      for (const f of type.releve.item ?? []) {
        const v = r.items[item.id]?.[f.key];
        if (out_of_limits(f, v, item, ctx)) out.push({ releve: r, field: f, item, value: v!.trim(), limits: text(limits_of(f, item, ctx)) });
      }
  }
  return out;
}

export function count_out_of_limits(type: SheetType, sheet: Sheet): number {
  return out_of_limits_list(type, sheet).length;
}

/** The printed line of a measure out of limits: "Relevé du 12/03/2026 · Circuit 2 · Isolement : 0,02 MΩ (limites ≥ 0,05)". */
export function out_of_limits_line(o: OutOfLimits): string {
  const what = [`Relevé du ${o.releve.date ? iso_to_french(o.releve.date) : '?'}`, o.item?.label, o.field.label].filter(Boolean).join(' · ');
  return `${what} : ${o.value}${o.field.unit ? ` ${o.field.unit}` : ''}${o.limits ? ` (limites ${o.limits})` : ''}`;
}

// ---------------------------------------------------------------- completion

export interface Completion {
  done: number;
  total: number;
  percent: number;
  missing: string[];
}

const filled = (v: string | undefined) => (v ?? '').trim() !== '';

export function iso_to_french(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : date;
}

export function completion(type: SheetType, sheet: Sheet): Completion {
  const checks: [boolean, string][] = [];
  const asks = (k: 'ligne' | 'voie' | 'pk') => !(type.sansEntete ?? []).includes(k);
  if (asks('ligne')) checks.push([filled(sheet.ligne), 'Ligne']);
  if (type.repere) {
    checks.push([filled(sheet.repere), type.repere.label]);
    if (asks('voie')) checks.push([filled(sheet.voie), 'Voie']);
    if (asks('pk')) checks.push([filled(sheet.pk), 'PK']);
  }
  const rules = rules_of(type.id);
  for (const f of type.identification) {
    if (rules.hidden?.(f.key, sheet)) continue;
    if (rules.countsIdentification ? !rules.countsIdentification(f, sheet) : f.optional || rules.notApplicable?.(f.key, sheet)) continue;
    const v = sheet.identification[f.key];
    // An identification checkbox is ticked unless "0": it is always answered.
    checks.push([f.kind === 'check' ? true : filled(v), f.label.replace(/\s*:$/, '')]);
  }
  for (const item of sheet.items)
    for (const f of type.items?.fields ?? [])
      if (!f.optional) checks.push([filled(item.fields[f.key]), `${item.label || type.items!.label} : ${f.label}`]);
  checks.push(...(rules.extraChecks?.(sheet) ?? []));
  checks.push([sheet.releves.length > 0, 'Au moins un relevé']);
  for (const r of sheet.releves) {
    const prefix = `Relevé du ${r.date ? iso_to_french(r.date) : '?'}`;
    checks.push([filled(r.date), `${prefix} : date`]);
    checks.push([filled(r.nature), `${prefix} : nature`]);
    checks.push([filled(r.agent), `${prefix} : agent`]);
    const expected: boolean[] = [];
    const counts = (f: Field) =>
      !rules.hidden?.(f.key, sheet) && (rules.countsMeasure ? rules.countsMeasure(f, sheet, r) : f.kind !== 'check' && !f.optional);
    if (rules.measureChecks) expected.push(...rules.measureChecks(sheet, r));
    else for (const f of type.releve.general) if (counts(f)) expected.push(filled(r.values[f.key]));
    if (rules.itemChecks) expected.push(...rules.itemChecks(sheet, r));
    else
      for (const item of sheet.items)
        for (const f of type.releve.item ?? [])
          if (f.kind !== 'check' && !f.optional) expected.push(filled(r.items[item.id]?.[f.key]));
    const empty = expected.filter((x) => !x).length;
    for (const x of expected) checks.push([x, `${prefix} : ${empty} mesure${empty > 1 ? 's' : ''} à saisir`]);
  }
  const done = checks.filter(([ok]) => ok).length;
  const total = checks.length;
  const missing = [...new Set(checks.filter(([ok]) => !ok).map(([, label]) => label))];
  return { done, total, percent: total ? Math.floor((done * 100) / total) : 100, missing }; // never empty: a relevé is always asked
}

// ---------------------------------------------------------------- conversions used on the forms

export function releves_by_date(sheet: Sheet): Releve[] {
  return [...sheet.releves].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)); // the sort reads only a negative answer
}

/** The first n elements, then slices of m: always at least one (possibly empty) chunk. */
export function chunk<T>(list: T[], n: number, m = n): T[][] {
  const out: T[][] = [list.slice(0, n)];
  for (let i = n; i < list.length; i += m) out.push(list.slice(i, i + m));
  return out;
}

/** YYYY-MM-DD (with anything after it) as DD/MM/YYYY; other texts unchanged. */
export const fr_date = iso_to_french;

/** The code of a nature or option: the text before the first " – " or " - ". */
export function code_of(text: string): string {
  const i = text.search(/ [–-] /);
  return i < 0 ? text : text.slice(0, i);
}

/** A resistance without its unit: "ohm", "ohms" and "Ω" removed (any case), trimmed. */
export function clean_resistance(text: string): string {
  return text.replace(/\s*(ohms?|Ω)\s*/gi, ' ').replace(/\s+/g, ' ').trim();
}

/** The line's two halves, cut at the first " à " (case ignored). */
export function split_line(ligne: string): [string, string] {
  const i = ligne.toLowerCase().indexOf(' à ');
  return i < 0 ? [ligne, ''] : [ligne.slice(0, i), ligne.slice(i + 3)];
}

export function join_line(from: string, to: string): string {
  return to.trim() ? `${from} à ${to}` : from;
}

/** A PK printed as kilometres "+" three-digit metres; an unreadable PK as typed. */
export function pk_text(pk: string): string {
  const t = pk.trim();
  let m = /^(\d+)\+(\d{1,3})$/.exec(t);
  if (m) return `${Number(m[1])}+${m[2].padEnd(3, '0')}`;
  m = /^(\d+)$/.exec(t);
  if (m) {
    const metres = Number(m[1]); // the whole match is the same digits
    return `${Math.floor(metres / 1000)}+${String(metres % 1000).padStart(3, '0')}`;
  }
  m = /^(\d+)[.,](\d+)$/.exec(t);
  if (m && Number(m[1]) < 1000) {
    const metres = Math.round(Number(`${m[1]}.${m[2]}`) * 1000);
    return `${Math.floor(metres / 1000)}+${String(metres % 1000).padStart(3, '0')}`;
  }
  return pk;
}

export function ident(sheet: Sheet, key: string): string {
  return sheet.identification[key] ?? '';
}

export { col_letters };

export function col_index(letters: string): number {
  let n = 0;
  for (const ch of letters.toUpperCase()) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n;
}

/** A reference such as AB12 ("$" ignored) as 0-based [row, column]. */
export function cell_ref(ref: string): [number, number] {
  const m = /^([A-Z]{1,3})(\d+)$/i.exec(ref.replace(/\$/g, ''));
  if (!m || Number(m[2]) < 1) throw new Error(`Référence invalide ${ref}`);
  return [Number(m[2]) - 1, col_index(m[1]) - 1];
}

/** Every cell of a range "A11:I40" or a single reference, as references. */
export function range_cells(range: string): string[] {
  const [a, b] = range.split(':');
  const [r1, c1] = cell_ref(a);
  const [r2, c2] = cell_ref(b ?? a);
  const out: string[] = [];
  for (let r = Math.min(r1, r2); r <= Math.max(r1, r2); r++)
    for (let c = Math.min(c1, c2); c <= Math.max(c1, c2); c++) out.push(`${col_letters(c + 1)}${r + 1}`);
  return out;
}

// ---------------------------------------------------------------- references of the type

/** The references of a sheet type ("MT00476 · IPSF 51710-2"), each with the code whose document can be previewed:
 * one beginning with IN, MT or NG followed by 3 to 5 digits (the code as written, "MT 32065"); the others have none. */
export function reference_chips(referentiel: string | undefined): { text: string; code: string | null }[] {
  return (referentiel ?? '')
    .split(' · ')
    .map((t) => t.trim())
    .filter(Boolean)
    .map((text) => ({ text, code: /^(?:IN|MT|NG) ?\d{3,5}(?!\d)/.exec(text)?.[0] ?? null }));
}
