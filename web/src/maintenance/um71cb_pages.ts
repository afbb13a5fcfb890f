// Page builder of the UM 71 CB track-circuit sheet: the recto with the circuit's data, the calculated settings,
// the crossings of what the terminations do not use and the drawn trace of the circuit, then one verso per 15
// relevés with the strapping, the limits and the relevés. The form is written as named text blocks of its cell
// map (templates/cdv-um71-cb.cells.json, derived from the workbook by scripts/maintenance_templates.py): runs of
// dots mark where values go.
import CELLS from './templates/cdv-um71-cb.cells.json' with { type: 'json' };
import type { Sheet } from './model';
import type { CellPoint, CellValue, Cross, PageSpec, Run, Shape, TemplateEntry, Trace } from './page_description';
import type { Descriptor } from './descriptor';
import { chunk, col_letters, cell_ref, ident, releves_by_date } from './rules';
import {
  EQUIPMENT, GAP_ERROR, absent_equipment, calculate_sheet, cv_sjb_frequency, is_valid, show, strap_set, um71_limits, type Link, type Result,
} from './um71cb';

export interface Block {
  ref: string;
  end: string;
  sz: number;
  szs?: number[];
  text: string;
}

interface Grid {
  x: number[];
  y: number[];
}

type Point = number[];

interface CellMap {
  recto: Record<string, Block>;
  verso: Record<string, Block>;
  ops: string[][];
  grid: Record<string, Grid>;
  widths: { r: Record<string, number>; b: Record<string, number> };
  synoptique: { recJi: Point[]; recJes: Point[]; middle: Point; emJi: Point[]; emJes: Point[]; rail: { x1: number; x2: number; y: number } };
  zones: Record<'tadEm' | 'ciEm' | 'ext' | 'citRec' | 'sjbTad' | 'sjb', number[]>;
}

export const CELL_MAP = CELLS as unknown as CellMap;

const RED = 'D7263D';
const NBSP = '\u00a0';
/** Runs of at least three dots, single blanks allowed between them: the places of values. */
const DOTS = /\.(?: ?\.){2,}/g;
/** A page unit of the map is a point of the A3 form drawn at the width of an A4 page. */
const TO_POINTS = 841.89 / 595;

// ---------------------------------------------------------------- text measures

/** Width of a text in Arial, in 1/1000 em. */
export function text_width(text: string, bold = false): number {
  const table = bold ? CELL_MAP.widths.b : CELL_MAP.widths.r;
  let w = 0;
  for (const ch of text) w += table[ch] ?? 556;
  return w;
}

const run_width = (r: Run, size: number) => (text_width(r.t, !!r.b) * size * (r.va ? 0.65 : 1)) / 1000;

/** A template text as runs: "K_CA" prints "CA" as a subscript. */
export function template_runs(text: string, size: number, extra: Partial<Run> = {}): Run[] {
  const out: Run[] = [];
  let last = 0;
  for (const m of text.matchAll(/(?<![\p{L}\p{N}])(\p{L})_([\p{L}\p{N}]+)/gu)) {
    const at = m.index ?? 0;
    out.push({ t: text.slice(last, at) + m[1], sz: size, n: 'Arial', ...extra });
    out.push({ t: m[2], sz: size, n: 'Arial', va: 'sub', ...extra });
    last = at + m[0].length;
  }
  out.push({ t: text.slice(last), sz: size, n: 'Arial', ...extra });
  return out.filter((r) => r.t !== '');
}

const value_runs = (value: string | Run[], size: number): Run[] =>
  typeof value === 'string' ? [{ t: value, sz: size, n: 'Arial', b: true }] : value.map((r) => ({ sz: size, n: 'Arial', b: true, ...r }));

const runs_text = (runs: Run[]) => runs.map((r) => r.t).join('');
const is_empty = (v: string | Run[] | null | undefined) => v === null || v === undefined || runs_text(typeof v === 'string' ? [{ t: v }] : v).trim() === '';

// ---------------------------------------------------------------- fitting

type Line = Run[];

function split_lines(runs: Run[]): Line[] {
  const lines: Line[] = [[]];
  for (const r of runs) {
    r.t.split('\n').forEach((part, i) => {
      if (i > 0) lines.push([]);
      if (part) lines[lines.length - 1].push({ ...r, t: part });
    });
  }
  return lines;
}

const line_width = (line: Line, f: number) => line.reduce((s, r) => s + run_width(r, (r.sz ?? 8) * f), 0);
const line_height = (line: Line, f: number) => 1.28 * Math.max(4.5, Math.max(0, ...line.map((r) => (r.sz ?? 8) * f)));

