// The battery forms drawn page by page (MT00476): SCP or SCPE PP (landscape), SCP – SCPE – SCPEG, SCPE(G) 24 V and
// the discharge graphs (portrait). Each drawn field records its box under its field path, for the focus.
import { PDFDocument, rgb, type PDFFont, type PDFPage } from 'pdf-lib';
import type { Releve, Sheet } from '../model';
import { fr_date, releves_by_date, chunk } from '../rules';
import {
  STOP_VOLTAGE, battery_figures, battery_limits, density_window, discharge_series, has_density, hours_text, nominal_density, place_mention,
  scrapping_used, technology,
} from './battery';
import type { FocusBox } from '../preview_rules';
import { draw_text, text_width } from '../../pdf/script_fonts';
export type { FocusBox } from '../preview_rules';

type Fonts = (family: 'Carlito' | 'Liberation' | 'Times', bold: boolean, italic: boolean) => Promise<PDFFont>;

const LABEL = rgb(16 / 255, 18 / 255, 22 / 255);
const VALUE = rgb(24 / 255, 72 / 255, 168 / 255);
const RED = rgb(200 / 255, 30 / 255, 40 / 255);
const SHADE = rgb(232 / 255, 235 / 255, 239 / 255);
const LANDSCAPE: [number, number] = [841.89, 595.28];
const PORTRAIT: [number, number] = [595.28, 841.89];

export const mt476PageSize = (typeId: string): [number, number] =>
  typeId === 'batterie-scp' || typeId === 'batterie-accu-in0476' ? LANDSCAPE : PORTRAIT;

const num = (t: string | undefined) => {
  const n = Number((t ?? '').trim().replace(',', '.').replace(/\s+/g, ''));
  return (t ?? '').trim() !== '' && Number.isFinite(n) ? n : null;
};
const out_of = (value: string | undefined, limits: [number | null, number | null] | null) => {
  const n = num(value);
  if (n === null || !limits) return false;
  return (limits[0] !== null && n < limits[0]) || (limits[1] !== null && n > limits[1]);
};
// The form's own signs in their plain spelling; every other character is drawn by the embedded fonts.
const safe = (t: string) => t.replace(/[Ω≤≥→−]/g, (c) => ({ 'Ω': 'Ohm', '≤': '<=', '≥': '>=', '→': '->', '−': '-' })[c] ?? c);

/** A drawing surface over one document: top-down coordinates, shrinking values, boxes by field path. */
class Canvas {
  page!: PDFPage;
  pageIndex = -1;
  boxes = new Map<string, FocusBox[]>();
  constructor(
    private doc: PDFDocument,
    private fonts: Fonts,
    private size: [number, number],
    private reuseFirst: PDFPage | null,
  ) {}

  add_page() {
    if (this.reuseFirst) {
      this.page = this.reuseFirst;
      this.reuseFirst = null;
    } else this.page = this.doc.addPage(this.size);
    this.pageIndex++;
  }

  private Y = (y: number) => this.size[1] - y;

  async text(x: number, y: number, t: string, o: { size?: number; bold?: boolean; sans?: boolean; color?: ReturnType<typeof rgb>; strike?: boolean; width?: number; align?: 'left' | 'center' } = {}) {
    const font = await this.fonts(o.sans === false ? 'Carlito' : 'Liberation', !!o.bold, false);
    const size = o.size ?? 8;
    const lines = safe(t).split('\n');
    for (const [k, line] of lines.entries()) {
      const w = text_width(font, line, size);
      const lx = o.align === 'center' && o.width ? x + (o.width - w) / 2 : x;
      const ly = y + k * size * 1.2;
      draw_text(this.page, line, { x: lx, y: this.Y(ly), size, font, color: o.color ?? LABEL });
      if (o.strike) this.page.drawLine({ start: { x: lx, y: this.Y(ly - size * 0.3) }, end: { x: lx + w, y: this.Y(ly - size * 0.3) }, thickness: 0.6, color: LABEL });
    }
  }

  label(x: number, y: number, t: string, size = 7) {
    return this.text(x, y, t, { size, sans: false });
  }

  rect(x: number, y: number, w: number, h: number, o: { fill?: ReturnType<typeof rgb>; stroke?: boolean } = {}) {
    this.page.drawRectangle({
      x, y: this.Y(y + h), width: w, height: h, color: o.fill, borderColor: o.stroke === false ? undefined : LABEL, borderWidth: o.stroke === false ? 0 : 0.5,
    });
  }

