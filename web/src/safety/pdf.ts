// The safety documents as PDF: the briefing (in French, English or Arabic, the Arabic one laid out right to
// left with Noto Sans Arabic), the sheet of the ten life-saving rules with one pictogram per rule (drawn
// here from vector paths), the "Installation en service" notice and the insulation follow-up sheet. Layouts
// of our own from the documents' texts.
import { rgb, type PDFPage } from 'pdf-lib';
import type { SafetyDoc } from '../api/safety';
import { A3_LANDSCAPE, A4, A4_LANDSCAPE, MM, TextDoc, picture_of } from '../pdf/text_doc';
import { page_fonts, type FontSource } from '../pdf/script_fonts';
import { BRIEFING_ITEMS, SECTIONS, french_date } from './texts';
import { RTL_LANGS, words_of } from './translations';
import { PICTOGRAMS, PICTO_RGB, type PictoPart } from './pictograms';

const str = (doc: SafetyDoc, k: string) => String(doc[k] ?? '');
type Item = { on: boolean; value: string };

/** A point of the briefing is addressed when it is ticked or something is written beside it. */
export const addressed = (v: Item | undefined) => !!v && (v.on || String(v.value ?? '').trim() !== '');

async function doc_for(title: string, size: [number, number], lang: string, fonts: FontSource): Promise<TextDoc> {
  const w = words_of(lang);
  // French puts a blank before the colon, English and Arabic none.
  const d = await TextDoc.create(title, size, { rtl: RTL_LANGS.has(lang), fonts, colon: lang === 'fr' ? ' : ' : ': ' });
  d.setFooter(w.footer, w.page);
  d.page();
  return d;
}

export async function briefing_pdf(doc: SafetyDoc, logo: string | null, fonts: FontSource = page_fonts): Promise<Uint8Array> {
  return (await briefing_doc(doc, logo, fonts)).bytes();
}

async function briefing_doc(doc: SafetyDoc, logo: string | null, fonts: FontSource): Promise<TextDoc> {
  const lang = str(doc, 'lang') || 'fr';
  const w = words_of(lang);
  const d = await doc_for(w.title, A4, lang, fonts);
  const pic = picture_of(logo);
  if (pic) await d.image(pic.bytes, pic.png, 40, 16);
  d.title(w.title, 16);
  d.field(w.header.realisePar, str(doc, 'realisePar'));
  d.field(w.header.role, str(doc, 'role'));
  d.field(w.header.dateHeure, `${french_date(str(doc, 'date'))}${w.header.at}${str(doc, 'heure')}`);
  d.field(w.header.chantier, str(doc, 'chantier'));
  d.field(w.header.numeroProjet, str(doc, 'numeroProjet'));
  const participants = (doc.participants as { nom: string; entite: string }[] | undefined) ?? [];
  d.field(w.header.participants, String(participants.length));
  const items = (doc.items as Record<string, Item> | undefined) ?? {};
  const asp = !!doc.asp;
  for (const [section] of SECTIONS) {
    d.space(2);
    d.text(w.sections[section], { bold: true, size: 11 });
    d.rule();
    if (section === 'asp' && !asp) {
      d.text(w.noAnnouncement);
      continue;
    }
    for (const it of BRIEFING_ITEMS.filter((x) => x.section === section)) {
      const v = items[it.key] ?? { on: false, value: '' };
      const label = w.items[it.key];
      if (it.key === 'ruleAnnonce' || it.key === 'ruleOrdre') {
        d.text(`• ${label}`);
        continue;
      }
      if (it.key === 'typeChantier') {
        const type = str(doc, 'typeChantier') || v.value;
        d.field(label, w.typesChantier[type] ?? type);
        continue;
      }
      if (it.key === 'regles') {
        const list = (doc.regles as number[] | undefined) ?? [];
        d.field(label, v.on ? `${w.yes} · ${w.ruleNumbers} ${list.join(', ')}` : '');
        continue;
      }
      // A point filled in was addressed, ticked or not.
      d.field(`${addressed(v) ? '[x]' : '[ ]'} ${label}`, v.value);
    }
  }
  d.space(3);
  d.text(w.signatures.title, { bold: true, size: 11 });
  const depart = asp ? w.signatures.departureAsp : w.signatures.departure;
  const header = [w.signatures.name, w.signatures.entity, w.signatures.arrival, depart];
  const rows = participants.map((p) => [p.nom, p.entite, '', '']);
  // Right to left, the columns read from the right: the first one is drawn last.
  if (d.rtl) d.table([46, 46, 40, 50], [...header].reverse(), rows.map((r) => [...r].reverse()), 8);
  else d.table([50, 40, 46, 46], header, rows, 8);
  d.text(w.signatures.attestation, { size: 8 });
  return d;
}