/** Breaks a line at blanks so that each part fits the width at the given factor. */
function wrap_line(line: Line, width: number, f: number): Line[] {
  const chars: Run[] = [];
  for (const r of line) for (const ch of r.t) chars.push({ ...r, t: ch });
  const out: Run[][] = [];
  let current: Run[] = [];
  let lastBlank = -1;
  for (const c of chars) {
    current.push(c);
    if (c.t === ' ') lastBlank = current.length - 1;
    if (line_width(current, f) > width && lastBlank > 0) {
      out.push(current.slice(0, lastBlank));
      current = current.slice(lastBlank + 1);
      lastBlank = current.findIndex((x) => x.t === ' ');
    }
  }
  out.push(current);
  return out.map(merge_chars);
}

function merge_chars(chars: Run[]): Line {
  const out: Run[] = [];
  for (const c of chars) {
    const prev = out[out.length - 1];
    const same = prev && prev.sz === c.sz && !!prev.b === !!c.b && !!prev.s === !!c.s && prev.va === c.va && prev.c === c.c && prev.n === c.n;
    if (same) prev.t += c.t;
    else out.push({ ...c });
  }
  return out;
}

/** Lines whose every part holds " à " are aligned on it with non-breaking spaces. */
function align_on_a(lines: Line[]): Line[] {
  if (lines.length < 2 || !lines.every((l) => runs_text(l).includes(' à '))) return lines;
  const before = lines.map((l) => {
    const t = runs_text(l);
    const cut = t.indexOf(' à ');
    let w = 0;
    let seen = 0;
    for (const r of l) {
      const take = Math.max(0, Math.min(r.t.length, cut - seen));
      w += run_width({ ...r, t: r.t.slice(0, take) }, r.sz ?? 8);
      seen += r.t.length;
    }
    return w;
  });
  const widest = Math.max(...before);
  return lines.map((l, i) => {
    const size = l[0]?.sz ?? 8;
    const n = Math.round((widest - before[i]) / ((278 * size) / 1000));
    return n > 0 ? [{ ...l[0], t: NBSP.repeat(n), s: false }, ...l] : l;
  });
}

/**
 * Fits runs to a box of the page (in points): lines too wide are reduced by steps of 0.05 down to 0.6 of their
 * size, then broken at blanks; then every line is reduced alike down to 0.5 when the height is too small. Sizes
 * are rounded down to half points, never below 4.
 */
export function fit_runs(runs: Run[], width: number, height: number): Run[] {
  let lines = align_on_a(split_lines(runs));
  const laid: { line: Line; f: number }[] = [];
  for (const line of lines) {
    let f = 1;
    while (f > 0.6 + 1e-9 && line_width(line, f) > width) f = Math.round((f - 0.05) * 100) / 100;
    if (line_width(line, f) <= width || !runs_text(line).includes(' ')) laid.push({ line, f });
    else for (const part of wrap_line(line, width, f)) laid.push({ line: part, f });
  }
  let g = 1;
  const total = (k: number) => laid.reduce((s, x) => s + line_height(x.line, x.f * k), 0);
  while (g > 0.5 + 1e-9 && total(g) > height) g = Math.round((g - 0.05) * 100) / 100;
  lines = laid.map(({ line, f }) => line.map((r) => ({ ...r, sz: Math.max(4, Math.floor((r.sz ?? 8) * f * g * 2) / 2) })));
  const out: Run[] = [];
  lines.forEach((line, i) => {
    if (i > 0) {
      if (out.length) out[out.length - 1] = { ...out[out.length - 1], t: `${out[out.length - 1].t}\n` };
      else out.push({ t: '\n', n: 'Arial' });
    }
    out.push(...line);
  });
  return out.filter((r) => r.t !== '');
}

// ---------------------------------------------------------------- geometry

/** The point of a page (map units) as a cell of the grid plus fractions of its width and height. */
export function cell_point(grid: Grid, [x, y]: Point): CellPoint {
  const find = (edges: number[], v: number) => {
    let i = 0;
    while (i < edges.length - 2 && edges[i + 1] <= v) i++;
    const f = (v - edges[i]) / (edges[i + 1] - edges[i]);
    return [i, Math.round(f * 1000) / 1000] as const;
  };
  const [c, fx] = find(grid.x, x);
  const [r, fy] = find(grid.y, y);
  return { ref: `${col_letters(c + 1)}${r + 1}`, fx, fy };
}

/** The box of a block in points of the A3 page: its merged area in the descriptor, else the map's. */
function block_box(grid: Grid, block: Block, merges: [number, number, number, number][] | undefined) {
  const [r1, c1] = cell_ref(block.ref);
  const merged = merges?.find(([a, b]) => a === r1 && b === c1);
  const [r2, c2] = merged ? [merged[2], merged[3]] : cell_ref(block.end || block.ref);
  return {
    w: (grid.x[c2 + 1] - grid.x[c1]) * TO_POINTS - 6,
    h: (grid.y[r2 + 1] - grid.y[r1]) * TO_POINTS - 2,
  };
}

