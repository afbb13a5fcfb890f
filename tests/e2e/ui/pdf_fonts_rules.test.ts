// Every kind of PDF the page writes prints a name as it was typed: Czech, Polish, Hungarian, German and French
// letters, a typographic apostrophe and an Arabic name are read back by pdftotext, and pdffonts finds only
// embedded fonts (no standard Helvetica or Times, which hold Latin-1 alone and print a "Č" as "?").
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument } from 'pdf-lib';
import { BRIEFING_ITEMS, new_doc } from '../../../web/src/safety/texts';
import { briefing_bytes, ies_pdf, isolement_pdf, rules_pdf } from '../../../web/src/safety/pdf';
import type { SafetyDoc } from '../../../web/src/api/safety';
import { curve_pdf, dossier_pdf, new_test } from '../../../web/src/battery/doc';
import { cable_pdf, DOCUMENTS } from '../../../web/src/cables/pdf';
import { new_cable } from '../../../web/src/cables/rules';
import { pdf_bytes } from '../../../web/src/cahier_vt/outputs';
import { PDF_CHARACTER_MESSAGE, plan_pdf } from '../../../web/src/geo/export';
import { pdf_of_sheets } from '../../../web/src/maintenance/pdf';
import type { Sheet } from '../../../web/src/maintenance/model';
import { week_pdf } from '../../../web/src/planning/week_pdf';
import { date_minutes } from '../../../web/src/planning/dates';
import { new_sheet } from '../../../web/src/work_sheets/rules';
import { work_sheet_pdf } from '../../../web/src/work_sheets/pdf';
import { cover_pdf, sheet_pdf } from '../../../web/src/fa/pdf';
import type { FaSheet } from '../../../web/src/api/fiches_anomalie';
import { embed_font, missing_character, printable_text, script_pieces } from '../../../web/src/pdf/script_fonts';

const PUBLIC = join(__dirname, '../../../web/public');
const fonts = async (file: string) => new Uint8Array(readFileSync(join(PUBLIC, 'fonts', file)));

/** What a user can type for a name. */
const LATIN = ['Dvořák Čapek', 'Łukasz Wróbel', 'Erdős Ődön', 'Straße', 'Œuvre du cœur', 'l’Hôte d’Artagnan'];
const ARABIC_NAME = 'محمد العربي';
const NAMES = [...LATIN, ARABIC_NAME].join(' · ');

const letters = (s: string) => s.replace(/[^\p{L}\p{N}]/gu, '');
/** Arabic letters without lam and the alefs, which a lam–alef ligature gives back in either order. */
const arabic_letters = (s: string) => letters(s).replace(/[اأإآىل]/g, '');

const briefing = (lang: string): SafetyDoc => {
  const items: Record<string, { on: boolean; value: string }> = {};
  for (const it of BRIEFING_ITEMS) items[it.key] = { on: true, value: it.key === 'zoneDangereuse' ? NAMES : '' };
  return {
    kind: 'briefing', date: '2026-03-02', heure: '07:30', realisePar: NAMES, role: 'ASP', chantier: 'Poste 77', numeroProjet: 'VEM-77',
    items, asp: true, typeChantier: 'Fixe', regles: [2, 6], joindreRegles: true, lang, logoHash: null,
    participants: [{ id: 'p1', nom: NAMES, entite: 'SNCF Réseau' }],
  };
};

const fa: FaSheet = {
  number: 3, status: 'envoyee', origin: 'VT', orderNumber: '', poste: 'PRS 12', centre: '', installation: '', installationName: NAMES,
  referenceDocs: '', indice: '', subject: `Câble coupé · ${NAMES}`, description: '', proposals: '', blocking: false, reprise: false, reserve: null,
  createdBy: '', createdAt: '', sent: { name: NAMES, function: 'Responsable VT', date: '2026-03-02' }, cancelReason: '',
};

