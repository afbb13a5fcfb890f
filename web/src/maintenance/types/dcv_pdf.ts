// The DCV sheet drawn over the vector replay of its form (descriptor "dcv-mt07999"): the recto with the line, the
// installation, the bridges and the material, then one verso per 18 relevés.
import { PDFDocument, rgb, type PDFFont, type PDFPage } from 'pdf-lib';
import type { Sheet } from '../model';
import { chunk, fr_date, releves_by_date } from '../rules';
import { line_halves } from './equipment_pages';
import { dcv_bridges } from './dcv';
import { draw_text, text_width } from '../../pdf/script_fonts';

type Fonts = (family: 'Carlito' | 'Liberation' | 'Times', bold: boolean, italic: boolean) => Promise<PDFFont>;

interface DcvDescriptor {
  source: string;
  size: [number, number];
  pages: { rects: [number, number, number, number, number][]; texts: [number, number, number, string, boolean, string, number][] }[];
  boxes: Record<string, [number, number, number, number]>;
  table: { columns: string[]; x: number[]; y: number; row: number; rows: number };
}

let descriptor: Promise<DcvDescriptor> | null = null;
export function load_dcv(): Promise<DcvDescriptor> {
  descriptor ??= import('../templates/dcv-mt07999.json', { with: { type: 'json' } }).then((m) => m.default as unknown as DcvDescriptor);
  return descriptor;
}

const BLUE = rgb(31 / 255, 78 / 255, 160 / 255);
const RED = rgb(192 / 255, 0, 0);
const CODES: Record<string, string> = {
  Maintenance: 'M', 'Maintenance corrective': 'MC', 'Contrôle technique (KLE)': 'KLE', 'Contrôle DPX (KLE)': 'KLE', 'Visite de sécurité': 'VS',
};

async function replay(page: PDFPage, d: DcvDescriptor, n: number, fonts: Fonts) {
  const H = d.size[1];
  for (const [x, y, w, h, grey] of d.pages[n].rects)
    page.drawRectangle({ x, y: H - y - h, width: w, height: h, color: grey < 1 ? rgb(grey, grey, grey) : undefined, borderColor: rgb(0, 0, 0), borderWidth: 0.5 });
  for (const [x, y, size, font, bold, t, angle] of d.pages[n].texts) {
    const f = await fonts(font === 't' ? 'Times' : 'Liberation', bold, false);
    draw_text(page, t, { x, y: H - y, size, font: f, rotate: angle || undefined });
  }
}

/** A value centred in its box, bold, shrinking by 0.5 pt (not below 5) to fit the box minus 4 pt. */
async function value(page: PDFPage, d: DcvDescriptor, fonts: Fonts, box: [number, number, number, number], text: string, size: number, o: { bold?: boolean; color?: ReturnType<typeof rgb> } = {}) {
  const t = text.trim();
  if (!t) return;
  const font = await fonts('Liberation', o.bold ?? true, false);
  const [x, y, w, h] = box;
  const width = (s: number) => text_width(font, t, s);
  let s = size;
  while (s > 5 && width(s) > w - 4) s -= 0.5;
  draw_text(page, t, { x: x + (w - width(s)) / 2, y: d.size[1] - y - h / 2 - s * 0.35, size: s, font, color: o.color ?? BLUE });
}

