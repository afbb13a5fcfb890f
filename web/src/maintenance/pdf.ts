// PDF of maintenance sheets: each page description drawn over its descriptor (fills, texts, borders,
// pictures, the logo in its slot), the type's footer on every page, and the boxes of cells for the focus.
import {
  PDFDocument, rgb, LineCapStyle, LineJoinStyle, popGraphicsState, pushGraphicsState, setLineJoin, type PDFFont, type PDFPage,
} from 'pdf-lib';
import type { Sheet } from './model';
import { TEMPLATES, type CellPoint, type CellValue, type PageSpec, type Run } from './builders';
import { descriptor_sheet, loadTemplate, page_size, type Descriptor, type DescriptorSheet, type Style } from './descriptor';
import { cell_ref, range_cells } from './rules';
import { um71FocusCells } from './um71cb_pages';
import { isMt476 } from './types/battery';
import { drawMt476, mt476Focus } from './types/battery_pdf';
import { dcvFocus, drawDcv } from './types/dcv_pdf';
import { add_observations_pages, extra_sections } from './observations';
import { sheet_name } from './catalogue';
import { table_pdf } from './table_pdf';
import { name_product } from '../pdf/product';
import { ARABIC_FONTS, draw_text, embed_font, page_fonts, text_width, type FontSource } from '../pdf/script_fonts';

// ---------------------------------------------------------------- fonts

const FONT_FILES: Record<string, string> = {
  'Carlito/': 'Carlito-Regular', 'Carlito/b': 'Carlito-Bold', 'Carlito/i': 'Carlito-Italic', 'Carlito/bi': 'Carlito-BoldItalic',
  'Liberation/': 'LiberationSans-Regular', 'Liberation/b': 'LiberationSans-Bold',
  'Liberation/i': 'LiberationSans-Italic', 'Liberation/bi': 'LiberationSans-BoldItalic',
  'Times/': 'LiberationSerif-Regular', 'Times/b': 'LiberationSerif-Bold', 'Times/i': 'LiberationSerif-Italic', 'Times/bi': 'LiberationSerif-BoldItalic',
};

export type Fonts = (family: 'Carlito' | 'Liberation' | 'Times', bold: boolean, italic: boolean) => Promise<PDFFont>;

/**
 * The forms' fonts, embedded as subsets when first drawn with (Times New Roman as Liberation Serif, its metric
 * twin), each with its Arabic companion. Every file is asked for at once and fetched once a run; one that could not
 * be fetched is asked again for the next sheet, and a sheet drawn without it fails with the fonts' message.
 */
export async function registerFonts(doc: PDFDocument, source: FontSource = page_fonts): Promise<Fonts> {
  await Promise.all([...Object.values(FONT_FILES).map((f) => `${f}.ttf`), ...Object.values(ARABIC_FONTS)].map((f) => source(f).catch(() => null)));
  const loaded = new Map<string, Promise<PDFFont>>();
  return (family, bold, italic) => {
    const key = `${family}/${bold ? 'b' : ''}${italic ? 'i' : ''}`;
    let f = loaded.get(key);
    if (!f) {
      f = embed_font(doc, `${FONT_FILES[key]}.ttf`, source);
      loaded.set(key, f);
    }
    return f;
  };
}

function family_of(name: string | undefined): 'Carlito' | 'Liberation' | 'Times' {
  const n = (name ?? '').toLowerCase();
  if (/times|roman|cambria|georgia/.test(n)) return 'Times';
  if (/calibri|carlito/.test(n)) return 'Carlito';
  return 'Liberation';
}

/** Characters the forms use for boxes, printed with glyphs every font has. */
export function print_chars(text: string): string {
  return text.replace(/☐/g, '□').replace(/[⮽☒☑]/g, 'X');
}

// ---------------------------------------------------------------- layout

export interface Layout {
  sheet: DescriptorSheet;
  first: number;
  last: number;
  scale: number;
  x0: number;
  y0: number;
  colEdges: number[];
  rowEdges: number[];
  width: number;
  height: number;
}