// ---------------------------------------------------------------- writing blocks

class Writer {
  values: Record<string, CellValue> = {};
  crosses: Cross[] = [];
  traces: Trace[] = [];
  shapes: Shape[] = [];
  private written = new Map<string, Run[]>();

  constructor(
    private blocks: Record<string, Block>,
    private grid: Grid,
    private merges: [number, number, number, number][] | undefined,
  ) {}

  block(name: string): Block {
    const b = this.blocks[name];
    if (!b) throw new Error(`Bloc ${name} absent de la fiche UM 71 CB`);
    return b;
  }

  /** The template text with the k-th run of dots replaced by the k-th value, centred, in bold. */
  fill(name: string, values: (string | Run[] | null | undefined)[], strike: string[] = []) {
    const b = this.block(name);
    this.currentText = b.text;
    const runs: Run[] = [];
    let last = 0;
    let k = 0;
    for (const m of b.text.matchAll(DOTS)) {
      const at = m.index ?? 0;
      runs.push(...this.template(b.text.slice(last, at), b.sz, strike, last));
      const v = values[k++];
      if (is_empty(v)) runs.push({ t: m[0], sz: b.sz, n: 'Arial' });
      else {
        const vr = value_runs(v!, b.sz);
        const diff = text_width(m[0]) - vr.reduce((s, r) => s + text_width(r.t, true), 0);
        const n = Math.max(2, Math.floor(diff / 278));
        const left = Math.floor(n / 2);
        runs.push({ t: NBSP.repeat(left), sz: b.sz, n: 'Arial' }, ...vr, { t: NBSP.repeat(n - left), sz: b.sz, n: 'Arial' });
      }
      last = at + m[0].length;
    }
    runs.push(...this.template(b.text.slice(last), b.sz, strike, last));
    this.written.set(name, runs);
  }

  /** The template text with the given parts struck out (searched after the label, when there is one). */
  strike(name: string, parts: string[]) {
    this.fill(name, [], parts);
  }

  /** Every line of the template text struck out. */
  strike_all(name: string) {
    const b = this.block(name);
    this.written.set(name, template_runs(b.text, b.sz, { s: true }).map((r) => ({ ...r, s: r.t.trim() !== '' })));
  }

  /** A value printed in bold in place of the block's content; an empty value leaves the template. */
  set(name: string, value: string | Run[]) {
    if (is_empty(value)) return;
    const b = this.block(name);
    this.written.set(name, value_runs(value, b.sz));
  }

  /** Runs of the template between two offsets, the struck parts marked. */
  private template(text: string, size: number, strike: string[], offset: number): Run[] {
    const full = this.currentText;
    const marks = new Array(text.length).fill(false);
    const from = Math.max(0, full.indexOf(' : ') + 3);
    for (const part of strike) {
      const at = full.indexOf(part, full.indexOf(' : ') >= 0 ? from : 0);
      if (at < 0) continue;
      for (let i = at; i < at + part.length; i++) if (i - offset >= 0 && i - offset < text.length) marks[i - offset] = true;
    }
    const out: Run[] = [];
    let i = 0;
    while (i < text.length) {
      let j = i;
      while (j < text.length && marks[j] === marks[i]) j++;
      out.push(...template_runs(text.slice(i, j), size, marks[i] ? { s: true } : {}));
      i = j;
    }
    return out;
  }

  private currentText = '';

  /** Writes every block: the written ones, the others with their template text, all fitted to their box. */
  finish(): Record<string, CellValue> {
    for (const [name, b] of Object.entries(this.blocks)) {
      this.currentText = b.text;
      const runs = this.written.get(name) ?? template_runs(b.text, b.sz);
      const box = block_box(this.grid, b, this.merges);
      this.values[b.ref] = runs.length ? fit_runs(runs, box.w, box.h) : '';
    }
    return this.values;
  }

  cross(from: string, to: string, both = false) {
    this.crosses.push({ from, to, both: both || undefined, fill: 'E6E6E6' });
  }

  cross_blocks(first: string, last: string, both = false) {
    this.cross(this.block(first).ref, this.block(last).end, both);
  }

  cross_zone(zone: number[], both = false) {
    const a = cell_point(this.grid, [zone[0], zone[1]]);
    const b = cell_point(this.grid, [zone[2], zone[3]]);
    this.cross(a.ref, b.ref, both);
  }
}