const PICTO = 15; // millimetres

/** Draws a pictogram in a box of PICTO millimetres whose top left corner is (x, y) millimetres from the page's top left. */
export function draw_pictogram(page: PDFPage, pageHeight: number, parts: PictoPart[], x: number, y: number) {
  const scale = (PICTO * MM) / 100;
  const X = x * MM;
  const Y = (pageHeight - y) * MM;
  page.drawRectangle({ x: X, y: Y - PICTO * MM, width: PICTO * MM, height: PICTO * MM, color: rgb(0.95, 0.97, 0.98), borderColor: rgb(...PICTO_RGB.ink), borderWidth: 0.8 });
  for (const part of parts) {
    const fill = part.fill ? rgb(...PICTO_RGB[part.fill]) : undefined;
    const stroke = part.stroke ? rgb(...PICTO_RGB[part.stroke]) : undefined;
    const width = (part.width ?? 0) * scale;
    if ('circle' in part) {
      const [cx, cy, r] = part.circle;
      page.drawCircle({ x: X + cx * scale, y: Y - cy * scale, size: r * scale, color: fill, borderColor: stroke, borderWidth: stroke ? width : 0, borderDashArray: part.dashed ? [2, 1.5] : undefined });
    } else {
      page.drawSvgPath(part.path, { x: X, y: Y, scale, color: fill, borderColor: stroke, borderWidth: stroke ? width : 0, borderLineCap: 1 });
    }
  }
}

/** The briefing as saved: its own pages, then, when it asks to join it, the sheet of the rules on a page of the
 * same document, so that its pages are numbered together ("Page 2/2"). */
export async function briefing_bytes(doc: SafetyDoc, logo: string | null, fonts: FontSource = page_fonts): Promise<Uint8Array> {
  const d = await briefing_doc(doc, logo, fonts);
  if (doc.joindreRegles) {
    d.page();
    draw_rules(d, String(doc.lang ?? 'fr'), String(doc.date ?? ''), (doc.regles as number[] | undefined) ?? []);
  }
  return d.bytes();
}

export async function rules_pdf(lang: string, date: string, ticked: number[], fonts: FontSource = page_fonts): Promise<Uint8Array> {
  const w = words_of(lang).rules;
  const d = await doc_for(`${w.title[0]} ${w.title[1]}`, A4, lang, fonts);
  draw_rules(d, lang, date, ticked);
  return d.bytes();
}