export function layout(sheet: DescriptorSheet, page: PageSpec, width: number, height: number, reserveBottom = 0): Layout {
  const [firstRow, , lastRow] = sheet.area;
  const [first, last] = page.rows ?? [firstRow, lastRow];
  const m = (sheet.page.margins ?? [18, 18, 18, 18]).map((v) => Math.min(v, 30));
  m[3] += reserveBottom;
  const colEdges = [0];
  for (const w of sheet.cols) colEdges.push(colEdges[colEdges.length - 1] + w);
  const rowEdges = [0];
  for (const h of sheet.rows) rowEdges.push(rowEdges[rowEdges.length - 1] + h);
  const totalW = colEdges[colEdges.length - 1];
  const printedH = rowEdges[last - firstRow + 1] - rowEdges[first - firstRow];
  const scale = Math.min((width - m[0] - m[2]) / totalW, (height - m[1] - m[3]) / printedH);
  const x0 = (width - totalW * scale) / 2;
  const y0 = m[1] - rowEdges[first - firstRow] * scale;
  return { sheet, first, last, scale, x0, y0, colEdges, rowEdges, width, height };
}

/** The box of a 0-based block [r1, c1, r2, c2] in top-down page coordinates, cut at the last printed row. */
function block_box(l: Layout, r1: number, c1: number, r2: number, c2: number) {
  const [ar, ac] = [l.sheet.area[0] - 1, l.sheet.area[1] - 1];
  const lastRow = Math.min(r2, l.last - 1);
  const x = l.x0 + l.colEdges[c1 - ac] * l.scale;
  const y = l.y0 + l.rowEdges[r1 - ar] * l.scale;
  const w = (l.colEdges[c2 - ac + 1] - l.colEdges[c1 - ac]) * l.scale;
  const h = (l.rowEdges[lastRow - ar + 1] - l.rowEdges[r1 - ar]) * l.scale;
  return { x, y, w, h };
}

function merge_of(sheet: DescriptorSheet, r: number, c: number) {
  return sheet.merges.find(([r1, c1, r2, c2]) => r >= r1 && r <= r2 && c >= c1 && c <= c2);
}

/** Rectangles of the given cells (their merged blocks) on the page, for the printed rows only. */
export function cellBoxes(d: Descriptor, page: PageSpec, width: number, height: number, refs: string[], reserveBottom = 0) {
  const sheet = descriptor_sheet(d, page.sheet);
  const l = layout(sheet, page, width, height, reserveBottom);
  const out: { x: number; y: number; w: number; h: number }[] = [];
  for (const ref of refs) {
    const [r, c] = cell_ref(ref);
    if (r < l.first - 1 || r > l.last - 1) continue;
    const m = merge_of(sheet, r, c) ?? [r, c, r, c];
    out.push(block_box(l, m[0], m[1], m[2], m[3]));
  }
  return out;
}

// ---------------------------------------------------------------- cell contents

const DERIVED = new WeakMap<Descriptor, Map<string, number>>();

interface Content {
  style: number;
  value?: CellValue;
}

function contents(d: Descriptor, sheet: DescriptorSheet, page: PageSpec): Map<string, Content> {
  const cells = new Map<string, Content>();
  const key = (r: number, c: number) => `${r},${c}`;
  for (const [r, c, s, v] of sheet.cells) cells.set(key(r, c), { style: s, value: v });
  const at = (ref: string) => {
    const [r, c] = cell_ref(ref);
    return [key(r, c), r, c] as const;
  };
  for (const range of page.clear ?? [])
    for (const ref of range_cells(range)) {
      const found = cells.get(at(ref)[0]);
      if (found) delete found.value;
    }
  // Derived styles are kept with the (cached) descriptor, once per combination, across renderings.
  let derived = DERIVED.get(d);
  if (!derived) DERIVED.set(d, (derived = new Map()));
  const derive = (base: Style, patch: Style, tag: string) => {
    let i = derived!.get(tag);
    if (i === undefined) {
      i = d.styles.length;
      d.styles.push({ ...base, ...patch });
      derived!.set(tag, i);
    }
    return i;
  };
  for (const [ref, rule] of Object.entries(page.like ?? {})) {
    const [k] = at(ref);
    const src = typeof rule === 'string' ? rule : rule.from;
    const source = cells.get(at(src)[0]);
    if (!source) continue;
    const target = cells.get(k) ?? { style: source.style };
    if (typeof rule === 'string' || !rule.keepFill) target.style = source.style;
    else {
      const own = d.styles[target.style] ?? {};
      target.style = derive(own, { font: d.styles[source.style]?.font }, `like:${source.style}:${target.style}`);
    }
    cells.set(k, target);
  }
  const firstPlain = d.styles.findIndex((s) => !s.border);
  for (const [ref, text] of Object.entries(page.append ?? {})) {
    const [k] = at(ref);
    const cell = cells.get(k) ?? { style: Math.max(firstPlain, 0) };
    const before: Run[] = Array.isArray(cell.value) ? cell.value : [{ t: String(cell.value ?? '') }];
    cell.value = [...before, { t: ` ${text}`, b: true, c: '1F4E79' }];
    cells.set(k, cell);
  }
  for (const [ref, value] of Object.entries(page.values ?? {})) {
    const [k, r, c] = at(ref);
    let cell = cells.get(k);
    if (!cell) {
      const m = merge_of(sheet, r, c);
      const anchor = m ? cells.get(key(m[0], m[1])) : undefined;
      cell = { style: anchor?.style ?? Math.max(firstPlain, 0) };
      cells.set(k, cell);
    }
    cell.value = value === '' ? undefined : value;
  }
  for (const [ref, colour] of Object.entries(page.colors ?? {})) {
    const cell = cells.get(at(ref)[0]);
    if (!cell) continue;
    const base = d.styles[cell.style] ?? {};
    cell.style = derive(base, { font: { ...base.font, c: colour } }, `color:${cell.style}:${colour}`);
  }
  return cells;
}

