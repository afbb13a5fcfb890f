// What the two schematic readers (the line diagrams of the national operators) share: the workstation's OCR
// lines cut into words, rows of horizontal strokes, kilometre anchors and the PK interpolated between them,
// and the evidence and review warning every object they build carries.
import type { Evidence, PlanObject } from '../model';
import type { Segment, Token } from './words';

export interface SchematicContext {
  sourceId: string;
  page: number;
  /** Where the words come from: "autocad" (the PDF's annotations) or "ocr" (the workstation's OCR). */
  words: 'autocad' | 'ocr';
}

/** The workstation's OCR lines as words, each placed along its line in proportion to its characters. */
export function words_of_lines(lines: { text: string; box: [number, number, number, number] }[]): Token[] {
  const out: Token[] = [];
  for (const l of lines) {
    const text = String(l.text ?? '').replace(/\s+/g, ' ').trim();
    const [x0, y0, x1, y1] = l.box ?? [];
    if (!text || ![x0, y0, x1, y1].every(Number.isFinite) || x1 <= x0 || y1 <= y0) continue;
    let pos = 0;
    for (const word of text.split(' ')) {
      const a = x0 + ((x1 - x0) * pos) / text.length;
      const b = x0 + ((x1 - x0) * (pos + word.length)) / text.length;
      out.push({ text: word, box: [a, y0, b, y1], confidence: null, method: 'ocr' });
      pos += word.length + 1;
    }
  }
  return out;
}

/** Tokens holding several words (an annotation's whole text) cut into their words, placed the same way. */
export function split_words(tokens: Token[]): Token[] {
  const out: Token[] = [];
  for (const t of tokens) {
    const text = t.text.replace(/\s+/g, ' ').trim();
    if (!text) continue;
    if (!text.includes(' ')) {
      out.push({ ...t, text });
      continue;
    }
    for (const w of words_of_lines([{ text, box: t.box }])) out.push({ ...t, text: w.text, box: w.box });
  }
  return out;
}

export const cx = (t: Token) => (t.box[0] + t.box[2]) / 2;
export const cy = (t: Token) => (t.box[1] + t.box[3]) / 2;
export const th = (t: Token) => t.box[3] - t.box[1];

export interface StrokeRow {
  y: number;
  /** Total length of the strokes of the row. */
  length: number;
  x0: number;
  x1: number;
}

/** Horizontal strokes (height under 1, longer than `min`) grouped into rows by height (within 3). */
export function stroke_rows(lines: Segment[], min = 20): StrokeRow[] {
  const rows: (StrokeRow & { weight: number })[] = [];
  const horizontal = lines
    .filter((s) => Math.abs(s.y2 - s.y) < 1 && Math.abs(s.x2 - s.x) > min)
    .sort((a, b) => (a.y + a.y2) / 2 - (b.y + b.y2) / 2);
  for (const s of horizontal) {
    const y = (s.y + s.y2) / 2;
    const len = Math.abs(s.x2 - s.x);
    const row = rows.find((r) => Math.abs(r.y - y) <= 3);
    if (row) {
      row.y = (row.y * row.weight + y * len) / (row.weight + len);
      row.weight += len;
      row.length += len;
      row.x0 = Math.min(row.x0, s.x, s.x2);
      row.x1 = Math.max(row.x1, s.x, s.x2);
    } else rows.push({ y, length: len, weight: len, x0: Math.min(s.x, s.x2), x1: Math.max(s.x, s.x2) });
  }
  return rows.map(({ weight: _w, ...r }) => r).sort((a, b) => a.y - b.y);
}

/** True when the page holds at least two horizontal strokes longer than 5 % of its width. */
export function has_long_strokes(lines: Segment[], width: number): boolean {
  return lines.filter((s) => Math.abs(s.y2 - s.y) < 1 && Math.abs(s.x2 - s.x) > 0.05 * width).length >= 2;
}

export interface Anchor {
  x: number;
  metres: number;
}

/** The PK at x, interpolated (or extrapolated) linearly between the anchors, in ascending x. */
export function pk_at_x(anchors: Anchor[], x: number): number {
  if (anchors.length === 1) return anchors[0].metres;
  let i = 0;
  while (i < anchors.length - 2 && x > anchors[i + 1].x) i++;
  const a = anchors[i];
  const b = anchors[i + 1];
  if (b.x === a.x) return a.metres;
  return a.metres + ((x - a.x) * (b.metres - a.metres)) / (b.x - a.x);
}