/** The sheet of the ten rules on the document's current page, which it fills. */
function draw_rules(d: TextDoc, lang: string, date: string, ticked: number[]) {
  const w = words_of(lang).rules;
  d.text(w.title[0], { bold: true, size: 20, align: 'center' });
  d.text(w.title[1], { bold: true, size: 20, align: 'center' });
  d.text(w.subtitle, { size: 11, align: 'center' });
  d.text(w.priority, { size: 11, align: 'center' });
  d.space(4);
  const page = d.current_page;
  const rtl = d.rtl;
  // Left to right: pictogram, then the key and the rule, the mark on the right; right to left, mirrored.
  const pictoX = rtl ? 210 - 14 - PICTO : 14;
  const textX = rtl ? 210 - 14 - PICTO - 4 : 14 + PICTO + 4;
  const markX = rtl ? 14 : 196;
  let y = 66;
  PICTOGRAMS.forEach(([, parts], i) => {
    const n = i + 1;
    draw_pictogram(page, 297, parts, pictoX, y);
    d.draw(`${n}. ${w.keys[i]}`, textX, y, { size: 11, bold: true, align: rtl ? 'right' : 'left' });
    const lines = d.wrap(w.texts[i], 9, 130);
    lines.forEach((l, k) => d.draw(l, textX, y + 5 + k * 4, { size: 9, align: rtl ? 'right' : 'left' }));
    if (ticked.includes(n)) d.draw(date ? `${w.discussedOn} ${french_date(date)}` : w.discussed, markX, y, { size: 8, bold: true, align: rtl ? 'left' : 'right', color: [0.1, 0.45, 0.2] });
    y += 21;
  });
  d.draw(w.apply, 105, y + 2, { size: 16, bold: true, align: 'center' });
}

export async function ies_pdf(doc: SafetyDoc, logo: string | null, fonts: FontSource = page_fonts): Promise<Uint8Array> {
  const d = await doc_for('INSTALLATION EN SERVICE', A4_LANDSCAPE, 'fr', fonts);
  const pic = picture_of(logo);
  if (pic) await d.image(pic.bytes, pic.png, 50, 20);
  const dots = (v: string) => v.trim() || '…………………………………………';
  d.text('INSTALLATION EN SERVICE', { bold: true, size: 28, align: 'center' });
  d.space(3);
  d.text(dots(str(doc, 'installation')), { size: 18, align: 'center' });
  d.space(4);
  d.text('NE PAS INTERVENIR SANS L’AUTORISATION DE :', { bold: true, size: 16, align: 'center' });
  d.space(2);
  const contacts = (doc.contacts as { nom: string; fonction: string; telephone: string }[] | undefined) ?? [];
  d.table([90, 90, 89], ['Nom', 'Fonction', 'Téléphone'], contacts.map((c) => [dots(c.nom), dots(c.fonction), dots(c.telephone)]), 12);
  d.text(`Date : ${str(doc, 'date') ? french_date(str(doc, 'date')) : dots('')}`, { size: 11 });
  d.space(3);
  d.text(dots(str(doc, 'mention')), { bold: true, size: 14, align: 'center' });
  return d.bytes();
}

export async function isolement_pdf(doc: SafetyDoc, fonts: FontSource = page_fonts): Promise<Uint8Array> {
  const a3 = str(doc, 'format') === 'A3';
  const d = await doc_for('Feuille de suivi de l’isolement', a3 ? A3_LANDSCAPE : A4_LANDSCAPE, 'fr', fonts);
  d.title(`FEUILLE DE SUIVI DE L’ISOLEMENT${str(doc, 'poste') ? ` · ${str(doc, 'poste')}` : ''}`, 14);
  const batteries = (doc.batteries as { lieu: string; moyenne: string }[] | undefined) ?? [];
  const w = (a3 ? 392 : 269) / 4;
  d.table([w, w, w, w], ['Batterie / lieu de mesure', 'Moyenne des 5 derniers relevés', 'Relevé avant travaux', 'Relevé après travaux'],
    batteries.map((b) => [b.lieu, b.moyenne?.trim() ? b.moyenne : '———— (barrée)', '', '']), 9);
  const indices = (doc.indices as { label: string }[] | undefined) ?? [];
  if (indices.length) d.table([w * 2, w, w], ['Indice / phase', 'Pose', 'Dépose'], indices.map((i) => [i.label, '', '']), 9);
  const alerts = (doc.alertes as { nom: string; telephone: string }[] | undefined) ?? [];
  d.text('Personnes à prévenir en cas de défaut d’isolement', { bold: true });
  d.table([w * 2, w * 2], ['Nom', 'Téléphone'], alerts.map((a) => [a.nom, a.telephone]), 9);
  return d.bytes();
}