// ---------------------------------------------------------------- the sheet

const link_text = (l: Link | null | undefined) => (l ? `${l.de} à ${l.a}` : '');
const fr_short = (date: string) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  return m ? `${m[3]}/${m[2]}/${m[1].slice(2)}` : date;
};
const fr_long = (date: string) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : date;
};

/** The line's two halves: `ligneDe` and `ligneA`, or the sheet's line cut at " à " when both are empty. */
function line_halves(sheet: Sheet): [string, string] {
  const from = ident(sheet, 'ligneDe');
  const to = ident(sheet, 'ligneA');
  if (from.trim() || to.trim()) return [from, to];
  const m = /\s+à\s+/.exec(sheet.ligne);
  return m ? [sheet.ligne.slice(0, m.index), sheet.ligne.slice(m.index + m[0].length)] : [sheet.ligne, ''];
}

/** The printed KRV: the total, or the total struck out followed by the kept value. */
function krv_value(c: Result): string | Run[] {
  if (c.krv.retenu === null) return show(c.krv.total);
  return [{ t: show(c.krv.total), s: true }, { t: ' ' }, { t: show(c.krv.retenu) }];
}

function compensation_runs(c: Result | null, size: number): Run[] {
  const missing = '.......';
  const rows: [string, string, string, boolean][] = [
    ['Nombre de condensateurs : Nc =', c ? show(c.nc) : missing, ' m', false],
    ['Longueur du pas de compensation :', 'P=100', ' m', true],
    ['Longueur du demi-pas côté émission :', c?.demiPas != null ? show(c.demiPas) : missing, ' m', false],
    ['Longueur du demi-pas côté réception :', c?.demiPas != null ? show(c.demiPas) : missing, ' m', false],
  ];
  const widest = Math.max(...rows.map(([label]) => text_width(label)));
  const out: Run[] = [];
  rows.forEach(([label, value, unit, plain], i) => {
    const pad = Math.max(1, Math.round((widest - text_width(label)) / 278) + 1);
    out.push({ t: `${i ? '\n' : ''}${label}${NBSP.repeat(pad)}`, sz: size, n: 'Arial' });
    out.push({ t: value, sz: size, n: 'Arial', b: !plain && value !== missing });
    // The number of capacitors has no unit: a blank of the unit's width keeps the column.
    out.push({ t: i === 0 ? NBSP.repeat(Math.max(1, Math.round(text_width(unit) / 278))) : unit, sz: size, n: 'Arial' });
  });
  return out;
}

function equipment_value(sheet: Sheet, key: string): string {
  return [ident(sheet, `${key}Type`), ident(sheet, `${key}Const`), ident(sheet, `${key}Serie`)].map((t) => t.trim()).filter(Boolean).join('\n');
}

