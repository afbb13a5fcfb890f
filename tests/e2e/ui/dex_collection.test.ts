// A DEX dossier of a poste's input documents read as a collection by its VT manager, in central mode: the pages
// go to the platform's OCR (the central fake, reached through the data folder's peer settings, with the account's
// token and device proof), its folio is read again by the workstation's OCR, the phases are followed on the
// document, and the BSP loop of the dossier is listed with the discrepancy to check (two wires crossed on the
// folio against the bay's front).
import { test, expect } from '@playwright/test';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { central_fake, type CentralFake } from './central_fake';
import { central_sign_in, serve_central, type CentralServed } from './central';
import { artifact, page_ok } from './server';
import { axe } from './checks';

let fake: CentralFake;
let served: CentralServed | undefined;

test.setTimeout(180_000);
// axe-core is added to the page as a script.
test.use({ bypassCSP: true });

// The dossier's pages as the platform's OCR reads them, and the title blocks of its cover sheets. Page n is
// 500 + n points wide, so that the fake knows each page of a sub-PDF by its width.
const PAGES: string[] = [
  'RÉPERTOIRE DES BORDEREAUX',
  'FOLIOS INSÉRÉS',
  'CODIFICATION DU DOCUMENT',
  'FOLIOS INSÉRÉS',
  'Schéma BSP 21\nE30 indice A FOLIO 1',
  'E50 FOLIO 1\nBaie BIV2\n| PEP1 | CEP1 BSP21 PIP1-L2 |\n',
];
const COVERS: Record<number, Record<string, unknown>> = {
  1: {
    nature: 'repertoire', code: 'E00', titre: 'Répertoire', indice: 'C', date: '2026-02-10', dossier: 'D-412',
    lignes: [
      { designation: 'Emissions ponctuelles', numero: 'E30' },
      { designation: 'Liste des châssis', numero: 'E40' },
      { designation: 'Baies', numero: 'E50' },
    ],
  },
  2: { nature: 'document', code: 'E30', titre: 'Emissions ponctuelles', indice: 'A', dossier: 'D-412', lignes: [{ designation: 'BSP 21', numero: '1' }] },
  3: { nature: 'bordereau', code: 'E40', titre: 'Liste des châssis', lignes: [{ designation: 'Baie 2', numero: 'E50' }] },
  4: { nature: 'document', code: 'E50', titre: 'Baies', lignes: [{ designation: 'Baie BIV2', numero: '1' }] },
};

// The folio of BSP 21 as drawn (top-down, in points): its kilometre point under its name, and the four wires of
// its chassis, each with its zone mark, the last two crossed (terminals 4, 3, 1, 2 where the bay's front gives
// 4 to 1 in order). All of it within the workstation OCR's first row of tiles, the wires and their marks on
// either side of its column overlap, so that no word is cut.
const SCHEMA: [string, number, number][] = [
  ['BSP 21', 40, 40],
  ['KM 45.120', 40, 60],
  ...[4, 3, 1, 2].flatMap((b, i): [string, number, number][] => [
    [`CAB 21 BIV2 PEP1.${b}`, 40, 110 + 26 * i],
    [`Z1.R2.${b}`, 330, 110 + 26 * i],
  ]),
];

async function dossier_pdf(): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.CourierBold);
  for (let n = 1; n <= PAGES.length; n++) {
    const page = pdf.addPage([500 + n, 800]);
    if (n !== 5) continue;
    for (const [text, x, top] of SCHEMA) page.drawText(text, { x, y: 800 - top - 14, size: 14, font });
  }
  return pdf.save();
}

/** The platform's OCR of the dossier: each tile's Markdown, or the cover sheet's annotation. */
async function read_dossier(kind: string, bytes: Buffer): Promise<unknown> {
  const sub = await PDFDocument.load(bytes);
  const pages = sub.getPages().map((p) => Math.round(p.getMediaBox().width) - 500);
  if (kind === 'pages') return { pages: pages.map((n) => ({ markdown: PAGES[n - 1] ?? '', blocks: [{ type: 'text' }] })) };
  if (kind === 'garde') return COVERS[pages[0]] ? { annotation: COVERS[pages[0]] } : {};
  return undefined;
}

test.beforeEach(async () => {
  fake = await central_fake();
  fake.ocrReader = read_dossier;
  // The documentary side is the same platform.
  served = await serve_central(fake, { documentary: true });
  test.skip(!served, 'no keyring can be started on this machine');
});

test.afterEach(async () => {
  await served?.stop();
  await fake.close();
});