/**
 * Anchors in ascending x, without those out of order (their metres against the common direction) or further
 * than `tolerance` metres from the interpolation of their neighbours.
 */
export function checked_anchors(anchors: Anchor[], tolerance: number): Anchor[] {
  let list = [...anchors].sort((a, b) => a.x - b.x);
  if (list.length >= 2) {
    const up = list[list.length - 1].metres >= list[0].metres;
    // The longest run in the common direction: a value that breaks the order is dropped.
    const kept: Anchor[] = [];
    for (const a of list) {
      const last = kept[kept.length - 1];
      if (!last || (up ? a.metres > last.metres : a.metres < last.metres)) kept.push(a);
    }
    list = kept;
  }
  if (list.length < 3) return list;
  return list.filter((a, i) => {
    const prev = list[i - 1];
    const next = list[i + 1];
    if (!prev || !next) return true;
    const expected = pk_at_x([prev, next], a.x);
    return Math.abs(expected - a.metres) <= tolerance;
  });
}

/** "<km>,<mmm>" read into metres (a comma or a point; 1 to 3 decimals padded to metres). */
export function km_metres(text: string): number | null {
  const m = /^(\d{1,4})[,.](\d{1,3})$/.exec(text.trim());
  return m ? Number(m[1]) * 1000 + Number(m[2].padEnd(3, '0')) : null;
}

export function evidence(ctx: SchematicContext, pipeline: string, raw: string, box: [number, number, number, number], confidence: number | null = null): Evidence {
  return {
    sourceId: ctx.sourceId,
    page: ctx.page,
    box: box.map((v) => Math.round(v * 100) / 100) as Evidence['box'],
    raw,
    method: ctx.words === 'autocad' ? 'native' : 'ocr',
    confidence,
    pipeline,
  };
}

/** The union of the boxes of some words. */
export function union(tokens: Token[]): [number, number, number, number] {
  return [
    Math.min(...tokens.map((t) => t.box[0])),
    Math.min(...tokens.map((t) => t.box[1])),
    Math.max(...tokens.map((t) => t.box[2])),
    Math.max(...tokens.map((t) => t.box[3])),
  ];
}

/** The words of one text line (centres within half a word height), left to right, from a starting word. */
export function line_of(tokens: Token[], start: Token): Token[] {
  const h = Math.max(1, th(start));
  return tokens.filter((t) => Math.abs(cy(t) - cy(start)) <= h * 0.5).sort((a, b) => a.box[0] - b.box[0]);
}

/** The text of the words that follow `start` on its line, within `gap` word heights of each other. */
export function text_after(tokens: Token[], start: Token, words: number, gap = 3): { text: string; tokens: Token[] } {
  const line = line_of(tokens, start);
  const out: Token[] = [];
  let last = start;
  for (const t of line) {
    if (t.box[0] < start.box[2] - 0.5 || t === start) continue;
    if (t.box[0] - last.box[2] > gap * Math.max(1, th(start))) break;
    out.push(t);
    last = t;
    if (out.length >= words) break;
  }
  return { text: out.map((t) => t.text).join(' '), tokens: out };
}

/** Places labels on rows so that their spans (x to x + width) do not overlap; the first row that fits wins. */
export function place_on_rows<T extends { x: number; width: number }>(items: T[], rows: number[]): (T & { y: number })[] {
  const taken: [number, number][][] = rows.map(() => []);
  return [...items]
    .sort((a, b) => a.x - b.x)
    .map((item) => {
      const span: [number, number] = [item.x, item.x + item.width];
      let r = taken.findIndex((spans) => spans.every(([a, b]) => span[1] <= a || span[0] >= b));
      if (r < 0) r = taken.length - 1;
      taken[r].push(span);
      return { ...item, y: rows[r] };
    });
}

/** A label's drawn width, kept between 98 and 260 units. */
export const label_width = (label: string) => Math.min(260, Math.max(98, label.length * 7.5));

export const for_review = (o: PlanObject, warning: string) => (o.warnings.includes(warning) ? o : { ...o, warnings: [...o.warnings, warning] });