// ---------------------------------------------------------------- drawing

function hex(c: string | undefined) {
  const v = c && /^[0-9a-f]{6}$/i.test(c) ? c : '000000';
  return rgb(parseInt(v.slice(0, 2), 16) / 255, parseInt(v.slice(2, 4), 16) / 255, parseInt(v.slice(4, 6), 16) / 255);
}

function fill_colour(fill: Style['fill']): string | undefined {
  if (!fill) return undefined;
  if (typeof fill === 'string') return fill;
  const list = fill.g.map((c) => [0, 2, 4].map((i) => parseInt(c.slice(i, i + 2), 16)));
  if (!list.length) return undefined;
  return [0, 1, 2].map((i) => Math.round(list.reduce((s, x) => s + x[i], 0) / list.length).toString(16).padStart(2, '0')).join('');
}

const BORDER_WIDTH: Record<string, number> = {
  hair: 0.4, thin: 0.6, dotted: 0.6, dashed: 0.6, dashDot: 0.6, dashDotDot: 0.6,
  medium: 1.3, mediumDashed: 1.3, mediumDashDot: 1.3, mediumDashDotDot: 1.3, slantDashDot: 1.3, thick: 2, double: 0.5,
};
const DASHES: Record<string, number[]> = {
  dotted: [0.6, 1.2], dashed: [3, 1.5], mediumDashed: [4, 2], dashDot: [3, 1.5, 0.6, 1.5], mediumDashDot: [4, 2, 1, 2],
};

function format_value(value: CellValue, style: Style): CellValue {
  if (typeof value === 'number') {
    if (style.date) {
      const d = new Date(Date.UTC(1899, 11, 30) + value * 86_400_000);
      const p = (n: number) => String(n).padStart(2, '0');
      return `${p(d.getUTCDate())}/${p(d.getUTCMonth() + 1)}/${d.getUTCFullYear()}`;
    }
    const decimals = /0[.,](0+)/.exec(style.fmt ?? '')?.[1].length;
    return (decimals !== undefined ? value.toFixed(decimals) : String(value)).replace('.', ',');
  }
  return value;
}

interface Piece {
  text: string;
  font: PDFFont;
  size: number;
  colour: string | undefined;
  strike: boolean;
  underline: boolean;
  va?: 'sup' | 'sub';
}

async function pieces_of(value: CellValue, style: Style, fonts: Fonts, scale: number): Promise<Piece[]> {
  const runs: Run[] = Array.isArray(value) ? value : [{ t: String(value) }];
  const base = style.font ?? {};
  const out: Piece[] = [];
  for (const run of runs) {
    const name = run.n ?? base.n;
    const font = await fonts(family_of(name), !!(run.b ?? base.b), !!(run.i ?? base.i));
    out.push({
      text: print_chars(run.t),
      font,
      size: (run.sz ?? base.sz ?? 11) * scale * 0.9,
      colour: run.c ?? base.c,
      strike: !!(run.s ?? base.s),
      underline: !!(run.u ?? base.u),
      va: run.va ?? (base.va === 'sup' || base.va === 'sub' ? base.va : undefined),
    });
  }
  return out;
}