function recto(sheet: Sheet, c: Result | null, merges: Descriptor['sheets'][number]['merges'] | undefined, gap = false): PageSpec {
  const w = new Writer(CELL_MAP.recto, CELL_MAP.grid.Recto, merges);
  const id = (k: string) => ident(sheet, k);
  const [from, to] = line_halves(sheet);
  const elec = id('electrification').trim();
  w.fill('zone', [sheet.repere]);
  w.fill('longueur', [id('longueur')]);
  w.fill('ligne', [from, to, sheet.voie, elec.startsWith('1500') ? '1500 V' : elec ? '25 kV' : '']);
  const pi = id('pi').trim();
  w.strike('pi', pi === 'avec PI' ? ['sans'] : pi === 'sans PI' ? ['avec'] : []);
  const centres = [id('centreEm').trim(), id('centreRec').trim()];
  if (centres.some(Boolean)) w.set('centres', centres.map((n) => (n ? `n° ${n}` : '...........')).join('\n'));
  w.fill('freq', [id('frequence'), c?.cvSjb ? String(cv_sjb_frequency(c.cvSjb)) : '', id('typeRail')]);

  // Particularities, with the JESA cable warning in red.
  const particular: Run[] = [];
  if (id('particularites').trim()) particular.push({ t: id('particularites').trim() });
  const cable = Number((id('cableRec') || '').trim().replace(',', '.').replace(/\s+/g, ''));
  if (c?.cvSjb && cable > 200)
    particular.push({ t: `${particular.length ? '\n' : ''}Câble réception ${show(cable)} m > 200 m avec JESA : non conforme (IN 00657 B1 § 5.4)`, c: 'C0263A' });
  if (particular.length) w.set('particularites', particular);

  // External links: none at all crosses the whole link area.
  const linkFields = [1, 2, 3].flatMap((n) => [`liaison${n}Km`, `liaison${n}Type`, `liaison${n}Kca`]);
  const noLink = id('liaisonEm') !== 'Oui' && id('liaisonRec') !== 'Oui' && !id('liaisonSur').trim() && linkFields.every((k) => !id(k).trim());
  if (noLink) w.cross_blocks('horsJes', 'liaison3Kca', true);
  else {
    const chosen = id('liaisonSur').trim();
    if (chosen) {
      const options = ['SV-PMM', 'CIT', 'Self (ancienne CI 50Hz)'];
      w.strike('horsJes', options.filter((o) => !chosen.startsWith(o.split(' ')[0])));
    }
    const yes_no = (v: string) => (v === 'Oui' ? ['Non'] : v === 'Non' ? ['Oui'] : []);
    w.strike('em', yes_no(id('liaisonEm')));
    w.strike('rec', yes_no(id('liaisonRec')));
    for (const n of [1, 2, 3]) {
      w.fill(`liaison${n}Km`, [id(`liaison${n}Km`)]);
      w.set(`liaison${n}Type`, id(`liaison${n}Type`));
      w.set(`liaison${n}Kca`, id(`liaison${n}Kca`));
    }
  }

  // Terminations, JESA, insulation, tracks in antenna.
  w.fill('kmEm', [id('kmEm')]);
  w.fill('kmRec', [id('kmRec')]);
  if (c) {
    w.cross_blocks(c.input.montage === 'EmJI' ? 'tEmJes' : 'tEmJi', c.input.montage === 'EmJI' ? 'tEmJes' : 'tEmJi');
    w.cross_blocks(c.input.montage === 'RecJI' ? 'tRecJes' : 'tRecJi', c.input.montage === 'RecJI' ? 'tRecJes' : 'tRecJi');
  }
  if (c?.cvSjb?.montage !== 'tension') w.cross_blocks('jesaT', 'jesaT');
  if (c?.cvSjb?.montage !== 'courant') w.cross_blocks('jesaC', 'jesaC');
  w.fill('isolement', [id('isolement')]);
  if (!id('ag1').trim() && !id('ag2').trim()) w.cross_blocks('ag1', 'ag2Km', true);
  else for (const k of ['ag1', 'ag1Long', 'ag1Km', 'ag2', 'ag2Long', 'ag2Km']) w.set(k, id(k));

  w.set('compensation', compensation_runs(c, CELL_MAP.recto.compensation.sz).map((r) => ({ ...r, b: r.b ?? false })));
  w.fill('cables', [id('cableEm'), id('cableRec')]);
  const shunt = id('shunt').trim();
  if (shunt) w.strike('shunt', ['0,15 Ω', '0,25 Ω'].filter((o) => o !== shunt));

  // Equipment: a row the terminations do not use is crossed.
  const absent = absent_equipment(c);
  for (const [key] of EQUIPMENT.slice(0, 12)) {
    if (absent.has(key)) {
      w.cross_blocks(`${key}Type`, `${key}Type`);
      w.cross_blocks(`${key}Mes`, `${key}Mes`);
      continue;
    }
    w.set(`${key}Type`, equipment_value(sheet, key).split('\n').map((t, i) => ({ t: `${i ? '\n' : ''}${t}`, sz: 8.5 })));
    w.set(`${key}Mes`, fr_long(id(`${key}Mes`)));
  }
  if (c && !c.cvSjb) w.cross_blocks('sjbLabel', 'sjbRkMes', true);
  else
    for (const [key] of EQUIPMENT.slice(12)) {
      w.set(`${key}Type`, equipment_value(sheet, key).split('\n').map((t, i) => ({ t: `${i ? '\n' : ''}${t}`, sz: 8.5 })));
      w.set(`${key}Mes`, fr_long(id(`${key}Mes`)));
    }

  // Settings.
  if (c) {
    w.cross_blocks(c.puissance === 'FP' ? 'fP' : 'FP', c.puissance === 'FP' ? 'fP' : 'FP');
    w.fill('kemBase', [show(c.kem.base)]);
    const maj = c.kem.majoration;
    w.fill('kemMaj', [maj > 0 ? `+${show(maj)}` : maj < 0 ? show(maj) : '']);
    w.fill('kemTotal', [show(c.kem.total)]);
    w.fill('krvBase', [show(c.krv.base)]);
    const parts = [
      c.krv.majoration > 0 ? `+${show(c.krv.majoration)}` : '',
      c.krv.citZone !== null ? `+${10 * c.input.citZone} %` : '',
      c.krv.pi !== null ? `+${show(c.krv.pi)} PI` : '',
    ].filter(Boolean);
    w.fill('krvMaj', [parts.join(' ')]);
    w.fill('krvTotal', [krv_value(c)]);
    w.fill('kca', [show(c.kca)]);
    w.fill('kcr', [show(c.kcr)]);
    w.fill('kce', [show(c.kce)]);
  }
  if (!c && gap) for (const name of RECTO_CALCULATED) w.fill(name, [TO_COMPLETE]);
  w.fill('kcAutre', [id('kcAutre')]);

  // The trace of the terminations and the markers of the external links.
  const grid = CELL_MAP.grid.Recto;
  const syn = CELL_MAP.synoptique;
  if (c && id('traceMontage') !== '0') {
    const points = [
      ...(c.input.montage === 'RecJI' ? syn.recJi : syn.recJes),
      syn.middle,
      ...(c.input.montage === 'EmJI' ? syn.emJi : syn.emJes),
    ];
    w.traces.push({ points: points.map((p) => cell_point(grid, p)), color: RED, width: 2.6, opacity: 0.85 });
  }
  if (id('repereLiaisons') !== '0') {
    const kms = [1, 2, 3].map((n) => id(`liaison${n}Km`).trim()).filter(Boolean);
    const { x1, x2, y } = syn.rail;
    kms.forEach((km, k) => {
      const x = x1 + ((k + 1) / (kms.length + 1)) * (x2 - x1);
      const cy = y - 8.5;
      w.traces.push({ points: [cell_point(grid, [x, y]), cell_point(grid, [x, y - 6.1])], color: RED, width: 0.9 });
      w.shapes.push({ kind: 'ellipse', from: cell_point(grid, [x - 2.4, cy - 2.4]), to: cell_point(grid, [x + 2.4, cy + 2.4]), color: RED, width: 0.9, fill: 'FFFFFF' });
      w.shapes.push({
        kind: 'text', from: cell_point(grid, [x - 26, cy - 12.4]), to: cell_point(grid, [x + 26, cy - 2.4]),
        color: RED, text: `LT ${km.replace(/\+/g, ',')}`, size: 7.5, bold: true,
      });
    });
  }
  const values = w.finish();
  return { sheet: 'Recto', values, crosses: w.crosses, traces: w.traces, shapes: w.shapes };
}

