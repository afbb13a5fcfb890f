// The cable dossier: cover (A3 landscape), insulation sheet (A3 landscape, matrix sized to the cable) and
// life sheet (A4 landscape, segments and junctions, then the checks and interventions in one list by date),
// in one file. Layout of our own.
import { PDFDocument } from 'pdf-lib';
import type { Cable } from '../api/cables';
import { A3_LANDSCAPE, A4_LANDSCAPE, TextDoc, picture_of } from '../pdf/text_doc';
import {
  CHECK_LABELS, LIFE_ROWS_PER_PAGE, STATE_LABELS, cell_label, format_pk, life_rows, line_text, matrix_keys, matrix_units, metres, minimum_insulation,
  route_pages,
} from './rules';
import { isolated } from '../ui/format';
import { new_pdf } from '../pdf/product';

export const DOCUMENTS = ['Page de garde', 'Fiche d’isolement', 'Fiche de vie'] as const;
export type CableDocument = (typeof DOCUMENTS)[number];

export interface CablePdfInput {
  cable: Cable;
  project: { name: string; number: string; line?: string };
  /** The project's cable settings: the line, the station and the establishment the forms are headed with. */
  settings?: { lineFrom?: string; lineTo?: string; station?: string; establishment?: string } | null;
  logo?: string | null;
  signatureOf?: (agent: string) => string | null;
}

const FOOTER = 'Fiche de vie câble 0.018.6760 et isolement des câbles IG.SF 51119-2.';

/** The heading every form of the dossier carries: the line, the station and the establishment. */
function heading(d: TextDoc, i: CablePdfInput, size?: number) {
  const o = size ? { size } : {};
  d.text(line_text(i.settings?.lineFrom, i.settings?.lineTo, i.project.line) || 'Ligne de …………………… à ……………………', o);
  d.field('Gare', i.settings?.station ?? '', o);
  d.field('Établissement', i.settings?.establishment ?? '', o);
}

async function cover(i: CablePdfInput): Promise<Uint8Array> {
  const c = i.cable;
  const d = await TextDoc.create(`Dossier de vie - ${c.name}`, A3_LANDSCAPE);
  d.setFooter(FOOTER);
  d.page();
  const logo = picture_of(i.logo);
  if (logo) await d.image(logo.bytes, logo.png, 60, 24);
  d.title('DOSSIER DE VIE DU CÂBLE', 22);
  d.text(c.name, { size: 18, bold: true });
  d.space(4);
  d.field('Chantier', `${isolated(i.project.name)} (${isolated(i.project.number)})`, { size: 12 });
  heading(d, i, 12);
  d.field('Poste', c.poste, { size: 12 });
  d.field('Centre', c.centre, { size: 12 });
  d.field('N° de fiche', c.sheetNumber, { size: 12 });
  d.field('Type', c.cableType ? `${isolated(c.cableType.name)} (${isolated(c.cableType.symbol)})` : '', { size: 12 });
  d.field('Longueur', c.lengthM ? metres(c.lengthM) : '', { size: 12 });
  d.field('État', STATE_LABELS[c.state] ?? c.state, { size: 12 });
  return d.bytes();
}

async function insulation(i: CablePdfInput): Promise<Uint8Array> {
  const c = i.cable;
  const d = await TextDoc.create(`Fiche d’isolement - ${c.name}`, A3_LANDSCAPE);
  d.setFooter(FOOTER);
  d.page();
  d.title(`FICHE D’ISOLEMENT · ${c.name}`, 16);
  heading(d, i);
  const min = minimum_insulation(c.state, c.lengthM);
  d.text(`Isolement minimal admissible : ${min === null ? 'longueur à renseigner' : `${min.toFixed(1).replace('.', ',')} MΩ`}`);
  const units = matrix_units(c.cableType);
  const keys = matrix_keys(units);
  for (const check of c.checks) {
    d.space(3);
    d.text(`${CHECK_LABELS[check.kind] ?? check.kind} du ${isolated(check.date)} · ${isolated(check.agent)} · ${isolated(check.entity)}`, { bold: true });
    const cells = [...keys.pairs, ...keys.earth];
    const cols = 12;
    const rows: string[][] = [];
    for (let k = 0; k < cells.length; k += cols) {
      rows.push(cells.slice(k, k + cols).map((key) => `${cell_label(key)} : ${check.matrix?.[key] ?? ''}`));
    }
    const width = (420 - 28) / cols;
    if (rows.length) d.table(Array(cols).fill(width), Array(cols).fill(''), rows, 7);
    const sig = i.signatureOf?.(check.agent);
    const pic = picture_of(sig);
    if (pic) await d.image(pic.bytes, pic.png, 40, 16, `Visa ${check.agent}`);
  }
  if (c.checks.length === 0) d.text('Aucune vérification enregistrée.');
  return d.bytes();
}