function recording() {
  const points: [number, number, number, number][] = Array.from({ length: 11 }, (_, k) => [k * 60, 26 - k * 0.01, 20, (k * 20) / 60]);
  return {
    id: 'r1', fichier: 'banc.txt', banc: 'BT', version: '1', gammeV: 30, gammeI: 50, vDebut: 26, vMin: 21, iDecharge: 20, dureeMax: 7_200, pas: 60,
    debut: '2026-03-02T08:00:00', client: '', testeur: NAMES, remarque: '', points, ignorees: 0,
  };
}

const sheet = (typeId: string): Sheet => ({
  typeId, posteId: 'p1', poste: `SEI 13 ${NAMES}`, repere: 'CE 12', ligne: '', voie: '', pk: '', logoHash: null,
  identification: { constructeur: NAMES }, items: [], releves: [], observations: NAMES,
});

test('every kind of PDF the page writes prints Č, Ł, Ő, ß, œ, the apostrophe and Arabic as typed, in embedded fonts only', async () => {
  test.setTimeout(120_000);
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  const dir = mkdtempSync(join(base, 'pdf-fonts-'));
  const real = globalThis.fetch;
  globalThis.fetch = (async (url: string) => new Response(readFileSync(join(PUBLIC, url)), { status: 200 })) as typeof fetch;
  try {
    const battery = new_test({ name: NAMES }, `PRS ${NAMES}`, [recording()]);
    const cable = { ...new_cable({ id: 'p1', name: `PRS ${NAMES}` }, null, {}), name: NAMES };
    const project = { number: 'VEM-77', name: NAMES };
    const kinds: [string, () => Promise<Uint8Array>][] = [
      ['anomaly sheet', () => sheet_pdf({ sheet: fa, project })],
      ['anomaly dispatch list', () => cover_pdf([fa], project, '2026-03-02', false)],
      ['briefing (French, with the rules)', () => briefing_bytes(briefing('fr'), null, fonts)],
      ['briefing (English)', () => briefing_bytes(briefing('en'), null, fonts)],
      ['briefing (Arabic)', () => briefing_bytes(briefing('ar'), null, fonts)],
      ['service notice', () => ies_pdf({ ...new_doc('ies', { author: NAMES, entity: '', line: '', project: NAMES, number: 'VEM-77', team: [] }), installation: NAMES }, null)],
      ['insulation follow-up', () => isolement_pdf({ ...new_doc('isolement', { author: NAMES, entity: '', line: '', project: NAMES, number: 'VEM-77', team: [] }), poste: NAMES })],
      ['discharge curve', () => curve_pdf(battery, null)],
      ['battery dossier', () => dossier_pdf(battery, null)],
      ['cable dossier', () => cable_pdf({ cable, project }, [...DOCUMENTS])],
      ['VT book', () => pdf_bytes([{ text: NAMES }, { table: { widths: [1, 1], head: ['Nom', 'Visa'], rows: [{ cells: [NAMES, 'DČA'] }] } }], NAMES, fonts, NAMES)],
      ['plan', () => plan_pdf([{ type: 'text', x: 10, y: 10, text: NAMES, size: 10, fill: '#000000' }], { title: NAMES, lines: [NAMES], rights: '' }, { format: 'A4', tile: false }, fonts)],
      ['maintenance form', () => pdf_of_sheets([{ sheet: sheet('compteur-essieux'), logo: null }], { chantier: NAMES, footers: { 'compteur-essieux': NAMES } })],
      ['maintenance table (a type without form)', () => pdf_of_sheets([{ sheet: sheet('type-d-une-version-future'), logo: null }], { chantier: NAMES, footers: {} })],
      ['DCV form', () => pdf_of_sheets([{ sheet: sheet('dcv'), logo: null }], { chantier: NAMES, footers: {} })],
      ['battery form', () => pdf_of_sheets([{ sheet: sheet('batterie-scp'), logo: null }], { chantier: NAMES, footers: {} })],
      ['planning week', () => week_pdf({ items: [], monday: date_minutes('2026-03-02')!, project, agent: NAMES, conflicts: [], printedAt: new Date(Date.UTC(2026, 2, 2)) })],
      ['work sheet', () => work_sheet_pdf({ ...new_sheet('bsp', { cdv: [], bsp: [], dcv: [] }, [], { poste: NAMES, centre: '', track: 'V1' }, '2026-03-02'), agents: [NAMES] }, project, new Date(Date.UTC(2026, 2, 2)))],
    ];
    const faults: string[] = [];
    for (const [name, make] of kinds) {
      const file = join(dir, `${name}.pdf`);
      writeFileSync(file, await make());
      execFileSync('qpdf', ['--check', file]);
      const text = execFileSync('pdftotext', [file, '-']).toString();
      const flat = letters(text);
      for (const n of LATIN) if (!flat.includes(letters(n))) faults.push(`${name}: ${n} not read back`);
      // The plan writes the typographic apostrophe as "'", as it always did; the others keep it.
      if (!/l[’']H[ôo]te/.test(text.replace(/\s+/g, ''))) faults.push(`${name}: the apostrophe is lost`);
      const arabic = arabic_letters(text);
      const word = arabic_letters(ARABIC_NAME.split(' ')[0]);
      if (!arabic.includes(word) && !arabic.includes([...word].reverse().join(''))) faults.push(`${name}: the Arabic name is not read back`);
      const rows = execFileSync('pdffonts', [file]).toString().split('\n').slice(2).filter((l) => l.trim());
      for (const row of rows) {
        // name, type, encoding, then "emb sub uni" as yes/no, then the object.
        const [emb] = row.trim().split(/\s+/).slice(-5, -4);
        if (emb !== 'yes') faults.push(`${name}: font not embedded: ${row.trim()}`);
      }
      if (!rows.some((r) => /NotoSansArabic/.test(r))) faults.push(`${name}: no Arabic font`);
    }
    expect(faults).toEqual([]);
  } finally {
    globalThis.fetch = real;
  }
});

test('a briefing reads back as typed: an Arabic name with a lam ligature, a value "15 s" among Arabic words, the English colon', async () => {
  const dir = mkdtempSync(join(process.env.QV_TEST_TMP || tmpdir(), 'pdf-briefing-'));
  const read = async (lang: string) => {
    const doc = briefing(lang);
    doc.realisePar = 'ليلى';
    doc.participants = [{ id: 'p1', nom: 'ليلى', entite: 'SNCF Réseau' }];
    (doc.items as Record<string, { on: boolean; value: string }>).delai = { on: true, value: '15 s' };
    const file = join(dir, `${lang}.pdf`);
    writeFileSync(file, await briefing_bytes(doc, null, fonts));
    // Without the marks pdftotext puts around the runs of another direction.
    return execFileSync('pdftotext', [file, '-']).toString().replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');
  };
  const arabic = await read('ar');
  // The name and the title's "السلامة", each holding a lam ligature, found as typed by a search of the PDF.
  expect(arabic).toContain('ليلى');
  expect(arabic).toContain('إحاطة السلامة');
  expect(arabic).toMatch(/مهلة الإخلاء[^\n]*15 s/);
  expect(arabic).not.toContain('s 15');
  const english = await read('en');
  expect(english).toContain('Briefing given by: ');
  expect(english).toContain('Clearance time: 15 s');
  expect(english).not.toMatch(/\S : /);
  expect(await read('fr')).toContain('Briefing réalisé par : ');
});

test('a value printed after an Arabic text keeps its order: a date, a project number, a length', async () => {
  const dir = mkdtempSync(join(process.env.QV_TEST_TMP || tmpdir(), 'pdf-values-'));
  const arabic = 'ليلى';
  const project = { name: arabic, number: '12-345' };
  const sent = { ...fa, sent: { name: arabic, function: arabic, date: '2026-03-02' } };
  const cable = { ...new_cable({ id: 'p1', name: 'PRS 1' }, null, {}), name: 'C1', lengthM: 245.5 };
  const cases: [string, () => Promise<Uint8Array>, (string | RegExp)[]][] = [
    ['anomaly sheet', () => sheet_pdf({ sheet: sent, project }), ['(12-345)', new RegExp(`${arabic} · 02/03/2026`)]],
    ['anomaly dispatch list', () => cover_pdf([sent], project, '2026-03-02', false), ['(12-345)']],
    ['cable dossier', () => cable_pdf({ cable, project }, [...DOCUMENTS]), ['(12-345)', 'Longueur : 245,5 m']],
  ];
  const faults: string[] = [];
  const real = globalThis.fetch;
  globalThis.fetch = (async (url: string) => new Response(readFileSync(join(PUBLIC, url)), { status: 200 })) as typeof fetch;
  try {
    for (const [name, make, values] of cases) {
      const file = join(dir, `${name}.pdf`);
      writeFileSync(file, await make());
      // In the order drawn, left to right (pdftotext's own layout takes a bracket beside Arabic into its run).
      const text = execFileSync('pdftotext', ['-raw', file, '-']).toString().replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');
      for (const v of values) if (typeof v === 'string' ? !text.includes(v) : !v.test(text)) faults.push(`${name}: ${v} not printed as typed`);
    }
  } finally {
    globalThis.fetch = real;
  }
  expect(faults).toEqual([]);
});

test('the plan refuses, with its own sentence, only a character no embedded font holds; the rules sheet alone embeds its fonts too', async () => {
  const header = { title: 'Situation', lines: [], rights: '' };
  await expect(plan_pdf([{ type: 'text', x: 0, y: 0, text: 'Voie Δ 🚆', size: 10, fill: '#000000' }], header, { format: 'A4', tile: false }, fonts))
    .rejects.toMatchObject({ message: PDF_CHARACTER_MESSAGE('🚆') });
  const dir = mkdtempSync(join(tmpdir(), 'pdf-fonts-rules-'));
  const file = join(dir, 'rules.pdf');
  writeFileSync(file, await rules_pdf('fr', '2026-03-02', [6], fonts));
  expect(execFileSync('pdffonts', [file]).toString()).not.toMatch(/Helvetica|Times-Roman/);
});

test('what the embedded fonts cannot show prints as "?", blanks and hyphens of other kinds in their plain form', async () => {
  const doc = await PDFDocument.create();
  const font = await embed_font(doc, 'LiberationSans-Regular.ttf', fonts);
  const cases: [string, string][] = [
    ['Voie\u00a01 · PK\u202f12+345', 'Voie 1 · PK 12+345'],
    ['\u2010\u2011\u2012', '---'],
    ['Œuvre – relais “B” … 12 €\nfin', 'Œuvre – relais “B” … 12 €\nfin'],
    ['Dvořák Łukasz Erdős Straße cœur d’Artagnan', 'Dvořák Łukasz Erdős Straße cœur d’Artagnan'],
    [ARABIC_NAME, ARABIC_NAME],
    ['Ligne ⚡ 🚆', 'Ligne ? ?'],
    ['שלום', 'שלום'],
    ['\r\u0007', '\n '],
  ];
  for (const [text, expected] of cases) expect(printable_text(text, font), text).toBe(expected);
  // Arabic is drawn by its companion, which shapes and orders it; Hebrew, which the Latin font holds, by that font,
  // in the order it is shown; a character neither holds is the one the plan refuses.
  const pieces = (t: string) => script_pieces(t, font).map((p) => [p.text, p.font === font ? 'latin' : 'companion']);
  expect(pieces('Nom : محمد')).toEqual([['Nom : ', 'latin'], ['محمد', 'companion']]);
  expect(pieces('שלום')).toEqual([['םולש', 'latin']]);
  // An Arabic name of two words is one piece, in its typed order for its font to shape and order.
  expect(pieces(ARABIC_NAME)).toEqual([[ARABIC_NAME, 'companion']]);
  expect([missing_character('Dvořák محمد שלום', font), missing_character('Voie ✈', font)]).toEqual([null, '✈']);
});