function verso(sheet: Sheet, c: Result | null, merges: Descriptor['sheets'][number]['merges'] | undefined, gap = false): PageSpec & { values: Record<string, CellValue> } {
  const w = new Writer(CELL_MAP.verso, CELL_MAP.grid.Verso, merges);
  const id = (k: string) => ident(sheet, k);
  w.fill('zone', [sheet.repere]);
  if (c) {
    w.fill('kem', [show(c.kem.total)]);
    w.fill('kce', [show(c.kce)]);
    w.fill('kca', [show(c.kca)]);
    w.fill('krv', [krv_value(c)]);
    w.fill('kcr', [show(c.kcr)]);
    const [l1, l2] = c.emetteur.liaisons;
    w.fill('emLiaisons', [l1?.de, l1?.a, l2?.de, l2?.a]);
    if (c.puissance === 'fP') w.strike_all('fortePuissance');
    if (c.input.montage === 'EmJI') {
      w.set('ciE1', link_text(c.emetteur.sortie[0]));
      w.set('ciE2', link_text(c.emetteur.sortie[1]));
      w.set('kceL1', link_text(c.citEm?.liaisonsKce[0]));
      w.set('kceL2', link_text(c.citEm?.liaisonsKce[1]));
      w.set('condoTop', link_text(c.citEm?.condo));
      for (const k of [0, 1, 2]) w.set(`kcaL${k + 1}`, link_text(c.citEm?.liaisonsKca[k]));
    } else {
      const [low, high] = c.emetteur.sortie;
      for (const [name, l] of [['tadE1', low], ['tadE2', high]] as const) {
        if (!l) continue;
        const b = w.block(name);
        const at = b.text.indexOf('V..');
        w.set(name, [
          { t: b.text.slice(0, Math.max(at, 0)), b: false },
          { t: l.de },
          { t: at >= 0 ? b.text.slice(at + 3) : '', b: false },
        ]);
      }
    }
    // Receiver straps.
    const r = c.reception;
    const [x, y] = r.liaisons;
    const ends = [x?.de, x?.a, y?.de, y?.a];
    if (r.kind === 'BRB') {
      w.fill('recepteur', [r.a?.de, r.b?.de, ...ends]);
      w.strike_all('tadRec');
    } else {
      w.fill('recepteur', ['', '', ...ends, r.a?.de, r.b?.de]);
      w.strike_all('brbRec');
    }
    if (c.input.montage === 'RecJI' && c.reseau === 'CIT1000') w.set('citRecL', 'Suivant\nplanche 40');
    else w.set('citRecL', (c.citRec?.liaisons ?? []).map(link_text).join('\n'));
    w.set('citRecC', link_text(c.citRec?.condo));
    if (c.cvSjb) {
      const closed = [...strap_set(c.cvSjb.reception).svms, ...strap_set(c.cvSjb.emission).sdcp];
      for (const [name, strap] of [['b2c1', 'B2 – C1'], ['c1c2', 'C1 – C2'], ['s23', '2 – 3'], ['s34', '3 – 4']])
        if (!closed.includes(strap)) w.strike_all(name);
    }
    // Areas the terminations do not use.
    const z = CELL_MAP.zones;
    w.cross_zone(c.input.montage === 'EmJI' ? z.tadEm : z.ciEm);
    if (id('liaisonSur').trim() !== 'CIT') w.cross_zone(z.ext);
    else {
      w.fill('kcaAutre', [id('liaison1Kca')]);
      const l1t = id('extL1').trim();
      const l2t = id('extL2').trim();
      if (l1t || l2t) w.set('extL', [{ t: 'Liaisons :\n', b: false }, { t: `${l1t}\n${l2t}` }]);
      w.fill('extCondo', [id('extCondo1'), id('extCondo2')]);
    }
    if (c.input.montage !== 'RecJI' || c.reseau === 'CA') w.cross_zone(z.citRec);
    if (c.cvSjb?.montage === 'courant') w.cross_zone(z.sjbTad);
    if (!c.cvSjb) w.cross_zone(z.sjb, true);
    // Limits of the calculation.
    const put = (key: string, pair: [number | null, number | null] | null | undefined) => {
      if (!pair) return;
      w.fill(`et_${key}_maxi`, [show(pair[1])]);
      w.fill(`et_${key}_mini`, [show(pair[0])]);
    };
    put('uve', c.limites.uve);
    put('uvr', c.limites.uvr);
    if (r.kind === 'BRB') put('ubia', c.limites.ubia);
    put('ur1r2', c.limites.ur1r2);
    put('ir', c.cvSjb?.irec);
    put('ubiae', c.cvSjb?.ubiae);
    if (c.cvSjb) put('ubiar', um71_limits('ubiar', '', sheet.identification, sheet.releves, c));
  }
  if (!c && gap) for (const name of VERSO_CALCULATED) w.fill(name, [TO_COMPLETE]);
  // Limits typed on the sheet.
  for (const key of ['ibe', 'ur1r2', 'ibr', 'ir'])
    for (const side of ['maxi', 'mini']) w.fill(`li_${key}_${side}`, [id(`li_${key}_${side}`)]);
  w.fill('u0', [id('u0')]);
  for (const key of ['ibe', 'ube', 'uem', 'ibr', 'ubr', 'uber', 'iber'])
    for (const side of ['maxi', 'mini']) w.fill(`et_${key}_${side}`, [id(`et_${key}_${side}`)]);
  const values = w.finish();
  return { sheet: 'Verso', values, crosses: w.crosses, traces: w.traces, shapes: w.shapes };
}