  line(x1: number, y1: number, x2: number, y2: number, o: { width?: number; color?: ReturnType<typeof rgb>; dash?: number[] } = {}) {
    this.page.drawLine({ start: { x: x1, y: this.Y(y1) }, end: { x: x2, y: this.Y(y2) }, thickness: o.width ?? 0.5, color: o.color ?? LABEL, dashArray: o.dash });
  }

  record(path: string, x: number, y: number, w: number, h: number) {
    const list = this.boxes.get(path) ?? [];
    list.push({ page: this.pageIndex, x: x / this.size[0], y: y / this.size[1], w: w / this.size[0], h: h / this.size[1] });
    this.boxes.set(path, list);
  }

  /** A value in its box: blue (red out of its window), from 9.5 pt down by 0.25 pt (not below 4.2) to fit. */
  async value(path: string | null, x: number, y: number, w: number, h: number, t: string, o: { red?: boolean; bold?: boolean; align?: 'left' | 'center' } = {}) {
    if (path) this.record(path, x, y, w, h);
    const text = safe(t.trim());
    if (!text) return;
    const font = await this.fonts('Liberation', o.bold ?? true, false);
    let size = 9.5;
    const width = (s: number) => Math.max(...text.split('\n').map((l) => text_width(font, l, s)));
    while (size > 4.2 && (width(size) > w - 2.5 || text.split('\n').length * size * 1.15 > h)) size -= 0.25;
    const lines = text.split('\n');
    const top = y + (h - lines.length * size * 1.15) / 2 + size * 0.9;
    for (const [k, line] of lines.entries()) {
      const lw = text_width(font, line, size);
      const lx = o.align === 'left' ? x + 1.5 : x + (w - lw) / 2;
      draw_text(this.page, line, { x: lx, y: this.Y(top + k * size * 1.15), size, font, color: o.red ? RED : VALUE });
    }
  }

  /** A labelled box: the label above-left, the value inside. */
  async field(path: string, label: string, x: number, y: number, w: number, h: number, value: string, o: { red?: boolean } = {}) {
    await this.label(x, y - 2, label, 6.5);
    this.rect(x, y, w, h);
    await this.value(path, x, y, w, h, value, o);
  }

  /** A date in three boxes (day, month, year). */
  async date(path: string, x: number, y: number, iso: string) {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
    const parts = m ? [m[3], m[2], m[1]] : ['', '', ''];
    const widths = [18, 18, 30];
    let cx = x;
    this.record(path, x, y, 70, 14);
    for (const [k, p] of parts.entries()) {
      this.rect(cx, y, widths[k], 14);
      await this.value(null, cx, y, widths[k], 14, p);
      cx += widths[k] + 2;
    }
  }

  async logo(logo: { bytes: Uint8Array; png: boolean } | null, x: number, y: number, w: number, h: number) {
    this.rect(x, y, w, h);
    if (!logo) return;
    try {
      const img = logo.png ? await this.doc.embedPng(logo.bytes) : await this.doc.embedJpg(logo.bytes);
      const k = Math.min((w - 4) / img.width, (h - 4) / img.height);
      this.page.drawImage(img, { x: x + (w - img.width * k) / 2, y: this.Y(y + (h + img.height * k) / 2), width: img.width * k, height: img.height * k });
    } catch {
      // An unreadable logo prints the sheet without logo.
    }
  }
}

const id = (sheet: Sheet, k: string) => sheet.identification[k] ?? '';
const v = (r: Releve, k: string) => r.values[k] ?? '';

async function identification(c: Canvas, sheet: Sheet, x: number, y: number, width: number) {
  const place = place_mention(sheet);
  let cx = x;
  for (const [k, m] of place.mentions.entries()) {
    const t = `${k ? '– ' : ''}${m}`;
    await c.text(cx, y, t, { size: 8, strike: m !== place.chosen });
    cx += t.length * 4.4 + 6;
  }
  await c.text(cx, y, '(2)', { size: 6 });
  await c.value('id:lieuNom', cx + 16, y - 10, width - (cx + 16 - x), 13, place.name, { align: 'left' });
  await c.field('id:affectation', 'Affectation (3) :', x, y + 14, width * 0.6, 14, id(sheet, 'affectation'));
  await c.field('id:codeUp', 'Code UP :', x + width * 0.62, y + 14, width * 0.2, 14, id(sheet, 'codeUp'));
  await c.label(x + width * 0.84, y + 12, 'Classement géographique', 6);
  const code = id(sheet, 'cote').replace(/\s+/g, '').slice(0, 3);
  c.record('id:cote', x + width * 0.84, y + 14, 48, 14);
  for (let k = 0; k < 3; k++) {
    c.rect(x + width * 0.84 + 16 * k, y + 14, 14, 14);
    await c.value(null, x + width * 0.84 + 16 * k, y + 14, 14, 14, code[k] ?? '');
  }
}