/** Lines of pieces: explicit breaks kept, words wrapped at spaces when the style wraps. */
function lines_of(pieces: Piece[], wrap: boolean, width: number): Piece[][] {
  const lines: Piece[][] = [[]];
  let used = 0;
  for (const p of pieces) {
    p.text.split('\n').forEach((part, index) => {
      if (index > 0) {
        lines.push([]);
        used = 0;
      }
      const words = wrap ? part.split(/(?<= )/) : [part];
      for (const word of words) {
        const w = text_width(p.font, word, p.size * (p.va ? 0.65 : 1));
        if (wrap && used > 0 && used + w > width && word.trim()) {
          lines.push([]);
          used = 0;
        }
        const line = lines[lines.length - 1];
        const prev = line[line.length - 1];
        if (prev && prev.font === p.font && prev.size === p.size && prev.colour === p.colour && prev.strike === p.strike && prev.va === p.va && prev.underline === p.underline)
          prev.text += word;
        else line.push({ ...p, text: word });
        used += w;
      }
    });
  }
  return lines;
}

function draw_line_text(pdf: PDFPage, line: Piece[], x: number, lineBase: number, shrink: number, lineSize: number) {
  let cx = x;
  for (const p of line) {
    // Superscripts and subscripts: smaller, shifted by a part of the line's size.
    const size = p.size * shrink * (p.va ? 0.65 : 1);
    const baseline = lineBase + (p.va === 'sup' ? 0.33 : p.va === 'sub' ? -0.18 : 0) * lineSize * shrink;
    const w = text_width(p.font, p.text, size);
    draw_text(pdf, p.text, { x: cx, y: baseline, size, font: p.font, color: hex(p.colour) });
    const thick = Math.max(0.05 * size, 0.3);
    if (p.strike) pdf.drawLine({ start: { x: cx, y: baseline + size * 0.3 }, end: { x: cx + w, y: baseline + size * 0.3 }, thickness: thick, color: hex(p.colour) });
    if (p.underline) pdf.drawLine({ start: { x: cx, y: baseline - size * 0.12 }, end: { x: cx + w, y: baseline - size * 0.12 }, thickness: thick, color: hex(p.colour) });
    cx += w;
  }
}

export interface DrawOptions {
  reserveBottom?: number;
  logo?: { bytes: Uint8Array; png: boolean } | null;
  logoSlot?: string;
}

