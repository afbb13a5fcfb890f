// The week of a planning as an A4 landscape PDF: one table of the days and their events, then the points to
// check, with the same footer on every page.
import { PDFDocument, rgb, type PDFFont, type PDFPage } from 'pdf-lib';
import type { PlanningItem } from '../api/planning';
import { registerFonts } from '../maintenance/pdf';
import { DAY, clip, day_start, french_date, hour_text, iso_week, long_date, short_day, span_of } from './dates';
import { kind_of } from './rules';
import { name_product } from '../pdf/product';
import { draw_text, text_width } from '../pdf/script_fonts';

const MM = 72 / 25.4;
const WIDTH = 297 * MM;
const HEIGHT = 210 * MM;
const MARGIN = 12 * MM;
const FOOTER_H = 10 * MM;
const SIZE = 8.5;
const LINE = SIZE * 1.25;
const PAD = 3;

export const COLUMNS = ['Horaires', 'Type', 'Intitulé', 'Lieu', 'Agents', 'Autorisation · contact · consignes'];
const WIDTHS = [0.1, 0.1, 0.2, 0.16, 0.16, 0.28];

export interface WeekInput {
  items: PlanningItem[];
  monday: number;
  project: { number: string; name: string };
  agent: string | null;
  /** The reasons to check, by event, for the week. */
  conflicts: { title: string; when: string; reasons: string[] }[];
  printedAt: Date;
}

/** The rows of one day: its events in start order, times cut to the day. */
export function day_rows(items: PlanningItem[], day: number): string[][] {
  const rows: { start: number; cells: string[] }[] = [];
  for (const { event: e } of items) {
    if (e.deleted) continue;
    const s = span_of(e);
    const c = s && clip(s, day, day + DAY);
    if (!c) continue;
    const hours = e.allDay ? 'Journée' : `${hour_text(c.start)} – ${c.end === day + DAY ? '24:00' : hour_text(c.end)}`;
    const last = [
      e.authorization ? `Autorisation : ${e.authorization}` : '',
      e.contact ? `Contact : ${e.contact}` : '',
      e.equipment ? `Matériel : ${e.equipment}` : '',
      e.notes,
    ].filter(Boolean);
    rows.push({
      start: e.allDay ? day - 1 : c.start,
      cells: [hours, kind_of(e.kind).label, `${e.cancelled ? '[ANNULÉ] ' : ''}${e.title}`, e.location, e.assignees.map((a) => a.name).join(', '), last.join('\n')],
    });
  }
  return rows.sort((a, b) => a.start - b.start).map((r) => r.cells);
}

/** Lines of a text cut to a width, words kept whole where they fit. */
function wrap(text: string, font: PDFFont, width: number): string[] {
  const out: string[] = [];
  for (const para of text.split('\n')) {
    let line = '';
    for (const word of para.split(/\s+/).filter(Boolean)) {
      const next = line ? `${line} ${word}` : word;
      if (text_width(font, next, SIZE) <= width) {
        line = next;
        continue;
      }
      if (line) out.push(line);
      // A word longer than the cell is cut.
      let rest = word;
      while (text_width(font, rest, SIZE) > width && rest.length > 1) {
        let n = rest.length - 1;
        while (n > 1 && text_width(font, rest.slice(0, n), SIZE) > width) n--;
        out.push(rest.slice(0, n));
        rest = rest.slice(n);
      }
      line = rest;
    }
    out.push(line);
  }
  return out.length ? out : [''];
}