const CB_NATURES = ['Étalonnage', 'Maintenance', 'Contrôle EF 5 A n° 7', 'Visite de sécurité'];
const CB_MEASURES = ['ibe', 'ube', 'uem', 'uve', 'uvr', 'ubia', 'ur1r2', 'ibr', 'ubr', 'uber', 'iber', 'ir', 'ubiae', 'ubiar'];

/** What a UM 71 CB sheet prints of its calculation: the result, or, where the tables shipped stop short of its
 * length, none with its calculated places marked to be completed by hand. */
export function um71cb_outcome(sheet: Sheet): { c: Result | null; gap: boolean } {
  const outcome = calculate_sheet(sheet.identification);
  return { c: is_valid(outcome) ? outcome : null, gap: !!outcome && 'erreur' in outcome && outcome.erreur === GAP_ERROR };
}

/** The mark of a calculated value the tables of this version do not give. */
export const TO_COMPLETE = 'à compléter';
const RECTO_CALCULATED = ['kemBase', 'kemTotal', 'krvBase', 'krvTotal', 'kca', 'kcr', 'kce'];
// The calibration limits keep the template's dots, the form's own way of asking for a value by hand.
const VERSO_CALCULATED = ['kem', 'kce', 'kca', 'krv', 'kcr'];

export function um71cb_pages(sheet: Sheet, descriptor?: Descriptor): PageSpec[] {
  const { c, gap } = um71cb_outcome(sheet);
  const merges = (name: string) => descriptor?.sheets?.find((s) => s.name === name)?.merges;
  const pages: PageSpec[] = [recto(sheet, c, merges('Recto'), gap)];
  const back = verso(sheet, c, merges('Verso'), gap);
  const releves = releves_by_date(sheet);
  const first = releves[0];
  const clear = CELL_MAP.ops.flat();
  for (const group of chunk(releves, 15)) {
    const values: Record<string, CellValue> = { ...back.values };
    group.forEach((r, i) => {
      const cells = CELL_MAP.ops[i];
      const colour = r === first ? 'FF0000' : undefined;
      const put = (k: number, text: string, size = 7.5) => {
        values[cells[k]] = text ? [{ t: text, b: true, sz: size, n: 'Arial', c: colour }] : '';
      };
      const v = (k: string) => (r.values[k] ?? '').trim();
      put(0, fr_short(r.date), 6.5);
      put(1, v('tempsT'));
      put(2, v('tempsH'));
      CB_MEASURES.forEach((k, j) => put(3 + j, v(k)));
      ['shunt', 'connexions', 'surface'].forEach((k, j) => put(17 + j, v(k) === '1' ? 'X' : v(k) === '0' ? '' : v(k), 8));
      put(20, [v('urel') ? `URel ${v('urel')} V` : '', r.observations.trim()].filter(Boolean).join(' – '), 6);
      CB_NATURES.forEach((n, j) => put(21 + j, r.nature === n ? 'X' : '', 8));
      put(25, r.agent.trim(), 7);
    });
    pages.push({ ...back, clear, values });
  }
  return pages;
}