export async function drawPage(pdf: PDFPage, fonts: Fonts, d: Descriptor, page: PageSpec, options: DrawOptions = {}) {
  const sheet = descriptor_sheet(d, page.sheet);
  const { width, height } = pdf.getSize();
  const l = layout(sheet, page, width, height, options.reserveBottom ?? 0);
  const cells = contents(d, sheet, page);
  const Y = (y: number) => height - y;
  const printed = (r: number) => r >= l.first - 1 && r <= l.last - 1;
  const plain = new Set((page.plainMerges ?? []).map((ref) => cell_ref(ref).join(',')));

  // Fills.
  for (const [k, cell] of cells) {
    const [r, c] = k.split(',').map(Number);
    if (!printed(r)) continue;
    const colour = fill_colour(d.styles[cell.style]?.fill);
    if (!colour) continue;
    const m = merge_of(sheet, r, c);
    if (m && (m[0] !== r || m[1] !== c)) continue;
    const b = block_box(l, ...(m ?? [r, c, r, c]));
    pdf.drawRectangle({ x: b.x, y: Y(b.y + b.h), width: b.w, height: b.h, color: hex(colour) });
  }

  // Blocks crossed out are filled first.
  const block_of = (from: string, to: string) => {
    const [r1, c1] = cell_ref(from);
    const [r2, c2] = cell_ref(to);
    const a = merge_of(sheet, r1, c1) ?? [r1, c1, r1, c1];
    const b = merge_of(sheet, r2, c2) ?? [r2, c2, r2, c2];
    return block_box(l, Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3]));
  };
  for (const x of page.crosses ?? []) {
    if (!x.fill) continue;
    const b = block_of(x.from, x.to);
    pdf.drawRectangle({ x: b.x, y: Y(b.y + b.h), width: b.w, height: b.h, color: hex(x.fill) });
  }

  // Texts.
  for (const [k, cell] of cells) {
    const [r, c] = k.split(',').map(Number);
    if (!printed(r) || cell.value === undefined || cell.value === '') continue;
    const m = merge_of(sheet, r, c);
    if (m && (m[0] !== r || m[1] !== c)) continue;
    const style = d.styles[cell.style] ?? {};
    const b = block_box(l, ...(m ?? [r, c, r, c]));
    const value = format_value(cell.value, style);
    const isNumber = typeof cell.value === 'number';
    const h = style.al?.h ?? (isNumber ? 'right' : 'left');
    const padY = 2 * l.scale;
    const padX = h === 'center' ? Math.max(2 * l.scale, Math.min(4 * l.scale, 0.15 * b.w)) : Math.max(2 * l.scale, Math.min(6 * l.scale, 0.25 * b.w));
    const pieces = await pieces_of(value, style, fonts, l.scale);
    const lines = lines_of(pieces, !!style.al?.wrap, b.w - 2 * padX).filter((line, i, all) => line.length || i < all.length - 1);
    const lineHeight = (line: Piece[]) => Math.max(...line.map((p) => p.size), pieces[0]?.size ?? 8) * 1.18;
    const total = lines.reduce((s, line) => s + lineHeight(line), 0);
    const v = style.al?.v ?? 'bottom';
    let top = v === 'top' ? b.y + padY : v === 'bottom' ? b.y + b.h - padY - total : b.y + (b.h - total) / 2;
    for (const line of lines) {
      const lh = lineHeight(line);
      const w = line.reduce((s, p) => s + text_width(p.font, p.text, p.size * (p.va ? 0.65 : 1)), 0);
      const room = b.w - 2 * padX;
      const shrink = w > room && (style.al?.shrink || style.al?.wrap || m) ? Math.max(room / w, 0.45) : 1;
      const lw = w * shrink;
      const x = h === 'center' ? b.x + (b.w - lw) / 2 : h === 'right' ? b.x + b.w - padX - lw : b.x + padX;
      draw_line_text(pdf, line, x, Y(top + lh * 0.8), shrink, lh / 1.18);
      top += lh;
    }
  }

  // Borders: each side of a styled cell, and the outer frame of a merged block from its first cell.
  const side = (x1: number, y1: number, x2: number, y2: number, border: [string, string] | undefined) => {
    if (!border) return;
    const [kind, colour] = border;
    const base = BORDER_WIDTH[kind] ?? 0.6;
    const thickness = base * Math.max(l.scale, 0.6);
    pdf.drawLine({
      start: { x: x1, y: Y(y1) }, end: { x: x2, y: Y(y2) }, thickness, color: hex(colour),
      dashArray: DASHES[kind], lineCap: base >= 1 && !DASHES[kind] ? LineCapStyle.Projecting : undefined,
    });
  };
  for (const [k, cell] of cells) {
    const [r, c] = k.split(',').map(Number);
    if (!printed(r)) continue;
    const border = d.styles[cell.style]?.border;
    if (!border) continue;
    const m = merge_of(sheet, r, c);
    if (m) {
      if (m[0] !== r || m[1] !== c || plain.has(`${r},${c}`)) continue;
      const b = block_box(l, ...m);
      const frame = page.anchorBorderColor;
      const paint = (s: [string, string] | undefined): [string, string] | undefined => (s && frame ? [s[0], frame] : s);
      side(b.x, b.y, b.x + b.w, b.y, paint(border.t));
      side(b.x, b.y + b.h, b.x + b.w, b.y + b.h, paint(border.b));
      side(b.x, b.y, b.x, b.y + b.h, paint(border.l));
      side(b.x + b.w, b.y, b.x + b.w, b.y + b.h, paint(border.r));
      continue;
    }
    const b = block_box(l, r, c, r, c);
    side(b.x, b.y, b.x + b.w, b.y, border.t);
    side(b.x, b.y + b.h, b.x + b.w, b.y + b.h, border.b);
    side(b.x, b.y, b.x, b.y + b.h, border.l);
    side(b.x + b.w, b.y, b.x + b.w, b.y + b.h, border.r);
  }

  // Pictures whose centre lies in the printed rows; the logo slot gets the chosen logo or nothing.
  const ar = sheet.area[0] - 1;
  const top = l.rowEdges[l.first - 1 - ar];
  const bottom = l.rowEdges[l.last - ar];
  for (const [index, dr] of sheet.drawings.entries()) {
    const centre = dr.y + dr.h / 2;
    if (centre < top || centre > bottom || dr.x > l.colEdges[l.colEdges.length - 1]) continue;
    // A drawer may hide a drawing of the form, or write its own text in it.
    if (page.hideDrawings?.(dr, index)) continue;
    const x = l.x0 + dr.x * l.scale;
    const y = l.y0 + dr.y * l.scale;
    const w = dr.w * l.scale;
    const h = dr.h * l.scale;
    const label = page.drawingText?.(dr, index);
    if (label) {
      const font = await fonts('Liberation', false, false);
      const size = 8 * l.scale;
      const t = print_chars(label);
      draw_text(pdf, t, { x: x + (w - text_width(font, t, size)) / 2, y: Y(y + h / 2) - size * 0.35, size, font, color: rgb(0, 0, 0) });
    }
    if (dr.k !== 'img' || !dr.src) continue;
    if (dr.src === options.logoSlot) {
      if (!options.logo) continue;
      try {
        const img = options.logo.png ? await pdf.doc.embedPng(options.logo.bytes) : await pdf.doc.embedJpg(options.logo.bytes);
        const k = Math.min(w / img.width, h / img.height);
        pdf.drawImage(img, { x: x + (w - img.width * k) / 2, y: Y(y + (h + img.height * k) / 2), width: img.width * k, height: img.height * k });
      } catch {
        // An unreadable logo prints the sheet without logo.
      }
      continue;
    }
    const data = d.media[dr.src];
    if (!data) continue;
    const bytes = Uint8Array.from(atob(data.split(',')[1] ?? ''), (ch) => ch.charCodeAt(0));
    const img = data.startsWith('data:image/png') ? await pdf.doc.embedPng(bytes) : await pdf.doc.embedJpg(bytes);
    pdf.drawImage(img, { x, y: Y(y + h), width: w, height: h });
  }

  // Crossings: one diagonal, or both.
  const thin = 0.7 * Math.max(l.scale, 0.6);
  for (const x of page.crosses ?? []) {
    const b = block_of(x.from, x.to);
    pdf.drawLine({ start: { x: b.x, y: Y(b.y) }, end: { x: b.x + b.w, y: Y(b.y + b.h) }, thickness: thin, color: rgb(0, 0, 0) });
    if (x.both) pdf.drawLine({ start: { x: b.x, y: Y(b.y + b.h) }, end: { x: b.x + b.w, y: Y(b.y) }, thickness: thin, color: rgb(0, 0, 0) });
  }
  const at = (p: CellPoint) => {
    const [r, c] = cell_ref(p.ref);
    const b = block_box(l, r, c, r, c);
    return { x: b.x + p.fx * b.w, y: b.y + p.fy * b.h };
  };
  // Traces: polylines with round caps and joins.
  for (const t of page.traces ?? []) {
    if (t.points.length < 2) continue;
    const path = t.points.map((p, i) => {
      const q = at(p);
      return `${i ? 'L' : 'M'} ${q.x.toFixed(2)} ${q.y.toFixed(2)}`;
    }).join(' ');
    pdf.pushOperators(pushGraphicsState(), setLineJoin(LineJoinStyle.Round));
    pdf.drawSvgPath(path, {
      x: 0, y: height, borderColor: hex(t.color), borderWidth: t.width * l.scale, borderOpacity: t.opacity ?? 1, borderLineCap: LineCapStyle.Round,
    });
    pdf.pushOperators(popGraphicsState());
  }
  // Shapes: ellipses and texts centred between two points.
  for (const sh of page.shapes ?? []) {
    const a = at(sh.from);
    const b = at(sh.to);
    if (sh.kind === 'ellipse') {
      pdf.drawEllipse({
        x: (a.x + b.x) / 2, y: Y((a.y + b.y) / 2), xScale: Math.abs(b.x - a.x) / 2, yScale: Math.abs(b.y - a.y) / 2,
        borderColor: hex(sh.color), borderWidth: (sh.width ?? 0.75) * l.scale, color: sh.fill ? hex(sh.fill) : undefined,
      });
    } else if (sh.text) {
      const font = await fonts('Liberation', !!sh.bold, false);
      const size = (sh.size ?? 8) * l.scale;
      const w = text_width(font, sh.text, size);
      draw_text(pdf, sh.text, { x: (a.x + b.x) / 2 - w / 2, y: Y((a.y + b.y) / 2) - size * 0.35, size, font, color: hex(sh.color) });
    }
  }
  // Last, what a drawer lays over the page itself, placed by the boxes of cells (page coordinates, top-down).
  if (page.overlay) {
    await page.overlay(pdf, (ref: string) => {
      const [r, c] = cell_ref(ref);
      const m = merge_of(sheet, r, c) ?? [r, c, r, c];
      return block_box(l, m[0], m[1], m[2], m[3]);
    });
  }
}

