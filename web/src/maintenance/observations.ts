// What a sheet's paper form has no box for: its general observations, and the list of the measures out of their
// limits (marked on screen by a sign, and so in print by a list of their own, not by a colour). Both follow the
// sheet's pages on a page of their own (PDF) and on a worksheet of their own (workbook).
import { rgb, type PDFDocument } from 'pdf-lib';
import type { Sheet } from './model';
import { sheet_name, sheet_type } from './catalogue';
import { out_of_limits_line, out_of_limits_list } from './rules';
import type { Fonts } from './pdf';
import { draw_text, text_width } from '../pdf/script_fonts';

export const OBSERVATIONS_TITLE = 'Observations générales';
export const OUT_OF_LIMITS_TITLE = 'Valeurs hors limites';
/** The worksheet's name (at most 31 characters). */
export const EXTRA_SHEET_NAME = 'Observations et hors limites';

/** Characters neither XML nor a PDF text can hold (controls, lone surrogates, non-characters) are dropped. */
export function printable_text(text: string): string {
  return text.replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '');
}

/** The sheet's general observations as printed, or "" when there are none. */
export function observations_of(sheet: Sheet): string {
  return printable_text(sheet.observations ?? '').replace(/\r\n?/g, '\n').replace(/\t/g, ' ').trim();
}

/** The sections printed after the sheet's own pages: a title and its paragraphs; none when there is nothing. */
export function extra_sections(sheet: Sheet): { title: string; lines: string[] }[] {
  const out: { title: string; lines: string[] }[] = [];
  const text = observations_of(sheet);
  if (text) out.push({ title: OBSERVATIONS_TITLE, lines: text.split('\n') });
  const type = sheet_type(sheet.typeId);
  const outside = type ? out_of_limits_list(type, sheet) : [];
  if (outside.length) out.push({ title: OUT_OF_LIMITS_TITLE, lines: outside.map((o) => `▲ ${printable_text(out_of_limits_line(o))}`) });
  return out;
}

/** The line that names the sheet above its observations. */
export function observations_heading(sheet: Sheet): string {
  const type = sheet_type(sheet.typeId);
  return [type?.titre ?? type?.label, sheet_name(sheet), sheet.poste].filter(Boolean).join(' · ');
}

/** Cuts a paragraph into lines no wider than `width` at `size` (a word longer than a line is cut too). */
export function wrap(text: string, width: number, measure: (t: string) => number): string[] {
  const out: string[] = [];
  for (const paragraph of text.split('\n')) {
    let line = '';
    for (const word of paragraph.split(/ +/)) {
      let w = word;
      while (measure(w) > width && w.length > 1) {
        // A word wider than the line: as much of it as fits.
        let n = w.length - 1;
        while (n > 1 && measure(w.slice(0, n)) > width) n--;
        if (line) out.push(line);
        out.push(w.slice(0, n));
        line = '';
        w = w.slice(n);
      }
      const next = line ? `${line} ${w}` : w;
      if (measure(next) > width && line) {
        out.push(line);
        line = w;
      } else line = next;
    }
    out.push(line);
  }
  return out;
}

const A4: [number, number] = [595.28, 841.89];
const MARGIN = 42;

/** Adds the page(s) of a sheet's observations and out-of-limits list, when it has any; `reserveBottom` keeps the
 *  footer's band free. */
export async function add_observations_pages(doc: PDFDocument, fonts: Fonts, sheet: Sheet, reserveBottom = 0): Promise<void> {
  const sections = extra_sections(sheet);
  if (!sections.length) return;
  const regular = await fonts('Liberation', false, false);
  const bold = await fonts('Liberation', true, false);
  const size = 11;
  const lead = 15;
  const [w, h] = A4;
  const width = w - 2 * MARGIN;
  let page = doc.addPage(A4);
  let y = h - MARGIN;
  const heading = () => {
    for (const l of wrap(observations_heading(sheet), width, (t) => text_width(regular, t, 10))) {
      draw_text(page, l, { x: MARGIN, y: y - 10, size: 10, font: regular, color: rgb(0.25, 0.25, 0.25) });
      y -= 14;
    }
    y -= 12;
  };
  const room = (needed: number) => {
    if (y - needed >= MARGIN + reserveBottom) return;
    page = doc.addPage(A4);
    y = h - MARGIN;
    heading();
  };
  heading();
  for (const section of sections) {
    room(40);
    draw_text(page, section.title, { x: MARGIN, y: y - 14, size: 14, font: bold, color: rgb(0, 0, 0) });
    y -= 30;
    for (const line of section.lines.flatMap((p) => wrap(p, width, (t) => text_width(regular, t, size)))) {
      room(lead);
      if (line) draw_text(page, line, { x: MARGIN, y, size, font: regular, color: rgb(0, 0, 0) });
      y -= lead;
    }
    y -= 12;
  }
}

/** The worksheet lines of the same sections, or null when there is nothing to add. */
export function extra_lines(sheet: Sheet): string[] | null {
  const sections = extra_sections(sheet);
  if (!sections.length) return null;
  return [observations_heading(sheet), ...sections.flatMap((s) => ['', s.title, ...s.lines])];
}
