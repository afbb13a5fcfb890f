// The plain table print of sheets whose type has no form of its own (a type this version does not know, synced
// from a newer one): the header band, the identification, the items, the relevés as tables, the notes and
// observations, each page signed with the project and numbered. A4 landscape, laid out in millimetres.
import { PDFDocument, rgb, type PDFFont, type PDFPage, type RGB } from 'pdf-lib';
import type { Field, Sheet, SheetType } from './model';
import { sheet_name, sheet_type } from './catalogue';
import { iso_to_french, limit_text, out_of_limits, releves_by_date, type LimitContext } from './rules';
import { observations_of } from './observations';
import type { Fonts as FormFonts, Logo } from './pdf';
import { draw_text, text_width } from '../pdf/script_fonts';

const MM = 72 / 25.4;
const PAGE_W = 297;
const PAGE_H = 210;
const MARGIN = 10;
const BOTTOM = 14;
const LABEL_FILL = rgb(232 / 255, 239 / 255, 242 / 255);
const RED = rgb(192 / 255, 38 / 255, 58 / 255);
const GREY = rgb(130 / 255, 145 / 255, 153 / 255);
const LINE = rgb(0.55, 0.6, 0.63);
const BLACK = rgb(0, 0, 0);

/** A text as the table prints it, on one line: the usual signs spelt out, dashes and blanks of other kinds plain;
 * what the embedded fonts lack is drawn as "?". */
export function table_text(text: string): string {
  let out = '';
  for (const ch of text.replace(/Ω/g, 'Ohm').replace(/≥/g, '>=').replace(/≤/g, '<=').replace(/→/g, '->')) {
    const c = ch.codePointAt(0)!;
    if (ch === '−' || ch === '–' || ch === '—' || (c >= 0x2010 && c <= 0x2015)) out += '-';
    else if (c === 0xa0 || c === 0x202f || c === 0x2009 || ch === '\n' || ch === '\t') out += ' ';
    else out += ch;
  }
  return out;
}

/** The type a sheet is printed with: its own, or one read from the keys the sheet holds. */
export function table_type(sheet: Sheet): SheetType {
  const known = sheet_type(sheet.typeId);
  if (known) return known;
  const keys = (maps: Record<string, string>[]) => [...new Set(maps.flatMap((m) => Object.keys(m)))].sort();
  const field = (key: string): Field => ({ key, label: key });
  const measures = keys(sheet.releves.flatMap((r) => Object.values(r.items)));
  return {
    id: sheet.typeId, famille: 'poste', label: sheet.typeId, titre: sheet.typeId, ready: false,
    identification: keys([sheet.identification]).map(field),
    items: sheet.items.length ? { label: 'Élément', plural: 'Éléments', placeholder: '', fields: keys(sheet.items.map((i) => i.fields)).map(field), defaults: [] } : undefined,
    releve: { general: keys(sheet.releves.map((r) => r.values)).map(field), item: measures.length ? measures.map(field) : undefined, natures: [] },
  };
}

interface Cell {
  text: string;
  bold?: boolean;
  italic?: boolean;
  fill?: RGB;
  colour?: RGB;
}

interface Fonts {
  regular: PDFFont;
  bold: PDFFont;
  italic: PDFFont;
}

class Writer {
  page!: PDFPage;
  y = 0;
  pages: PDFPage[] = [];
  constructor(readonly doc: PDFDocument, readonly fonts: Fonts) {}

  new_page() {
    this.page = this.doc.addPage([PAGE_W * MM, PAGE_H * MM]);
    this.pages.push(this.page);
    this.y = MARGIN;
  }

  /** Room for `h` mm more on this page, else a new one. */
  room(h: number) {
    if (this.y + h > PAGE_H - BOTTOM) this.new_page();
  }

  font(c: { bold?: boolean; italic?: boolean }) {
    return c.bold ? this.fonts.bold : c.italic ? this.fonts.italic : this.fonts.regular;
  }

  text(s: string, x: number, y: number, size: number, font: PDFFont, colour: RGB = BLACK, maxWidth?: number) {
    let t = table_text(s);
    if (maxWidth !== undefined) while (t && text_width(font, t, size) > maxWidth * MM) t = t.slice(0, -1);
    draw_text(this.page, t, { x: x * MM, y: (PAGE_H - y) * MM, size, font, color: colour });
  }

  /** One row of cells of the given widths (mm); text cut to its cell. */
  row(cells: Cell[], widths: number[], size: number, pad: number) {
    const h = size * 0.3528 * 1.25 + 2 * pad;
    this.room(h);
    let x = MARGIN;
    cells.forEach((c, i) => {
      const w = widths[i];
      this.page.drawRectangle({
        x: x * MM, y: (PAGE_H - this.y - h) * MM, width: w * MM, height: h * MM,
        color: c.fill, borderColor: LINE, borderWidth: 0.4,
      });
      this.text(c.text, x + pad, this.y + h - pad - size * 0.3528 * 0.2, size, this.font(c), c.colour, w - 2 * pad);
      x += w;
    });
    this.y += h;
  }

