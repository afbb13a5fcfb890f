// Every kind of PDF the page writes names the product as its Creator and its Producer, as pdfinfo reads them
// back: pdf-lib names itself in both unless told otherwise, and again as Producer when it loads a document to
// add pages to it (the briefing followed by the sheet of the rules).
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BRIEFING_ITEMS, new_doc } from '../../../web/src/safety/texts';
import { briefing_bytes, ies_pdf, isolement_pdf } from '../../../web/src/safety/pdf';
import type { SafetyDoc } from '../../../web/src/api/safety';
import { curve_pdf, dossier_pdf, new_test } from '../../../web/src/battery/doc';
import { cable_pdf, DOCUMENTS } from '../../../web/src/cables/pdf';
import { new_cable } from '../../../web/src/cables/rules';
import { pdf_bytes } from '../../../web/src/cahier_vt/outputs';
import { plan_pdf } from '../../../web/src/geo/export';
import { pdf_of_sheets } from '../../../web/src/maintenance/pdf';
import type { Sheet } from '../../../web/src/maintenance/model';
import { week_pdf } from '../../../web/src/planning/week_pdf';
import { date_minutes } from '../../../web/src/planning/dates';
import { new_sheet } from '../../../web/src/work_sheets/rules';
import { work_sheet_pdf } from '../../../web/src/work_sheets/pdf';

const PUBLIC = join(__dirname, '../../../web/public');
const fonts = async (file: string) => new Uint8Array(readFileSync(join(PUBLIC, 'fonts', file)));

const briefing = (joindreRegles: boolean): SafetyDoc => {
  const items: Record<string, { on: boolean; value: string }> = {};
  for (const it of BRIEFING_ITEMS) items[it.key] = { on: true, value: '' };
  return {
    kind: 'briefing', date: '2026-03-02', heure: '07:30', realisePar: 'Hélène FABRE', role: 'ASP', chantier: 'Poste 77', numeroProjet: 'VEM-77',
    items, asp: true, typeChantier: 'Fixe', regles: [2, 6], joindreRegles, lang: 'fr', logoHash: null, participants: [],
  };
};

function recording() {
  const points: [number, number, number, number][] = Array.from({ length: 11 }, (_, k) => [k * 60, 26 - k * 0.01, 20, (k * 20) / 60]);
  return {
    id: 'r1', fichier: 'banc.txt', banc: 'BT', version: '1', gammeV: 30, gammeI: 50, vDebut: 26, vMin: 21, iDecharge: 20, dureeMax: 7_200, pas: 60,
    debut: '2026-03-02T08:00:00', client: '', testeur: '', remarque: '', points, ignorees: 0,
  };
}

const sheet: Sheet = {
  typeId: 'compteur-essieux', posteId: 'p1', poste: 'SEI 13', repere: 'CE 12', ligne: '', voie: '', pk: '', logoHash: null,
  identification: { constructeur: 'Frauscher' }, items: [], releves: [], observations: '',
};

test('every kind of PDF the page writes names the product as Creator and Producer', async () => {
  test.setTimeout(60_000);
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  const dir = mkdtempSync(join(base, 'pdf-product-'));
  // The forms' fonts come from the page's own origin.
  const real = globalThis.fetch;
  globalThis.fetch = (async (url: string) => new Response(readFileSync(join(PUBLIC, url)), { status: 200 })) as typeof fetch;
  try {
    const battery = new_test({ name: 'Poste de Creil' }, 'PRS Creil', [recording()]);
    const cable = new_cable({ id: 'p1', name: 'PRS Creil' }, null, {});
    const project = { number: 'VEM-77', name: 'Poste 77' };
    const kinds: [string, () => Promise<Uint8Array>][] = [
      ['briefing', () => briefing_bytes(briefing(false), null, fonts)],
      ['briefing with the rules', () => briefing_bytes(briefing(true), null, fonts)],
      ['service notice', () => ies_pdf(new_doc('ies', { author: 'C. ROUSSEL', entity: '', line: '', project: 'Poste 77', number: 'VEM-77', team: [] }), null)],
      ['insulation follow-up', () => isolement_pdf(new_doc('isolement', { author: 'C. ROUSSEL', entity: '', line: '', project: 'Poste 77', number: 'VEM-77', team: [] }))],
      ['discharge curve', () => curve_pdf(battery, null)],
      ['battery dossier', () => dossier_pdf(battery, null)],
      ['cable dossier', () => cable_pdf({ cable, project }, [...DOCUMENTS])],
      ['VT book', () => pdf_bytes([{ text: 'Cahier VT 77' }], 'Pied de page', fonts, 'Cahier VT Poste 77')],
      ['plan', () => plan_pdf([{ type: 'text', x: 10, y: 10, text: 'V1', size: 10, fill: '#000000' }], { title: 'Situation', lines: [], rights: '' }, { format: 'A4', tile: false }, fonts)],
      ['maintenance sheets', () => pdf_of_sheets([{ sheet, logo: null }], { chantier: 'VEM-77 Poste 77', footers: {} })],
      ['planning week', () => week_pdf({ items: [], monday: date_minutes('2026-03-02')!, project, agent: null, conflicts: [], printedAt: new Date(Date.UTC(2026, 2, 2)) })],
      ['work sheet', () => work_sheet_pdf(new_sheet('bsp', { cdv: [], bsp: [], dcv: [] }, [], { poste: 'PRS Creil', centre: '', track: 'V1' }, '2026-03-02'), project, new Date(Date.UTC(2026, 2, 2)))],
    ];
    for (const [name, make] of kinds) {
      const file = join(dir, `${name}.pdf`);
      writeFileSync(file, await make());
      const info = execFileSync('pdfinfo', [file]).toString();
      const field = (key: string) => new RegExp(`^${key}:\\s+(.*)$`, 'm').exec(info)?.[1];
      expect([name, field('Creator'), field('Producer')]).toEqual([name, 'Quentrovia Studio', 'Quentrovia Studio']);
    }
    // The briefing followed by the rules keeps its own title.
    expect(execFileSync('pdfinfo', [join(dir, 'briefing with the rules.pdf')]).toString()).toMatch(/^Title:\s+\S/m);
  } finally {
    globalThis.fetch = real;
  }
});