async function characteristics(c: Canvas, sheet: Sheet, x: number, y: number, width: number, withFloating: boolean) {
  const f = battery_figures(sheet);
  await c.field('id:redresseur', 'Redresseur', x, y, width * 0.3, 14, id(sheet, 'redresseur'));
  await c.label(x + width * 0.32, y - 2, 'mis en service le', 6.5);
  await c.date('id:redresseurMes', x + width * 0.32, y, id(sheet, 'redresseurMes'));
  const y2 = y + 26;
  await c.field('id:nbElements', 'Nombre d’éléments', x, y2, width * 0.14, 14, id(sheet, 'nbElements') || (f.elements !== null ? String(f.elements) : ''));
  await c.field('id:type', 'Type', x + width * 0.16, y2, width * 0.2, 14, id(sheet, 'type'));
  await c.field('id:capacite', 'Capacité (Ah)', x + width * 0.38, y2, width * 0.12, 14, id(sheet, 'capacite'));
  await c.label(x + width * 0.52, y2 - 2, 'Mise en service le', 6.5);
  await c.date('id:batterieMes', x + width * 0.52, y2, id(sheet, 'batterieMes'));
  await c.label(x + width * 0.68, y2 - 2, 'Mise au rebut (revalorisation)', 6.5);
  await c.date('id:rebut', x + width * 0.68, y2, scrapping_used(sheet) ?? '');
  const y3 = y2 + 26;
  const nominal = nominal_density(sheet);
  if (sheet.typeId !== 'batterie-scpeg-24v')
    await c.field('id:densite', 'Densité nominale constructeur (4)', x, y3, width * 0.2, 14, nominal !== null ? `1,${String(nominal.toFixed(3)).slice(2)}` : '');
  if (withFloating) {
    await c.field('id:floating', 'Tension de floating (V)', x + width * 0.22, y3, width * 0.16, 14, id(sheet, 'floating') || (f.floating !== null ? String(f.floating).replace('.', ',') : ''));
    const w = density_window(sheet);
    if (has_density(sheet) && w) {
      await c.field('id:densite', 'Mini (5)', x + width * 0.4, y3, width * 0.1, 14, String(w[0]).replace('.', ','));
      await c.field('id:densite', 'Maxi (5)', x + width * 0.52, y3, width * 0.1, 14, String(w[1]).replace('.', ','));
    }
  }
  return y3 + 22;
}

/** The logo and the titles, centred between the logo and `end` (the page's right margin, or what stands at the right). */
async function header(c: Canvas, sheet: Sheet, logo: { bytes: Uint8Array; png: boolean } | null, titles: string[], width: number, end = width - 20) {
  await c.logo(logo, 20, 16, sheet.typeId === 'batterie-scp' || sheet.typeId === 'batterie-accu-in0476' ? 120 : 110, 52);
  for (const [k, t] of titles.entries()) await c.text(150, 28 + k * 13, t, { size: k ? 10 : 12, bold: true, width: end - 150, align: 'center' });
}

// ---------------------------------------------------------------- SCP or SCPE PP (landscape)