  gap(mm: number) {
    this.y += mm;
  }
}

const WIDTH = PAGE_W - 2 * MARGIN;
const even = (n: number) => Array.from({ length: n }, () => WIDTH / n);

async function header(w: Writer, type: SheetType, sheet: Sheet, logo: Logo | null) {
  const top = w.y;
  const band = 18;
  const logoBox = 38;
  const rightBox = 70;
  w.page.drawRectangle({ x: MARGIN * MM, y: (PAGE_H - top - band) * MM, width: WIDTH * MM, height: band * MM, borderColor: LINE, borderWidth: 0.6 });
  w.page.drawLine({ start: { x: (MARGIN + logoBox) * MM, y: (PAGE_H - top) * MM }, end: { x: (MARGIN + logoBox) * MM, y: (PAGE_H - top - band) * MM }, thickness: 0.4, color: LINE });
  w.page.drawLine({ start: { x: (MARGIN + WIDTH - rightBox) * MM, y: (PAGE_H - top) * MM }, end: { x: (MARGIN + WIDTH - rightBox) * MM, y: (PAGE_H - top - band) * MM }, thickness: 0.4, color: LINE });
  if (logo) {
    try {
      const img = logo.png ? await w.doc.embedPng(logo.bytes) : await w.doc.embedJpg(logo.bytes);
      const k = Math.min((34 * MM) / img.width, (12 * MM) / img.height);
      const iw = img.width * k;
      const ih = img.height * k;
      w.page.drawImage(img, { x: (MARGIN + logoBox / 2) * MM - iw / 2, y: (PAGE_H - top - band / 2) * MM - ih / 2, width: iw, height: ih });
    } catch {
      // An unreadable logo prints the sheet without logo.
    }
  }
  const title = table_text(type.titre.toUpperCase());
  const size = 12.5;
  const tw = text_width(w.fonts.bold, title, size) / MM;
  const middle = MARGIN + logoBox + (WIDTH - logoBox - rightBox) / 2;
  w.text(title, Math.max(MARGIN + logoBox + 2, middle - tw / 2), top + band / 2 + 1.5, size, w.fonts.bold, BLACK, WIDTH - logoBox - rightBox - 4);
  const right = [type.symbole ? `Sy : ${type.symbole}` : '', type.referentiel ?? '', sheet_name(sheet)].filter(Boolean);
  right.forEach((line, i) => w.text(line, MARGIN + WIDTH - rightBox + 2, top + 5 + i * 4.2, 8.5, i === right.length - 1 ? w.fonts.bold : w.fonts.regular, BLACK, rightBox - 4));
  w.y = top + band + 4;
}

/** Label/value pairs, three a row. */
function pairs(w: Writer, list: [string, string][]) {
  const widths = [32, WIDTH / 3 - 32, 32, WIDTH / 3 - 32, 32, WIDTH / 3 - 32];
  for (let i = 0; i < list.length; i += 3) {
    const cells: Cell[] = [];
    for (let k = 0; k < 3; k++) {
      const p = list[i + k];
      cells.push({ text: p?.[0] ?? '', bold: true, fill: LABEL_FILL }, { text: p?.[1] ?? '' });
    }
    w.row(cells, widths, 8, 1.2);
  }
}

const with_unit = (f: Field) => `${f.label}${f.unit ? ` (${f.unit})` : ''}`;
const checked = (f: Field, v: string | undefined) => (f.kind === 'check' ? (v === '1' ? 'X' : '') : v ?? '');