// ---------------------------------------------------------------- the PDF of a list of sheets

export interface Logo {
  bytes: Uint8Array;
  png: boolean;
}

/** A logo data URL as bytes, or null when it is not a PNG or JPEG picture. */
export function logo_from_data_url(url: string | null | undefined): Logo | null {
  const m = /^data:image\/(png|jpe?g);base64,(.*)$/i.exec(url ?? '');
  if (!m) return null;
  return { bytes: Uint8Array.from(atob(m[2]), (c) => c.charCodeAt(0)), png: m[1].toLowerCase() === 'png' };
}

export function main_template(sheet: Sheet): string {
  const entry = TEMPLATES[sheet.typeId];
  if (!entry) throw new Error('Pas de modèle pour ce type de fiche.');
  return typeof entry.file === 'function' ? entry.file(sheet) : entry.file;
}

/** Pages of a sheet with the descriptor each is drawn from. */
export async function sheet_pages(sheet: Sheet): Promise<{ page: PageSpec; descriptor: Descriptor; main: boolean }[]> {
  const main = await loadTemplate(main_template(sheet));
  const pages = TEMPLATES[sheet.typeId].pages(sheet, main);
  const out = [];
  for (const page of pages) {
    const descriptor = page.template ? await loadTemplate(page.template) : main;
    out.push({ page, descriptor, main: !page.template });
  }
  return out;
}