async function life(i: CablePdfInput): Promise<Uint8Array> {
  const c = i.cable;
  const d = await TextDoc.create(`Fiche de vie - ${c.name}`, A4_LANDSCAPE);
  d.setFooter(FOOTER);
  // The route: the initial laying and the entries added since in blocks of their own, 10 and 6 rows a page.
  const pages = route_pages(c);
  pages.forEach((p, k) => {
    d.page();
    d.title(k === 0 ? `FICHE DE VIE · ${c.name}` : `FICHE DE VIE (SUITE ${k + 1}/${pages.length}) · ${c.name}`, 14);
    heading(d, i);
    d.field('Origine', `${isolated(c.origin.centre)} · ${isolated(c.origin.connection || 'raccordement ?')}`);
    d.field('Destination', `${isolated(c.destination.centre)} · ${isolated(c.destination.connection || 'raccordement ?')}`);
    d.field('PK', format_pk(c.pkKm));
    d.field('Voie', c.track);
    d.space(2);
    const sections = (rows: typeof p.segments.initial) =>
      rows.map(({ n, row: s }) => [`T${n}`, s.lot, s.manufacturer, s.lengthM === null ? '' : String(s.lengthM).replace('.', ','), s.connection]);
    const boxes = (rows: typeof p.junctions.initial) =>
      rows.map(({ n, row: j }) => [`BJ ${n}`, format_pk(j.pkKm), j.manufacturer, j.lot, j.fitter, j.entity, j.date]);
    d.text('Tronçons de la pose initiale', { bold: true });
    d.table([20, 40, 60, 40, 109], ['Tronçon', 'Lot', 'Fabricant', 'Longueur (m)', 'Raccordement'], sections(p.segments.initial));
    d.text('Tronçons ajoutés après la pose', { bold: true });
    d.table([20, 40, 60, 40, 109], ['Tronçon', 'Lot', 'Fabricant', 'Longueur (m)', 'Raccordement'], sections(p.segments.added));
    d.text('Boîtes de jonction de la pose initiale', { bold: true });
    d.table([24, 36, 40, 36, 46, 46, 41], ['BJ', 'PK', 'Fabricant', 'Lot', 'Monteur', 'Entité', 'Date'], boxes(p.junctions.initial));
    d.text('Boîtes de jonction ajoutées après la pose', { bold: true });
    d.table([24, 36, 40, 36, 46, 46, 41], ['BJ', 'PK', 'Fabricant', 'Lot', 'Monteur', 'Entité', 'Date'], boxes(p.junctions.added));
  });
  // The checks and the interventions share one list, by date, 17 rows a page.
  const rows = life_rows(c, i.signatureOf);
  const pictures = new Map<string, Awaited<ReturnType<TextDoc['embed']>>>();
  for (const r of rows) {
    const pic = r.signature ? picture_of(r.signature) : null;
    if (r.signature && pic && !pictures.has(r.signature)) pictures.set(r.signature, await d.embed(pic.bytes, pic.png));
  }
  const widths = [22, 92, 24, 24, 38, 38, 31];
  const header = ['Date', 'Vérification / intervention', 'Isolement fils (MΩ)', 'Isolement terre (MΩ)', 'Agent', 'Entité', 'Signature'];
  for (let start = 0; start === 0 || start < rows.length; start += LIFE_ROWS_PER_PAGE) {
    d.page();
    d.text('Vérifications et interventions', { bold: true });
    const page = rows.slice(start, start + LIFE_ROWS_PER_PAGE);
    const images = page.map((r) => (r.signature ? pictures.get(r.signature) ?? null : null));
    // Without a recorded signature, the agent's name stands in the signature column.
    d.table(widths, header, page.map((r, k) => [r.date, r.label, r.wires, r.earth, r.agent, r.entity, images[k] ? '' : r.agent]), 7,
      images.map((image) => [null, null, null, null, null, null, image]));
  }
  return d.bytes();
}

/** The chosen documents of one cable, in their order, as one PDF. */
export async function cable_pdf(i: CablePdfInput, documents: CableDocument[]): Promise<Uint8Array> {
  const out = await new_pdf();
  for (const doc of DOCUMENTS) {
    if (!documents.includes(doc)) continue;
    const bytes = doc === 'Page de garde' ? await cover(i) : doc === 'Fiche d’isolement' ? await insulation(i) : await life(i);
    const part = await PDFDocument.load(bytes);
    for (const p of await out.copyPages(part, part.getPageIndices())) out.addPage(p);
  }
  return out.save({ useObjectStreams: true });
}