async function section(w: Writer, sheet: Sheet, logo: Logo | null) {
  const type = table_type(sheet);
  w.new_page();
  await header(w, type, sheet, logo);
  const head: [string, string][] = [];
  if (!type.sansEntete?.includes('ligne')) head.push(['Ligne', sheet.ligne]);
  head.push(['Poste', sheet.poste]);
  if (type.repere) head.push([type.repere.label, sheet.repere]);
  if (!type.sansEntete?.includes('voie')) head.push(['Voie', sheet.voie]);
  if (!type.sansEntete?.includes('pk')) head.push(['PK', sheet.pk]);
  for (const f of type.identification) head.push([f.label.replace(/\s*:$/, ''), f.kind === 'check' ? (sheet.identification[f.key] === '0' ? 'Non' : 'Oui') : sheet.identification[f.key] ?? '']);
  pairs(w, head);
  w.gap(4);
  if (type.items && sheet.items.length) {
    const fields = type.items.fields;
    const widths = even(fields.length + 1);
    w.row([{ text: type.items.label, bold: true, fill: LABEL_FILL }, ...fields.map((f) => ({ text: with_unit(f), bold: true, fill: LABEL_FILL }))], widths, 8, 1.2);
    for (const item of sheet.items) w.row([{ text: item.label }, ...fields.map((f) => ({ text: item.fields[f.key] ?? '' }))], widths, 8, 1.2);
    w.gap(4);
  }
  const releves = releves_by_date(sheet);
  const measures = type.releve.item ?? [];
  if (measures.length) {
    for (const r of releves) {
      const ctx: LimitContext = { sheet, releve: r, known: new Map() };
      const general = type.releve.general.filter((f) => (r.values[f.key] ?? '') !== '').map((f) => `${f.label} : ${checked(f, r.values[f.key])}`);
      const title = [`Date : ${r.date ? iso_to_french(r.date) : ''}`, `Nature : ${r.nature}`, ...general, `Nom : ${r.agent}`].join('     ');
      w.room(20);
      w.row([{ text: title, bold: true, fill: LABEL_FILL }], [WIDTH], 8, 1.4);
      const widths = even(measures.length + 1);
      w.row([{ text: type.items?.label ?? '', bold: true }, ...measures.map((f) => ({ text: with_unit(f), bold: true }))], widths, 7.5, 1);
      const limits = measures.map((f) => limit_text(f, ctx));
      if (limits.some(Boolean)) w.row([{ text: 'Limites', italic: true, colour: GREY }, ...limits.map((t) => ({ text: t, italic: true, colour: GREY }))], widths, 7, 1);
      for (const item of sheet.items) {
        w.row([{ text: item.label }, ...measures.map((f) => {
          const v = r.items[item.id]?.[f.key];
          return out_of_limits(f, v, item, ctx) ? { text: v ?? '', bold: true, colour: RED } : { text: checked(f, v) };
        })], widths, 7.5, 1);
      }
      if (r.observations.trim()) w.row([{ text: `Observations : ${r.observations.trim()}` }], [WIDTH], 7.5, 1);
      w.gap(3);
    }
  } else {
    const general = type.releve.general;
    const many = general.length > 16;
    const size = many ? 6 : 7.5;
    const pad = many ? 0.8 : 1;
    const columns = ['Date', 'Nature', ...general.map(with_unit), 'Observations', 'Nom et visa'];
    const widths = columns.map((_, i) => (i === columns.length - 2 ? 2.5 : i < 2 ? 1.3 : 1)).map((k, _, all) => (k * WIDTH) / all.reduce((s, x) => s + x, 0));
    w.row(columns.map((c) => ({ text: c, bold: true, fill: LABEL_FILL })), widths, size, pad);
    const ctxOf = (r: (typeof releves)[number]): LimitContext => ({ sheet, releve: r, known: new Map() });
    if (!releves.length) for (let i = 0; i < 6; i++) w.row(columns.map(() => ({ text: '' })), widths, size, pad);
    for (const r of releves) {
      const ctx = ctxOf(r);
      w.row([
        { text: r.date ? iso_to_french(r.date) : '' }, { text: r.nature },
        ...general.map((f) => (out_of_limits(f, r.values[f.key], undefined, ctx) ? { text: r.values[f.key] ?? '', bold: true, colour: RED } : { text: checked(f, r.values[f.key]) })),
        { text: r.observations }, { text: r.agent },
      ], widths, size, pad);
    }
    w.gap(3);
  }
  for (const note of type.notes ?? []) {
    w.room(6);
    w.text(note, MARGIN, w.y + 3, 7.5, w.fonts.italic, BLACK, WIDTH);
    w.gap(4.5);
  }
  w.room(6);
  w.text(`Observations : ${observations_of(sheet).replace(/\n/g, ' ')}`, MARGIN, w.y + 3, 8, w.fonts.regular, BLACK, WIDTH);
}

/** Every sheet of the list as tables, one section each; the footer names the project and numbers the pages. */
export async function table_pdf(doc: PDFDocument, list: { sheet: Sheet; logo: Logo | null }[], chantier: string, embedded: FormFonts) {
  const fonts = {
    regular: await embedded('Liberation', false, false),
    bold: await embedded('Liberation', true, false),
    italic: await embedded('Liberation', false, true),
  };
  const w = new Writer(doc, fonts);
  for (const { sheet, logo } of list) await section(w, sheet, logo);
  const n = w.pages.length;
  w.pages.forEach((page, i) => {
    w.page = page;
    const left = table_text(`Quentrovia Studio · ${chantier}`);
    w.text(left, MARGIN, PAGE_H - 6, 7, fonts.regular, GREY, WIDTH - 30);
    const right = `Page ${i + 1} / ${n}`;
    w.text(right, PAGE_W - MARGIN - text_width(fonts.regular, right, 7) / MM, PAGE_H - 6, 7, fonts.regular, GREY);
  });
}