export const FOOTER_RESERVE = 24;

/** What a PDF of sheets is printed with: the project ("<number> <name>") and the footer of each type. */
export interface SheetsPdfOptions {
  chantier: string;
  footers: Record<string, string>;
}

/** A sheet type this version draws on its own form (or with its own drawer). */
function has_form(typeId: string): boolean {
  return !!TEMPLATES[typeId] || typeId === 'dcv' || isMt476(typeId);
}

function new_document_info(doc: PDFDocument, list: { sheet: Sheet }[], chantier: string) {
  name_product(doc);
  doc.setTitle(list.length === 1 ? `${list[0].sheet.poste} - ${sheet_name(list[0].sheet)}` : 'Fiches de maintenance');
  if (chantier.trim()) doc.setSubject(chantier.trim());
}

/**
 * The PDF of a list of sheets. ITE track-circuit sheets are rendered by the core; the runs of other sheets around
 * them each make one part, and the parts are merged by the core in list order.
 */
export async function pdf_of_sheets(list: { sheet: Sheet; logo: Logo | null }[], options: SheetsPdfOptions): Promise<Uint8Array> {
  if (!list.some((x) => x.sheet.typeId === 'cdv-ite')) return pdf_of_run(list, options);
  const { iteRender, mergePdfs } = await import('./types/ite_render');
  const parts: Uint8Array[] = [];
  let run: { sheet: Sheet; logo: Logo | null }[] = [];
  for (const item of list) {
    if (item.sheet.typeId !== 'cdv-ite') {
      run.push(item);
      continue;
    }
    if (run.length) parts.push(await pdf_of_run(run, options));
    run = [];
    parts.push(await iteRender(item.sheet, 'pdf', item.logo));
    // The core's pages hold no general observations nor out-of-limits list: they follow on a page drawn here.
    if (extra_sections(item.sheet).length) {
      const doc = await PDFDocument.create();
      new_document_info(doc, [item], options.chantier);
      await add_observations_pages(doc, await registerFonts(doc), item.sheet);
      parts.push(await doc.save());
    }
  }
  if (run.length) parts.push(await pdf_of_run(run, options));
  return parts.length === 1 ? parts[0] : mergePdfs(parts);
}

async function pdf_of_run(list: { sheet: Sheet; logo: Logo | null }[], options: SheetsPdfOptions): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  new_document_info(doc, list, options.chantier);
  // A type without a form of its own prints the whole list as plain tables.
  if (list.some((x) => !has_form(x.sheet.typeId))) {
    await table_pdf(doc, list, options.chantier, await registerFonts(doc));
    return doc.save();
  }
  const fonts = await registerFonts(doc);
  for (const { sheet, logo } of list) {
    const footer = (options.footers[sheet.typeId] ?? '').trim();
    const first = doc.getPageCount();
    if (isMt476(sheet.typeId)) await drawMt476(doc, fonts, sheet, logo);
    else if (sheet.typeId === 'dcv') await drawDcv(doc, fonts, sheet, logo);
    else for (const { page, descriptor } of await sheet_pages(sheet)) {
      const ds = descriptor_sheet(descriptor, page.sheet);
      const [w, h] = page_size(ds);
      const pdfPage = doc.addPage([w, h]);
      const slot = TEMPLATES[sheet.typeId].logoSrc && !page.template
        ? TEMPLATES[sheet.typeId].logoSrc
        : descriptor.sheets.flatMap((s) => s.drawings).find((x) => x.k === 'img')?.src;
      await drawPage(pdfPage, fonts, descriptor, page, { reserveBottom: footer ? FOOTER_RESERVE : 0, logo, logoSlot: slot });
    }
    await add_observations_pages(doc, fonts, sheet, footer ? FOOTER_RESERVE : 0);
    if (footer) {
      const font = await fonts('Carlito', false, false);
      for (const p of doc.getPages().slice(first)) {
        draw_text(p, footer, { x: 28, y: 12, size: 11, font, color: rgb(56 / 255, 118 / 255, 29 / 255) });
      }
    }
  }
  return doc.save();
}