export async function week_pdf(input: WeekInput): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const fonts = await registerFonts(doc);
  const regular = await fonts('Carlito', false, false);
  const bold = await fonts('Carlito', true, false);
  const week = iso_week(input.monday).week;
  doc.setTitle(`Planning ${input.project.number} semaine ${week}`);
  name_product(doc);

  const tableWidth = WIDTH - 2 * MARGIN;
  const widths = WIDTHS.map((w) => w * tableWidth);
  const pages: PDFPage[] = [];
  let page!: PDFPage;
  let y = 0;
  const ink = rgb(0.1, 0.12, 0.14);
  const grey = rgb(0.82, 0.85, 0.88);

  const newPage = (first: boolean) => {
    page = doc.addPage([WIDTH, HEIGHT]);
    pages.push(page);
    y = HEIGHT - MARGIN;
    if (first) {
      draw_text(page, `Planning · semaine ${week}`, { x: MARGIN, y: y - 16, size: 16, font: bold, color: ink });
      const printed = `Édité le ${french_date(Date.UTC(input.printedAt.getFullYear(), input.printedAt.getMonth(), input.printedAt.getDate()) / 60_000)} à ${String(input.printedAt.getHours()).padStart(2, '0')}:${String(input.printedAt.getMinutes()).padStart(2, '0')}`;
      draw_text(page, printed, { x: WIDTH - MARGIN - text_width(regular, printed, 9), y: y - 14, size: 9, font: regular, color: ink });
      const sub = `${input.project.number} · ${input.project.name} · du ${long_date(input.monday)} au ${long_date(input.monday + 6 * DAY)}${input.agent ? ` · ${input.agent}` : ''}`;
      draw_text(page, sub, { x: MARGIN, y: y - 32, size: 10, font: regular, color: ink });
      y -= 44;
    }
  };
  const header = (titles: string[], cols: number[]) => {
    const h = LINE + 2 * PAD;
    page.drawRectangle({ x: MARGIN, y: y - h, width: tableWidth, height: h, color: grey });
    let x = MARGIN;
    titles.forEach((t, i) => {
      draw_text(page, t, { x: x + PAD, y: y - PAD - SIZE, size: SIZE, font: bold, color: ink });
      x += cols[i];
    });
    y -= h;
  };
  const row = (cells: string[], cols: number[], font: PDFFont, titles: string[]) => {
    const lines = cells.map((c, i) => wrap(c, font, cols[i] - 2 * PAD));
    const h = Math.max(...lines.map((l) => l.length)) * LINE + 2 * PAD;
    if (y - h < MARGIN + FOOTER_H) {
      newPage(false);
      header(titles, cols);
    }
    let x = MARGIN;
    lines.forEach((ls, i) => {
      ls.forEach((l, k) => draw_text(page, l, { x: x + PAD, y: y - PAD - SIZE - k * LINE, size: SIZE, font, color: ink }));
      x += cols[i];
    });
    page.drawLine({ start: { x: MARGIN, y: y - h }, end: { x: MARGIN + tableWidth, y: y - h }, thickness: 0.4, color: grey });
    y -= h;
  };

  newPage(true);
  header(COLUMNS, widths);
  for (let d = 0; d < 7; d++) {
    const day = day_start(input.monday + d * DAY);
    const title = long_date(day);
    row([title.charAt(0).toUpperCase() + title.slice(1), '', '', '', '', ''], [tableWidth, 0, 0, 0, 0, 0], bold, COLUMNS);
    const rows = day_rows(input.items, day);
    if (rows.length === 0) row(['—', '', '', '', '', ''], widths, regular, COLUMNS);
    for (const r of rows) row(r, widths, regular, COLUMNS);
  }

  const checkTitles = ['Événement', 'Quand', 'Points à vérifier'];
  const checkWidths = [0.25, 0.2, 0.55].map((w) => w * tableWidth);
  if (y - 3 * LINE - 30 < MARGIN + FOOTER_H) newPage(false);
  y -= 14;
  draw_text(page, 'Points à vérifier', { x: MARGIN, y: y - 12, size: 12, font: bold, color: ink });
  y -= 18;
  header(checkTitles, checkWidths);
  if (input.conflicts.length === 0) row(['—', '', ''], checkWidths, regular, checkTitles);
  for (const c of input.conflicts) row([c.title, c.when, c.reasons.join(' ; ')], checkWidths, regular, checkTitles);

  pages.forEach((p, i) => {
    const text = `Quentrovia Studio · ${input.project.number} · ${input.project.name} · page ${i + 1}/${pages.length}`;
    draw_text(p, text, { x: MARGIN, y: MARGIN - 2, size: 8, font: regular, color: ink });
  });
  return doc.save();
}

/** "Planning <number> semaine W[ <agent>].pdf". */
export function week_file_name(number: string, monday: number, agent: string | null): string {
  return `Planning ${number} semaine ${iso_week(monday).week}${agent ? ` ${agent}` : ''}.pdf`;
}

export { short_day };