export async function drawDcv(doc: PDFDocument, fonts: Fonts, sheet: Sheet, logo: { bytes: Uint8Array; png: boolean } | null, first: PDFPage | null = null) {
  const d = await load_dcv();
  const id = (k: string) => sheet.identification[k] ?? '';
  const page = first ?? doc.addPage(d.size);
  await replay(page, d, 0, fonts);
  const b = d.boxes;
  const [from, to] = line_halves(sheet.ligne);
  await value(page, d, fonts, b.ligneFrom, from, 12);
  await value(page, d, fonts, b.ligneTo, to, 12);
  await value(page, d, fonts, b.poste, sheet.poste, 12);
  await value(page, d, fonts, b.repere, sheet.repere, 12);
  await value(page, d, fonts, b.centre, id('centre'), 12);
  await value(page, d, fonts, b.pk, sheet.pk, 12);
  await value(page, d, fonts, b.pkPoste, id('pkPoste'), 10);
  await value(page, d, fonts, b.filet1, id('dcv1Filet'), 10);
  await value(page, d, fonts, b.filet2, id('dcv2Filet'), 10);
  // The mention not chosen is struck through.
  const strike = (box: [number, number, number, number]) =>
    page.drawLine({ start: { x: box[0], y: d.size[1] - box[1] - box[3] / 2 }, end: { x: box[0] + box[2], y: d.size[1] - box[1] - box[3] / 2 }, thickness: 1, color: rgb(0, 0, 0) });
  if (id('posteCai') === 'Poste') strike(b.caiMention);
  if (id('posteCai') === 'CAI') strike(b.posteMention);
  for (const n of [1, 2] as const) {
    const computed = dcv_bridges(sheet, n);
    for (const k of [1, 2, 3]) {
      await value(page, d, fonts, b[`ponts${n}Date${k}`], fr_date(id(`ponts${n}Date${k}`)), 10);
      const typed = id(`ponts${n}Val${k}`);
      await value(page, d, fonts, b[`ponts${n}Val${k}`], typed || (k === 1 && computed.ok ? computed.bridges : ''), 12);
    }
    for (const p of ['em', 'rec', 'rel'])
      for (const w of ['Constructeur', 'Serie', 'Fab', 'Mes']) await value(page, d, fonts, b[`dcv${n}${p}${w}`], id(`dcv${n}${p}${w}`), 9.5);
  }
  if (logo) {
    try {
      const img = logo.png ? await doc.embedPng(logo.bytes) : await doc.embedJpg(logo.bytes);
      const [x, y, w, h] = b.logo;
      const k = Math.min((w - 10) / img.width, (h - 10) / img.height);
      page.drawImage(img, { x: x + (w - img.width * k) / 2, y: d.size[1] - y - (h + img.height * k) / 2, width: img.width * k, height: img.height * k });
    } catch {
      // An unreadable logo prints the sheet without logo.
    }
  }
  // Versos: 18 relevés a page, the very first relevé of the sheet in red.
  const releves = releves_by_date(sheet);
  const t = d.table;
  for (const [p, group] of chunk(releves, t.rows).entries()) {
    const back = doc.addPage(d.size);
    await replay(back, d, 1, fonts);
    if (!group.length && p === 0) {
      const col = t.columns.indexOf('nature');
      await value(back, d, fonts, [t.x[col], t.y, t.x[col + 1] - t.x[col], t.row], 'Étalonnage', 9.5);
    }
    for (const [i, r] of group.entries()) {
      const color = p === 0 && i === 0 ? RED : rgb(0, 0, 0);
      for (const [c, key] of t.columns.entries()) {
        const cell: [number, number, number, number] = [t.x[c], t.y + i * t.row, t.x[c + 1] - t.x[c], t.row];
        let text = key === 'date' ? fr_date(r.date) : key === 'agent' ? r.agent : key === 'nature' ? CODES[r.nature] ?? r.nature : r.values[key] ?? '';
        if (/^(coupure|terre)[12]$|^boutons$/.test(key)) text = text === '1' ? 'X' : '';
        await value(back, d, fonts, cell, text, key === 'nature' || key === 'agent' ? 9.5 : 10, { bold: key !== 'agent', color });
      }
    }
  }
}

/** The boxes of a field path on the DCV form, in page fractions. */
export async function dcvFocus(sheet: Sheet, path: string) {
  const d = await load_dcv();
  const [W, H] = d.size;
  const frac = (page: number, [x, y, w, h]: [number, number, number, number]) => ({ page, x: x / W, y: y / H, w: w / W, h: h / H });
  const parts = path.split(':');
  const b = d.boxes;
  if (parts[0] === 'h') {
    const map: Record<string, string> = { ligne: 'ligneFrom', ligneA: 'ligneTo', repere: 'repere', pk: 'pk', poste: 'poste' };
    return map[parts[1]] ? [frac(0, b[map[parts[1]]])] : [];
  }
  if (parts[0] === 'id') {
    const k = parts[1];
    if (k === 'posteCai') return [frac(0, b.posteMention), frac(0, b.caiMention)];
    if (k === 'pkPoste' || k === 'dcv1Filet' || k === 'dcv2Filet')
      return [frac(0, b[k === 'pkPoste' ? 'pkPoste' : k === 'dcv1Filet' ? 'filet1' : 'filet2']), frac(0, b.ponts1Val1), frac(0, b.ponts2Val1)];
    return b[k] ? [frac(0, b[k])] : [];
  }
  const releves = releves_by_date(sheet);
  const index = releves.findIndex((r) => r.id === parts[1]);
  if (index < 0 || (parts[0] !== 'r' && parts[0] !== 'rf')) return [];
  const key = parts[0] === 'rf' ? (parts[2] === 'date' || parts[2] === 'agent' || parts[2] === 'nature' ? parts[2] : null) : parts[2];
  const col = key ? d.table.columns.indexOf(key) : -1;
  if (col < 0) return [];
  const t = d.table;
  return [frac(1 + Math.floor(index / t.rows), [t.x[col], t.y + (index % t.rows) * t.row, t.x[col + 1] - t.x[col], t.row])];
}