async function draw_scp(c: Canvas, sheet: Sheet, logo: { bytes: Uint8Array; png: boolean } | null) {
  const [W] = LANDSCAPE;
  const releves = releves_by_date(sheet);
  const dense = has_density(sheet);
  const groups = chunk(releves, 5, 6);
  if (groups.length < 2) groups.push([]);
  for (const [p, group] of groups.entries()) {
    c.add_page();
    let top: number;
    if (p === 0) {
      // The titles end before the "Région de" box beside them.
      await header(c, sheet, logo, ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS AU PLOMB TYPE SCP ou SCPE PP (1)'], W, 608);
      await c.field('id:region', 'Région de :', 620, 30, 200, 14, id(sheet, 'region'));
      await identification(c, sheet, 20, 92, W - 40);
      top = await characteristics(c, sheet, 20, 136, W - 40, false);
    } else {
      await c.text(20, 24, 'MT00476 - IPSF 51710-2 - Sy : 0.018.6750-6', { size: 8 });
      await c.text(20, 40, 'NOTA : numérotation des éléments en partant du pôle + ; 2SCPXXX : éléments 1, 2 … 12 ; 6SCPXXX : monoblocs 1 à 4 ; 12SCPXXX : 1, 2 ; 8SCPXXX : 1.', { size: 7 });
      await c.text(20, 52, 'Nota important : A l’occasion du remplacement de la batterie d’accumulateur, la valeur de capacité est à mettre en conformité avec le schéma d’exécution.', { size: 7 });
      top = 64;
    }
    // Table: date, three general values, U/D and instant labels, 12 elements, agent, observations.
    const cols = [52, 40, 40, 40, 14, 18, ...Array(12).fill(34), 70, 92];
    const heads = ['Date', 'Tension aux bornes de la batterie (V)', 'Tension du secteur (V)', 'Intensité normale dans l’utilisation (A)', '', '', ...Array.from({ length: 12 }, (_, k) => String(k + 1)), 'Nom et visa de l’agent effectuant les mesures', 'Observations'];
    const x0 = 20;
    let cx = x0;
    for (const [k, w] of cols.entries()) {
      c.rect(cx, top, w, 26, { fill: rgb(241 / 255, 243 / 255, 246 / 255) });
      await c.text(cx + 1, top + 7, heads[k], { size: 4.6, sans: false, width: w - 2, align: 'center' });
      cx += w;
    }
    const rowH = 11;
    const subs: [string, string, string][] = [['U', '0’', 'u0'], ['D', '0’', 'd0'], ['U', '15’', 'u15'], ['U', '30’', 'u30'], ['D', '30’', 'd30']];
    for (let slot = 0; slot < (p === 0 ? 5 : 6); slot++) {
      const r = group[slot];
      const y = top + 26 + slot * rowH * 5;
      let x = x0;
      const span = async (w: number, path: string | null, t: string) => {
        c.rect(x, y, w, rowH * 5);
        await c.value(path, x, y, w, rowH * 5, t, { red: false });
        x += w;
      };
      await span(cols[0], r ? `rf:${r.id}:date` : null, r ? fr_date(r.date) : '');
      await span(cols[1], r ? `r:${r.id}:ubat` : null, r ? v(r, 'ubat') : '');
      await span(cols[2], r ? `r:${r.id}:usecteur` : null, r ? v(r, 'usecteur') : '');
      await span(cols[3], r ? `r:${r.id}:iutil` : null, r ? v(r, 'iutil') : '');
      for (const [k, [u, t, key]] of subs.entries()) {
        const yy = y + k * rowH;
        const shade = key.startsWith('d') && !dense;
        c.rect(x, yy, cols[4], rowH);
        await c.text(x + 3, yy + 8, u, { size: 6 });
        c.rect(x + cols[4], yy, cols[5], rowH);
        await c.text(x + cols[4] + 2, yy + 8, t, { size: 6 });
        let ex = x + cols[4] + cols[5];
        for (let e = 0; e < 12; e++) {
          const item = sheet.items[e];
          c.rect(ex, yy, 34, rowH, { fill: shade ? SHADE : undefined });
          if (r && item) {
            const value = r.items[item.id]?.[key] ?? '';
            await c.value(`i:${r.id}:${item.id}:${key}`, ex, yy, 34, rowH, value, { red: out_of(value, battery_limits(sheet, r, key)) });
          }
          ex += 34;
        }
      }
      x = x0 + cols.slice(0, 18).reduce((a, b) => a + b, 0);
      c.rect(x, y, cols[18], rowH * 5);
      if (r) await c.value(`rf:${r.id}:agent`, x, y, cols[18], rowH * 5, r.agent);
      c.rect(x + cols[18], y, cols[19], rowH * 5);
      if (r) await c.value(`rf:${r.id}:observations`, x + cols[18], y, cols[19], rowH * 5, r.observations.split('\n').slice(0, 6).join('\n'), { align: 'left', bold: false });
    }
    const foot = top + 26 + (p === 0 ? 5 : 6) * rowH * 5 + 10;
    if (p === 0) {
      await c.text(20, foot, '1) Pas de mesure de densité effectuée avec cette technologie   2) Rayer la mention inutile.   3) Exemple : alimentation des feux, contrôle, circuit de voie…   4) Valeur inscrite sur le bac', { size: 6 });
      await c.text(20, foot + 10, 'MT00476 - IPSF 51710-2 - Sy : 0.018.6750-6', { size: 6 });
    }
  }
}

// ---------------------------------------------------------------- SCP – SCPE – SCPEG (portrait)

async function draw_scpeg(c: Canvas, sheet: Sheet, logo: { bytes: Uint8Array; png: boolean } | null) {
  const [W] = PORTRAIT;
  const releves = releves_by_date(sheet);
  const tech = technology(sheet);
  const dense = has_density(sheet);
  const groups = chunk(releves, 6);
  if (groups.length < 2) groups.push([]);
  const elements = Math.min(64, Math.max(sheet.items.length, 1));
  for (const [p, group] of groups.entries()) {
    c.add_page();
    let top: number;
    if (p === 0) {
      await header(c, sheet, logo, ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS TYPE'], W);
      const parts: [string, boolean][] = [['SCP (1)', tech !== 'SCP'], [' – SCPE (1) (2)', tech !== 'SCPE' && tech !== 'SCPE PP' && tech !== 'SCPE CF'], [' – SCPEG (1) (2)', tech !== 'SCPEG']];
      let x = 190;
      for (const [t, s] of parts) {
        await c.text(x, 56, t, { size: 10, bold: true, strike: s && tech !== null });
        x += t.length * 6;
      }
      const [from, to] = (() => { const m = /\s+à\s+/.exec(sheet.ligne); return m ? [sheet.ligne.slice(0, m.index), sheet.ligne.slice(m.index + m[0].length)] : [sheet.ligne, '']; })();
      await c.label(20, 80, 'Ligne de :', 7);
      await c.value('h:ligne', 60, 70, 200, 13, from, { align: 'left' });
      await c.label(270, 80, 'à', 7);
      await c.value('h:ligneA', 282, 70, 200, 13, to, { align: 'left' });
      await identification(c, sheet, 20, 102, W - 40);
      top = await characteristics(c, sheet, 20, 146, W - 40, true);
    } else {
      await c.text(20, 24, 'MT00476 – I&P SF 51710-3 – Sy : 0.018.6751-4', { size: 8 });
      await c.text(20, 38, 'NOTA : éléments ou monoblocs numérotés en partant du pôle + (7).', { size: 7 });
      top = 50;
    }
    const rows = Math.max(elements, p === 0 ? 24 : 40);
    const colW = (W - 40 - 24) / 6;
    const headH = 84;
    const rowH = Math.min(9, (841.89 - top - headH - 60) / rows);
    for (let k = 0; k < 6; k++) {
      const r = group[k];
      const x = 44 + k * colW;
      c.rect(x, top, colW, headH);
      await c.label(x + 2, top + 9, 'Date :', 6);
      if (r) await c.value(`rf:${r.id}:date`, x + 26, top + 1, colW - 28, 10, fr_date(r.date));
      const gen: [string, string][] = [['U secteur :', 'usecteur'], ['U batt :', 'ubatt'], ['I util :', 'iutil']];
      for (const [j, [t, key]] of gen.entries()) {
        await c.label(x + 2, top + 21 + j * 11, t, 6);
        if (r) await c.value(`r:${r.id}:${key}`, x + 40, top + 12 + j * 11, colW - 42, 10, v(r, key));
      }
      await c.label(x + 2, top + 54, 'Observation (6)', 6);
      if (r) await c.value(`rf:${r.id}:observations`, x + 2, top + 56, colW - 4, 16, r.observations.split('\n').slice(0, 5).join('\n'), { align: 'left', bold: false });
      await c.label(x + 2, top + 81, 'Nom :', 6);
      if (r) await c.value(`rf:${r.id}:agent`, x + 22, top + 73, colW - 24, 10, r.agent);
      const half = colW / 2;
      await c.text(x + half / 2 - 2, top + headH + 8, 'U', { size: 6 });
      await c.text(x + half + half / 2 - 2, top + headH + 8, 'd', { size: 6 });
      for (let e = 0; e < rows; e++) {
        const y = top + headH + 10 + e * rowH;
        c.rect(x, y, half, rowH);
        c.rect(x + half, y, half, rowH, { fill: dense ? undefined : SHADE });
        const item = sheet.items[e];
        if (r && item) {
          const u = r.items[item.id]?.u ?? '';
          const d = r.items[item.id]?.d ?? '';
          await c.value(`i:${r.id}:${item.id}:u`, x, y, half, rowH, u, { red: out_of(u, battery_limits(sheet, r, 'u')) });
          await c.value(`i:${r.id}:${item.id}:d`, x + half, y, half, rowH, d, { red: out_of(d, battery_limits(sheet, r, 'd')) });
        }
      }
    }
    for (let e = 0; e < rows; e++) await c.text(22, top + headH + 10 + e * rowH + rowH * 0.8, String(e + 1), { size: Math.min(6, rowH * 0.8) });
    if (p === 0) {
      const foot = 841.89 - 48;
      await c.text(20, foot, '(1) : Rayer la mention inutile   (2) : Pas de mesure de densité effectuée avec cette technologie   (3) : Exemples : 48V – 230V ASI   (4) : Valeur inscrite sur le bac', { size: 5.5 });
      await c.text(20, foot + 8, '(5) : Valeurs déterminées par calcul   (6) : Exemples : rajout d’eau distillée, température …   (7) : Numéroter les éléments ou monoblocs en partant du pôle +', { size: 5.5 });
      await c.text(20, foot + 18, 'MT00476 – I&P SF 51710-3 – Sy : 0.018.6751-4', { size: 6 });
    }
  }
}

// ---------------------------------------------------------------- SCPE(G) 24 V (portrait)

/** The mean of a branch's numeric values, two decimals; empty when none is numeric. */
export function branch_mean(sheet: Sheet, r: Releve, key: string): string {
  const values = sheet.items.slice(0, 12).map((it) => num(r.items[it.id]?.[key])).filter((x): x is number => x !== null);
  return values.length ? (values.reduce((a, b) => a + b, 0) / values.length).toFixed(2).replace('.', ',') : '';
}

async function draw_24v(c: Canvas, sheet: Sheet, logo: { bytes: Uint8Array; png: boolean } | null) {
  const [W] = PORTRAIT;
  const releves = releves_by_date(sheet);
  const groups = chunk(releves, 2);
  if (groups.length < 2) groups.push([]);
  for (const [p, group] of groups.entries()) {
    c.add_page();
    let top = 50;
    if (p === 0) {
      await header(c, sheet, logo, ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS TYPE SCPE(G) 24V'], W);
      await identification(c, sheet, 20, 90, W - 40);
      top = await characteristics(c, sheet, 20, 134, W - 40, true);
    } else {
      await c.text(20, 24, 'MT00476 – I&P SF 51710-4 – Sy : 0.018.9751', { size: 8 });
      await c.text(20, 38, 'NOTA : éléments numérotés en partant du pôle + (4).', { size: 7 });
    }
    const blockH = (841.89 - top - 60) / 2;
    for (let k = 0; k < 2; k++) {
      const r = group[k];
      const y = top + k * blockH;
      c.rect(20, y, W - 40, blockH - 8);
      await c.label(24, y + 10, 'Date :', 7);
      if (r) await c.value(`rf:${r.id}:date`, 50, y + 2, 80, 11, fr_date(r.date));
      await c.label(140, y + 10, 'Nom de l’agent :', 7);
      if (r) await c.value(`rf:${r.id}:agent`, 200, y + 2, 140, 11, r.agent);
      for (const [j, [t, key]] of [['U secteur :', 'usecteur'], ['U batt :', 'ubatt'], ['I util :', 'iutil']].entries()) {
        await c.label(350 + j * 75, y + 10, t, 7);
        if (r) await c.value(`r:${r.id}:${key}`, 390 + j * 75, y + 2, 32, 11, v(r, key));
      }
      const colW = (W - 40 - 30) / 5;
      const rowH = Math.min(14, (blockH - 80) / 14);
      for (let b = 1; b <= 5; b++) {
        const x = 50 + (b - 1) * colW;
        await c.label(x + 2, y + 26, 'Observation (3)', 6);
        const obs = r ? (v(r, `obs${b}`) || (b === 1 ? r.observations : '')) : '';
        c.rect(x, y + 28, colW, 18);
        if (r) await c.value(b === 1 && !v(r, 'obs1') ? `rf:${r.id}:observations` : `r:${r.id}:obs${b}`, x, y + 28, colW, 18, obs, { align: 'left', bold: false });
        c.rect(x, y + 48, colW, 10, { fill: rgb(241 / 255, 243 / 255, 246 / 255) });
        await c.text(x, y + 56, `Branche ${b}`, { size: 6.5, bold: true, width: colW, align: 'center' });
        await c.text(x, y + 66, 'U', { size: 6, width: colW, align: 'center' });
        for (let e = 0; e < 12; e++) {
          const yy = y + 68 + e * rowH;
          c.rect(x, yy, colW, rowH);
          const item = sheet.items[e];
          if (r && item) {
            const value = r.items[item.id]?.[`b${b}`] ?? '';
            await c.value(`i:${r.id}:${item.id}:b${b}`, x, yy, colW, rowH, value, { red: out_of(value, battery_limits(sheet, r, `b${b}`)) });
          }
        }
        const yy = y + 68 + 12 * rowH;
        c.rect(x, yy, colW, rowH, { fill: rgb(241 / 255, 243 / 255, 246 / 255) });
        if (r) await c.value(null, x, yy, colW, rowH, branch_mean(sheet, r, `b${b}`));
      }
      for (let e = 0; e < 12; e++) await c.text(26, y + 68 + e * rowH + rowH * 0.75, String(e + 1), { size: 6 });
      await c.text(24, y + 68 + 12 * rowH + rowH * 0.75, 'Moyenne', { size: 5.5, bold: true });
    }
    if (p === 0) {
      const foot = 841.89 - 40;
      await c.text(20, foot, '(1) : Rayer la mention inutile   (2) : Exemples : ALIZET avec MCA, ALIZET sans MCA, …   (3) : Exemples : température …   (4) : éléments numérotés en partant du pôle +', { size: 5.5 });
      await c.text(20, foot + 10, 'MT00476 – I&P SF 51710-4 – Sy : 0.018.9751', { size: 6 });
    }
  }
}

// ---------------------------------------------------------------- discharge graphs (portrait)

/** The voltage axis: 8 levels from 21 V by 1 V, widened when a voltage lies below 20,5 or above 28,5 V. */
export function voltage_axis(values: number[]): { start: number; step: number } {
  if (!values.length || values.every((u) => u >= 20.5 && u <= 28.5)) return { start: 21, step: 1 };
  const min = Math.min(...values);
  const max = Math.max(...values);
  const step = Math.max(1, Math.ceil((max - min + 1) / 7));
  return { start: Math.floor(min - step / 2), step };
}

/** The time axis: max(8, ceil(duration)) hours in 8 divisions. */
export function time_axis(duration: number): { hours: number; step: number } {
  const hours = Math.max(8, Math.ceil(duration));
  return { hours, step: hours <= 8 ? 1 : Math.ceil(hours / 8) };
}

async function draw_decharges(c: Canvas, sheet: Sheet, logo: { bytes: Uint8Array; png: boolean } | null) {
  const [W] = PORTRAIT;
  const releves = releves_by_date(sheet);
  for (const r of releves.length ? releves : [null]) {
    c.add_page();
    await header(c, sheet, logo, ['FICHE DE MAINTENANCE', 'GRAPHIQUES DE DÉCHARGES'], W);
    if (r) await c.value(`rf:${r.id}:date`, 150, 62, W - 170, 12, `Essai du ${fr_date(r.date)} · ${r.nature} · ${r.agent}`, { bold: false });
    const s = r ? discharge_series(sheet, r) : discharge_series(sheet, { id: '', date: '', nature: '', agent: '', observations: '', values: {}, items: {} });
    const axis = time_axis(s.duration);
    const steps = Math.ceil(axis.hours / axis.step);
    // Chart 1: the battery voltage.
    const x0 = 70;
    const w = W - 110;
    await c.text(20, 100, 'GRAPHIQUE DE LA TENSION BATTERIE EN DÉCHARGE', { size: 9, bold: true });
    const top1 = 112;
    const h = 240;
    c.rect(x0, top1, w, h);
    const volts = s.points.map((p) => p.ubat).filter((u): u is number => u !== null);
    const vAxis = voltage_axis(volts);
    for (let k = 0; k <= 7; k++) {
      const y = top1 + h - (k / 7) * h;
      c.line(x0, y, x0 + w, y, { width: 0.2 });
      await c.text(x0 - 30, y + 3, `${vAxis.start + k * vAxis.step} V`, { size: 6 });
    }
    for (let k = 0; k <= 32; k++) c.line(x0 + (k / 32) * w, top1 + h, x0 + (k / 32) * w, top1 + h + (k % 4 ? 2 : 4), { width: 0.3 });
    for (let k = 0; k <= 8; k++) await c.text(x0 + (k / 8) * w - 5, top1 + h + 12, `${Math.min(k * axis.step, axis.hours * 10)}h`, { size: 6 });
    const span = steps * axis.step;
    const px = (hours: number) => x0 + (hours / span) * w;
    const py = (u: number) => top1 + h - ((u - vAxis.start) / (7 * vAxis.step)) * h;
    let prev: [number, number] | null = null;
    for (const p of s.points) {
      if (p.ubat === null) continue;
      const pt: [number, number] = [px(p.hours), py(p.ubat)];
      if (prev) c.line(prev[0], prev[1], pt[0], pt[1], { width: 1, color: VALUE });
      c.page.drawCircle({ x: pt[0], y: 841.89 - pt[1], size: 1.6, color: VALUE });
      prev = pt;
    }
    if (r) c.record(`r:${r.id}:curve`, x0, top1, w, h);
    // Chart 2: the cumulated ampere-hours.
    const top2 = top1 + h + 50;
    await c.text(20, top2 - 12, 'GRAPHIQUE DU TAUX DE DÉCHARGE BATTERIE EN AMPÈRES HEURES CUMULÉS', { size: 9, bold: true });
    await c.field('id:capacite', 'Capacité « C » totale de la batterie :', W - 200, top2 - 30, 90, 14, sheet.identification.capacite ?? '');
    c.rect(x0, top2, w, h);
    const ahs = s.points.map((p) => p.ah).filter((a): a is number => a !== null);
    const largest = ahs.length ? Math.max(...ahs) : 0;
    const topAh = s.capacity ? Math.max(s.capacity / 2, largest) : largest * 1.1 || 1;
    const byC = !!s.capacity && topAh === s.capacity / 2;
    const marks = byC ? [['C/2', 2], ['C/4', 4], ['C/8', 8], ['C/16', 16]] as const : ([] as const);
    for (const [label, d] of marks) {
      const y = top2 + h - ((s.capacity! / d) / topAh) * h;
      c.line(x0, y, x0 + w, y, { width: 0.2 });
      await c.text(x0 - 44, y + 3, `${label} ${String(Math.round((s.capacity! / d) * 10) / 10).replace('.', ',')}`, { size: 5.5 });
    }
    if (!byC) for (let k = 0; k <= 4; k++) await c.text(x0 - 30, top2 + h - (k / 4) * h + 3, String(Math.round((topAh * k) / 4)), { size: 6 });
    const pa = (a: number) => top2 + h - (a / topAh) * h;
    let prevA: [number, number] | null = s.points.length && s.points[0].hours > 0 ? [px(0), pa(0)] : null;
    for (const p of s.points) {
      if (p.ah === null) continue;
      const pt: [number, number] = [px(p.hours), pa(p.ah)];
      if (prevA) c.line(prevA[0], prevA[1], pt[0], pt[1], { width: 1, color: VALUE });
      if (Math.abs(p.hours - Math.round(p.hours)) < 1e-9) {
        c.line(pt[0], pt[1], pt[0], top2 + h, { dash: [2, 2], width: 0.3 });
        c.line(x0, pt[1], pt[0], pt[1], { dash: [2, 2], width: 0.3 });
        await c.text(pt[0] + 2, pt[1] - 3, String(p.ah).replace('.', ','), { size: 6, color: VALUE });
      }
      prevA = pt;
    }
    const foot = top2 + h + 24;
    await c.text(20, foot, `Intensité variable pendant la décharge de ${s.minCurrent ?? '……'} A à ${s.maxCurrent ?? '……'} A`.replace(/\./g, ','), { size: 8 });
    await c.text(20, foot + 12, '(1) : Rayer la mention inutile', { size: 6 });
    if (s.stop) await c.text(20, foot + 24, `Arrêt de l’essai : un élément à ${String(s.stop.umin).replace('.', ',')} V (< ${String(STOP_VOLTAGE).replace('.', ',')} V) à ${hours_text(s.stop.hours)}`, { size: 8, color: RED });
  }
}

const DRAWERS: Record<string, (c: Canvas, s: Sheet, logo: { bytes: Uint8Array; png: boolean } | null) => Promise<void>> = {
  'batterie-scp': draw_scp,
  'batterie-accu-in0476': draw_scp,
  'batterie-scp-scpe-scpeg': draw_scpeg,
  'batterie-scpeg-24v': draw_24v,
  decharges: draw_decharges,
};

/** Draws a battery sheet into the document (its first page added here unless one is handed over). */
export async function drawMt476(doc: PDFDocument, fonts: Fonts, sheet: Sheet, logo: { bytes: Uint8Array; png: boolean } | null, first: PDFPage | null = null) {
  const c = new Canvas(doc, fonts, mt476PageSize(sheet.typeId), first);
  await DRAWERS[sheet.typeId](c, sheet, logo);
  return c.boxes;
}

/** Where a field path prints on a battery form: drawn into a scratch document while the boxes are recorded. */
export async function mt476Focus(sheet: Sheet, path: string, fonts: (doc: PDFDocument) => Promise<Fonts>): Promise<FocusBox[]> {
  const doc = await PDFDocument.create();
  const boxes = await drawMt476(doc, await fonts(doc), sheet, null);
  const found = boxes.get(path);
  if (found) return found;
  // A density path shows every density box; a discharge measure without a box, the relevé's whole curve.
  const parts = path.split(':');
  if (parts[0] === 'i' && ['d', 'd0', 'd30'].includes(parts[3])) return [...boxes.entries()].filter(([k]) => /:(d|d0|d30)$/.test(k)).flatMap(([, b]) => b);
  if (sheet.typeId === 'decharges' && (parts[0] === 'i' || parts[0] === 'r')) return boxes.get(`r:${parts[1]}:curve`) ?? [];
  return [];
}