// ---------------------------------------------------------------- focus

export const MARKER = 'QZXJWV';

const text_of = (v: CellValue | undefined) => (Array.isArray(v) ? v.map((r) => r.t).join('') : String(v ?? ''));

/** Where a field path prints: boxes in fractions of each page. */
export async function focus_boxes(sheet: Sheet, path: string, reserveBottom: number) {
  if (isMt476(sheet.typeId)) return mt476Focus(sheet, path, registerFonts);
  if (sheet.typeId === 'dcv') return dcvFocus(sheet, path);
  if (sheet.typeId === 'cdv-ite') return (await import('./types/ite_render')).iteFocus(sheet, path);
  // A UM 71 CB identification field shows where its cell map places it.
  if (sheet.typeId === 'cdv-um71-cb' && path.startsWith('id:')) {
    const pages = await sheet_pages(sheet);
    const out: { page: number; x: number; y: number; w: number; h: number }[] = [];
    for (const { page: n, ref } of um71FocusCells(path.slice(3))) {
      const found = pages[n];
      if (!found) continue;
      const ds = descriptor_sheet(found.descriptor, found.page.sheet);
      const [w, h] = page_size(ds);
      for (const b of cellBoxes(found.descriptor, found.page, w, h, [ref], reserveBottom))
        out.push({ page: n, x: b.x / w, y: b.y / h, w: b.w / w, h: b.h / h });
    }
    return out;
  }
  const marked = mark(sheet, path);
  if (!marked) return [];
  const pages = await sheet_pages(marked);
  // A nature prints as its code and a date reformatted: found by what changed, not by the marker.
  const plainPages = /^rf:.*:(nature|date)$/.test(path) ? await sheet_pages(sheet) : null;
  const out: { page: number; x: number; y: number; w: number; h: number }[] = [];
  pages.forEach(({ page, descriptor }, i) => {
    const ds = descriptor_sheet(descriptor, page.sheet);
    const [w, h] = page_size(ds);
    let refs = Object.entries(page.values ?? {})
      .filter(([, v]) => text_of(v).toUpperCase().includes(MARKER))
      .map(([ref]) => ref);
    if (!refs.length && plainPages) {
      const before = plainPages[i]?.page.values ?? {};
      refs = Object.entries(page.values ?? {}).filter(([ref, v]) => text_of(v) !== text_of(before[ref])).map(([ref]) => ref);
    }
    for (const b of cellBoxes(descriptor, page, w, h, refs, reserveBottom))
      out.push({ page: i, x: b.x / w, y: b.y / h, w: b.w / w, h: b.h / h });
  });
  return out;
}

function mark(sheet: Sheet, path: string): Sheet | null {
  const s: Sheet = JSON.parse(JSON.stringify(sheet));
  const parts = path.split(':');
  const [kind] = parts;
  if (kind === 'h') {
    const k = parts[1];
    if (k === 'ligne') s.ligne = MARKER;
    else if (k === 'ligneA') s.ligne = `${s.ligne.split(/ à /i)[0]} à ${MARKER}`;
    else if (k === 'voie' || k === 'pk' || k === 'repere' || k === 'poste') s[k] = MARKER;
    else return null;
    return s;
  }
  if (kind === 'id') {
    s.identification[parts[1]] = MARKER;
    return s;
  }
  if (kind === 'it') {
    const item = s.items.find((x) => x.id === parts[1]);
    if (!item) return null;
    if (parts[2] === 'label') item.label = MARKER;
    else item.fields[parts[2]] = MARKER;
    return s;
  }
  const rel = s.releves.find((r) => r.id === parts[1]);
  if (!rel) return null;
  if (kind === 'r') rel.values[parts[2]] = MARKER;
  else if (kind === 'rf') {
    const k = parts[2];
    if (k === 'date') rel.date += MARKER;
    else if (k === 'nature') rel.nature = MARKER;
    else if (k === 'agent' || k === 'observations') rel[k] = MARKER;
    else return null;
  } else if (kind === 'i') {
    if (!s.items.some((x) => x.id === parts[2])) return null;
    (rel.items[parts[2]] ??= {})[parts[3]] = MARKER;
  } else return null;
  return s;
}