export const UM71_CB: TemplateEntry = {
  file: 'cdv-um71-cb',
  pages: (sheet, descriptor) => um71cb_pages(sheet, descriptor),
  logoSrc: 'xl/media/image1.png',
};

// ---------------------------------------------------------------- focus

const FOCUS: Record<string, [('R' | 'V'), string[]][]> = {
  frequence: [['R', ['freq']]], typeRail: [['R', ['freq']]],
  electrification: [['R', ['ligne']]], ligneDe: [['R', ['ligne']]], ligneA: [['R', ['ligne']]],
  montage: [['R', ['tEmJes', 'tEmJi', 'tRecJes', 'tRecJi']]],
  cit: [['R', ['kca', 'kcr', 'kce']], ['V', ['kca', 'kcr', 'kce']]],
  longueur: [['R', ['longueur', 'compensation']]],
  cableEm: [['R', ['cables', 'kemBase', 'kemMaj', 'kemTotal']], ['V', ['kem']]],
  cableRec: [['R', ['cables', 'krvBase', 'krvMaj', 'krvTotal']], ['V', ['krv']]],
  jesa: [['R', ['jesaT', 'jesaC', 'freq']]],
  jesaMontage: [['R', ['jesaT', 'jesaC']]],
  citZone: [['R', ['krvMaj', 'krvTotal']]], piDistance: [['R', ['krvMaj', 'krvTotal']]],
  pi: [['R', ['pi', 'krvMaj']]],
  shunt: [['R', ['shunt']]],
  krvRetenu: [['R', ['krvTotal']], ['V', ['krv']]],
  kcAutre: [['R', ['kcAutre']]],
  centreEm: [['R', ['centres']]], centreRec: [['R', ['centres']]],
  liaisonEm: [['R', ['em']]], liaisonRec: [['R', ['rec']]], liaisonSur: [['R', ['horsJes']]],
  traceMontage: [['R', ['synoptique']]], repereLiaisons: [['R', ['synoptique']]],
  extL1: [['V', ['extL']]], extL2: [['V', ['extL']]], extCondo1: [['V', ['extCondo']]], extCondo2: [['V', ['extCondo']]],
};

/**
 * The cells that show an identification field of a UM 71 CB sheet, by page (0 the recto, 1 the first verso):
 * the table's blocks, else the type block of an equipment field, else the block of the same name on the recto
 * and on the first verso.
 */
export function um71FocusCells(key: string): { page: number; ref: string }[] {
  const blocks = (side: 'R' | 'V', names: string[]) =>
    names.flatMap((n) => {
      const b = (side === 'R' ? CELL_MAP.recto : CELL_MAP.verso)[n];
      if (b) return [{ page: side === 'R' ? 0 : 1, ref: b.ref }];
      return /^[A-Z]{1,3}\d+$/.test(n) ? [{ page: side === 'R' ? 0 : 1, ref: n }] : [];
    });
  const listed = FOCUS[key];
  if (listed) return listed.flatMap(([side, names]) => blocks(side, names));
  const equipment = /^(.+)(Type|Const|Serie)$/.exec(key);
  if (equipment && CELL_MAP.recto[`${equipment[1]}Type`]) return blocks('R', [`${equipment[1]}Type`]);
  return [...blocks('R', [key]), ...blocks('V', [key])];
}
