// A work sheet printed for the agents: one A3 landscape table of the equipment with their ranges and empty
// cells for the values, the place and the agents in the header, the same footer on every page.
import { rgb, type PDFFont, type PDFPage } from 'pdf-lib';
import { registerFonts } from '../maintenance/pdf';
import { draw_text, text_width } from '../pdf/script_fonts';
import { READINGS, SHEET_TYPES, range_text, type WorkSheet } from './rules';
import { new_pdf } from '../pdf/product';

const MM = 72 / 25.4;
const WIDTH = 420 * MM;
const HEIGHT = 297 * MM;
const MARGIN = 12 * MM;
const SIZE = 9;
const ROW = 18;

function text(page: PDFPage, font: PDFFont, s: string, x: number, y: number, size = SIZE, max?: number) {
  let t = s;
  if (max !== undefined) while (t && text_width(font, t, size) > max) t = t.slice(0, -1);
  draw_text(page, t, { x, y, size, font, color: rgb(0, 0, 0) });
}

export async function work_sheet_pdf(sheet: WorkSheet, project: { number: string; name: string }, printedAt: Date): Promise<Uint8Array> {
  const doc = await new_pdf();
  doc.setTitle(sheet.title);
  const fonts = await registerFonts(doc);
  const regular = await fonts('Liberation', false, false);
  const bold = await fonts('Liberation', true, false);
  const label = SHEET_TYPES.find((t) => t.id === sheet.type)?.label ?? sheet.type;
  const columns: { title: string; quantity?: string; side?: string }[] = [{ title: 'Équipement' }];
  for (const r of READINGS[sheet.type]) for (const side of r.sides) columns.push({ title: side === '—' ? r.quantity : `${r.quantity} ${side}`, quantity: r.quantity, side });
  const usable = WIDTH - 2 * MARGIN;
  const first = 90;
  const other = (usable - first) / Math.max(1, columns.length - 1);
  let page: PDFPage | null = null;
  let y = 0;
  let number = 0;
  const new_page = () => {
    page = doc.addPage([WIDTH, HEIGHT]);
    number += 1;
    y = HEIGHT - MARGIN;
    text(page, bold, `Fiche de travail — ${label}`, MARGIN, y - 14, 14);
    text(page, regular, `${project.number} · ${project.name} · Poste ${sheet.poste || '—'} · Centre ${sheet.centre || 'Tous les centres'}${sheet.track ? ` · Voie ${sheet.track}` : ''}`, MARGIN, y - 32, 10);
    text(page, regular, `Agents : ${sheet.agents.join(', ') || '……………………'}${sheet.type === 'cdv-voie' ? ' · Alimentation du centre (V=) : ………' : ''}`, MARGIN, y - 48, 10);
    y -= 70;
    columns.forEach((c, i) => text(page!, bold, c.title, MARGIN + (i === 0 ? 0 : first + (i - 1) * other) + 2, y, SIZE, (i === 0 ? first : other) - 4));
    y -= 6;
    page.drawLine({ start: { x: MARGIN, y }, end: { x: WIDTH - MARGIN, y }, thickness: 0.8 });
    text(page, regular, `Quentrovia Studio · imprimée le ${printedAt.toLocaleDateString('fr-FR')} · page ${number}`, MARGIN, MARGIN / 2, 8);
  };
  new_page();
  for (const row of sheet.rows) {
    if (y - 2 * ROW < MARGIN) new_page();
    const p = page as unknown as PDFPage;
    y -= ROW;
    text(p, bold, row.marker, MARGIN + 2, y + 5, SIZE, first - 4);
    columns.slice(1).forEach((c, i) => {
      const x = MARGIN + first + i * other;
      text(p, regular, `(${range_text(row.ranges[c.quantity!])})`, x + 2, y + 5, 7, other - 4);
      p.drawRectangle({ x: x + 1, y: y - ROW + 3, width: other - 2, height: ROW - 4, borderWidth: 0.5, borderColor: rgb(0.4, 0.4, 0.4) });
    });
    y -= ROW;
    p.drawLine({ start: { x: MARGIN, y: y + 2 }, end: { x: WIDTH - MARGIN, y: y + 2 }, thickness: 0.3, color: rgb(0.6, 0.6, 0.6) });
  }
  return doc.save();
}