test('a DEX dossier is read as a collection: phases followed, its BSP loop listed with the discrepancy to check', async ({ page, context }) => {
  await central_sign_in(page, context, served!);
  await expect.poll(() => fake.sync.seen.includes('/v1/sync/pull')).toBe(true);
  const projectId: string = await page_ok(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Longwy', number: 'LG-2026-04', companyId: null, status: 'active', details: {} },
  });
  const record = (kind: string, parentId: string | null, fields: Record<string, string>) =>
    page_ok(page, 'save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields } });
  const site = await record('site', null, { name: 'Gare de Longwy' });
  const poste = await record('installation', site, { name: 'PRS Longwy' });
  const file = join(dirname(served!.dataDir), 'Dossier-DEX-D412.pdf');
  writeFileSync(file, await dossier_pdf());
  await page_ok(page, 'management_import', {
    projectId, sectionCode: '200.DEX', path: file, documentId: null, title: null, person: null,
    group: poste, centre: null, indice: 'A', date: null,
  });
  // The platform reads only for the manager of a project it holds.
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-sync-now')));
  await expect.poll(() => fake.sync.state('project', projectId)?.authorId, { timeout: 30_000 }).toBe(fake.account);

  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.getByRole('button', { name: /LG-2026-04/ }).click();
  await page.locator('#content').getByRole('button', { name: /Données d’entrée/ }).click();
  const dex = page.getByRole('region', { name: 'DEX · Documents d’exécution' });
  await expect(dex.getByText('Dossier-DEX-D412.pdf', { exact: false })).toBeVisible();

  // Every progress line the document shows, as it shows them.
  await page.evaluate(() => {
    const w = window as unknown as { phases: string[] };
    w.phases = [];
    const box = document.querySelector('[data-testid="dex-collection"]')!;
    new MutationObserver(() => {
      const line = box.querySelector('[role="status"]')?.textContent ?? '';
      if (line && w.phases[w.phases.length - 1] !== line) w.phases.push(line);
    }).observe(box, { subtree: true, childList: true, characterData: true });
  });
  await dex.getByRole('button', { name: 'Lire le dossier' }).click();
  const result = dex.getByRole('region', { name: 'Lecture du dossier' });
  await expect(result).toBeVisible({ timeout: 60_000 });

  const phases = await page.evaluate(() => (window as unknown as { phases: string[] }).phases);
  const labels = phases.map((p) => p.split(' · ')[0]).filter((l, i, all) => all[i - 1] !== l);
  expect(labels).toEqual(['Lecture des pages', 'Lecture des pages de garde', 'Inventaire du dossier', 'Lecture des schémas sur ce poste', 'Lecture terminée']);
  expect(phases).toContain('Lecture des pages · 6/6');
  expect(phases).toContain('Lecture des pages de garde · 4/4');

  // One request for the six pages, one per cover sheet, all for this project with this workstation's device.
  expect(fake.ocrRefusals).toBe(0);
  expect(fake.ocrRequests.map((r) => `${r.kind} ${r.name}`).sort()).toEqual([
    'garde Dossier-DEX-D412.pdf p1', 'garde Dossier-DEX-D412.pdf p2', 'garde Dossier-DEX-D412.pdf p3', 'garde Dossier-DEX-D412.pdf p4',
    'pages Dossier-DEX-D412.pdf p1-6',
  ]);
  expect(new Set(fake.ocrRequests.map((r) => `${r.projectId} ${r.device}`))).toEqual(new Set([`${projectId} ${fake.devices[fake.devices.length - 1]}`]));

  await expect(result).toContainText('Dossier D-412 · 6 pages · 1 BSP repérée');
  const loop = result.getByRole('row', { name: /BSP 21/ });
  // The folio, the kilometre point and the wires read on this workstation, the front's CEP and terminals.
  const cells = loop.getByRole('cell');
  await expect(cells).toHaveText([
    '1 · page 5', '45,120', 'BIV2 · PEP1 · CEP1 (A) · PIP 1-L2', '4 · 3 · 2 · 1', 'Z1.R2.4 · Z1.R2.3 · Z1.R2.1 · Z1.R2.2 · bornes 4 · 3 · 1 · 2',
  ]);
  await expect(result.getByRole('heading', { name: 'Écarts relevés' })).toBeVisible();
  const gaps = result.locator('.collection-gaps > li');
  await expect(gaps).toHaveCount(1);
  await expect(gaps).toContainText('BSP 21');
  await expect(gaps).toContainText('À vérifier sur le folio : bornes différentes de la façade, fil manquant ou numéros qui ne se suivent pas');
  await expect(dex.getByRole('button', { name: 'Relire le dossier' })).toBeVisible();
  expect(await axe(page)).toEqual([]);
  await page.screenshot({ path: artifact('dex-collection-1366x768.png'), fullPage: true });
});
