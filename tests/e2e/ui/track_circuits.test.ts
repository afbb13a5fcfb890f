// Track-circuit sheets against the real core: a UM 71 CB sheet created on a poste, its "Calculs automatiques"
// panel following the identification through the calculation's examples (KEM, KRV and its increases, the kept
// KRV, compensation, the gap of the tables not written), the side boxes, fields that do not apply, computed
// limits in a relevé, the equipment table; saved and exported with its crossings and trace; a UM71 C sheet with
// more relevés than one measures page. PDFs are checked with qpdf and drawn by pdftoppm, workbooks opened by
// LibreOffice and read back with openpyxl; screenshots at 1366×768 and 768×1024 with axe-core.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { serve, artifact, type Served, page_ipc, next_answer } from './server';
import { create_admin_and_sign_in, project_with_installation } from './field_setup';
import { libreoffice_to_pdf } from './office';
import { axe } from './checks';

const ADMIN = { firstName: 'Lucie', lastName: 'Moreau', username: 'lmoreau', password: 'circuit-de-voie-2026' };
const PYTHON = '/usr/bin/python3';

let served: Served;
let page: Page;
let projectId = '';
let posteId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const previewState = () => page.locator('[data-preview-state]');
const panel = () => page.getByRole('region', { name: 'Calculs automatiques' });
const figure = (label: string) => panel().locator(`[data-figure="${label}"]`);

async function openMaintenance() {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.getByRole('button', { name: /CDV-2026-004/ }).click();
  await page.getByRole('button', { name: /Fiches de maintenance/ }).click();
  await expect(page.getByRole('heading', { name: 'Fiches de maintenance' })).toBeVisible();
}

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, { name: 'Circuits de Douai', number: 'CDV-2026-004', line: 'Lille à Douai' }, { name: 'Base de Douai' }, { name: 'PRS Douai', pk: '12+345', lineName: 'Lille à Douai' });
  posteId = (await ipc('list_project_records', { projectId })).ok.find((r: { kind: string }) => r.kind === 'installation').id;
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

test('a UM 71 CB sheet: the panel follows the calculation’s examples, the gap of the tables, the kept KRV', async () => {
  await openMaintenance();
  await page.getByRole('button', { name: 'Nouvelle fiche', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByLabel('Circuits de voie UM 71 CB').check();
  await expect(dialog.getByText('Zone, voie et PK se renseignent dans la fiche après sa création.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await expect(page.getByRole('heading', { level: 1 })).toContainText('Circuits de voie UM 71 CB Nouvelle fiche');
  // The line is split into its two halves; the header asks neither line nor PK.
  await expect(page.getByLabel('Ligne de', { exact: true })).toHaveValue('Lille');
  await expect(page.getByLabel('à', { exact: true })).toHaveValue('Douai');
  await expect(page.getByLabel('PK', { exact: true })).toHaveCount(0);
  await expect(panel().locator('[data-um71-state]')).toHaveText('Choisissez la fréquence, l’électrification et les terminaisons, puis saisissez la longueur du CdV');
  // 25 kV: the CIT of the ends does not apply and says why.
  await page.locator('[data-path="h:repere"]').fill('Z1302A');
  await page.getByLabel('Fréquence du CdV (Hz)').selectOption('1700');
  await page.getByLabel('Électrification').selectOption('25 kV ou non électrifiée');
  await page.getByLabel('Terminaisons').selectOption('Émission et réception sur JES');
  await expect(page.locator('[data-path="id:cit"]')).toHaveAttribute('title', 'Sans objet en 25 kV ou voie non électrifiée');
  await expect(page.locator('[data-path="id:cit"]')).toBeDisabled();

  const length = page.getByLabel(/^Longueur du CdV/);
  await length.fill('150');
  await expect(figure('KEM')).toContainText('4');
  await expect(figure('KEM')).toContainText('Base 4');
  await expect(figure('KRV du BRB')).toContainText('18');
  await expect(figure('Compensation')).toContainText('CdV ≤ 500 m : non compensé');
  await expect(figure('Puissance émetteur')).toContainText('fP');

  await length.fill('501');
  await page.getByLabel(/^Longueur de câble vers l’émetteur/).fill('600');
  await expect(figure('Puissance émetteur')).toContainText('FP');
  await expect(figure('KEM')).toContainText('5,75');
  await expect(figure('KEM')).toContainText('Base 5,5 · majoration +0,25 (câble 600 m)');
  await expect(figure('Compensation')).toContainText('Pas 100 m · demi-pas 37,5 m');

  // Between the written rows of the standard's long tables: the gap message, never the next row.
  await length.fill('300');
  await expect(panel().locator('[data-um71-state]')).toHaveText('Table IN 00657 annexe B2 à compléter pour cette longueur.');

  await length.fill('150');
  await page.getByLabel(/^Longueur de câble vers l’émetteur/).fill('300');
  await page.getByLabel('Prise d’information').selectOption('avec PI');
  // At 1 700 Hz the PI adds 3 whatever the distance, which does not apply.
  await expect(figure('KRV du BRB')).toContainText('21');
  await expect(figure('KRV du BRB')).toContainText('Base 18 · PI +3');
  await expect(page.locator('[data-path="id:piDistance"]')).toHaveAttribute('title', /^1 700 Hz : majoration de 3/);
  await page.getByLabel('Prise d’information').selectOption('sans PI');
  await page.getByLabel(/^KRV retenu/).fill('17');
  await expect(figure('KRV du BRB')).toContainText('Réduit (réglage particulier) · calculé 18 · Base 18');
  // The reduced KRV starts from the KRV in use: 17 × 300 / 400.
  await panel().getByLabel(/^UR1R2 mesuré/).fill('400');
  await expect(panel().locator('[data-um71-reduced]')).toHaveText('KRV réduit : 13 · à reporter dans « KRV retenu », puis vérification et étalonnage');
  // A JESA adds the CV-SJB block and its current box.
  await page.getByLabel('JESA (CV-SJB)').selectOption('JESA – BIA série AB');
  await expect(panel()).toContainText('CV-SJB · 8500 Hz');
  await panel().getByLabel(/^Alimentation BER/).fill('24');
  await panel().getByLabel(/^Ir mesuré/).fill('6');
  await expect(panel().locator('[data-um71-current]')).toHaveText('Ir à régler : 7,35 mA · majoration de 22,5 %');
  await page.getByLabel('JESA (CV-SJB)').selectOption('Sans JESA');

  // Equipment: the joint terminations are absent with JES terminations.
  const cdv = page.getByRole('region', { name: 'Éléments constitutifs du CdV' });
  await expect(cdv.locator('[data-equipment="citEm"]')).toContainText('Sans objet pour ce montage');
  await cdv.getByLabel('Émetteur : type').fill('N.CO-EM-V1.F1');
  await cdv.getByLabel('Émetteur : constructeur').fill('Ansaldo STS');
  await cdv.getByLabel('Émetteur : mise en service').fill('2019-06-12');
  await page.getByLabel('Sur JES côté émission').selectOption('Oui');
  await page.getByLabel('Liaison 1 : km').fill('12+400');

  // A calibration relevé: UVE above the table's 3,65 V~ is out of limits.
  await page.getByRole('button', { name: 'Nouveau relevé' }).click();
  const releve = page.getByRole('article', { name: /^Relevé du / });
  await releve.getByLabel('Nature').selectOption('Étalonnage');
  await releve.getByLabel('UVE (V~)').fill('3,7');
  await releve.getByLabel('UBE (V=)').fill('24');
  await releve.getByLabel('Nom et grade de l’agent').fill('P. Lefèvre, TO');
  await expect(releve.getByLabel('UVE (V~)')).toHaveAttribute('aria-invalid', 'true');
  await expect(releve.getByLabel('UVE (V~)')).toHaveAttribute('title', 'Hors limites (2,6 à 3,65)');
  await expect(page.getByText('1 valeur hors limites dans les relevés (en rouge).')).toBeVisible();
  // The form's two pages, and the page listing the reading out of its limits.
  await expect(previewState()).toHaveText('À jour · 3 pages', { timeout: 30_000 });
  await page.getByLabel(/^KRV retenu/).focus();
  await expect(page.locator('[data-focus-box]').first()).toBeVisible();
  await page.screenshot({ path: artifact('track-circuits-01-um71cb-1366.png') });
  expect(await axe(page)).toEqual([]);

  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByText('Fiche « Zone Z1302A » enregistrée.')).toBeVisible();
  const remembered = JSON.parse((await page.evaluate(() => localStorage.getItem('fm-um71-appareils'))) ?? '{}');
  expect(remembered).toEqual({ types: { emetteur: ['N.CO-EM-V1.F1'] }, constructeurs: ['Ansaldo STS'] });

  await page.setViewportSize({ width: 768, height: 1024 });
  await expect(previewState()).toHaveText('À jour · 3 pages', { timeout: 30_000 });
  await page.screenshot({ path: artifact('track-circuits-02-um71cb-768.png'), fullPage: false });
  expect(await axe(page)).toEqual([]);
  await page.setViewportSize({ width: 1366, height: 768 });
});

test('the UM 71 CB sheet exports: PDF with its crossings and trace, workbook read back with its shapes', async () => {
  const folder = served.exportDir!;
  await page.getByRole('button', { name: 'PDF', exact: true }).click();
  await expect(page.getByText(`PDF enregistré : ${join(folder, 'PRS Douai - Zone Z1302A.pdf')}`)).toBeVisible({ timeout: 30_000 });
  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  await expect(page.getByText(`Classeur Excel enregistré : ${join(folder, 'PRS Douai - Zone Z1302A.xlsx')}`)).toBeVisible({ timeout: 30_000 });
  const dir = artifact('track-circuits-exports');
  mkdirSync(dir, { recursive: true });
  for (const name of readdirSync(folder)) copyFileSync(join(folder, name), join(dir, name));
  const pdf = join(dir, 'PRS Douai - Zone Z1302A.pdf');
  execFileSync('qpdf', ['--check', pdf], { stdio: 'pipe' });
  execFileSync('pdftoppm', ['-r', '50', '-png', pdf, join(dir, 'um71cb')]);
  // Recto, verso, and the page that lists the UVE out of its limits.
  expect(readdirSync(dir).filter((n) => n.startsWith('um71cb') && n.endsWith('.png'))).toHaveLength(3);
  const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
  for (const t of ['Z1302A', 'N.CO-EM-V1.F1', 'P. Lefèvre', 'LT 12,400', 'KRV = 18 17', 'Valeurs hors limites']) expect(text).toContain(t);

  const book = join(dir, 'PRS Douai - Zone Z1302A.xlsx');
  libreoffice_to_pdf([book], join(dir, 'libreoffice'));
  expect(readdirSync(join(dir, 'libreoffice'))).toContain('PRS Douai - Zone Z1302A.pdf');
  const read = JSON.parse(execFileSync(PYTHON, ['-c', `
import json, sys, zipfile
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "cells": {}}
for ws in wb.worksheets:
    out["cells"][ws.title] = " | ".join(str(c.value) for row in ws.iter_rows() for c in row if c.value is not None)
z = zipfile.ZipFile(sys.argv[1])
drawings = [n for n in z.namelist() if n.startswith("xl/drawings/drawing")]
import re
out["connectors"] = sum(len(re.findall(r"<(?:\\w+:)?cxnSp[ >]", z.read(n).decode())) for n in drawings)
out["ellipses"] = sum(z.read(n).decode().count('prst="ellipse"') for n in drawings)
print(json.dumps(out))
`, book]).toString());
  expect(read.sheets).toEqual(['Recto', 'Verso', 'Observations et hors limites']);
  expect(read.cells['Observations et hors limites']).toContain('Valeurs hors limites');
  expect(read.cells.Recto).toContain('Z1302A');
  expect(read.cells.Recto).toContain('N.CO-EM-V1.F1');
  expect(read.cells.Verso).toContain('P. Lefèvre, TO');
  // Crossings (terminations, JESA, power, absent equipment, CV-SJB area, verso areas) and the trace's segments.
  expect(read.connectors).toBeGreaterThan(10);
  expect(read.ellipses).toBe(1);
});

test('a UM 71 CB sheet of 16 relevés continues on a second verso', async () => {
  const releves = Array.from({ length: 16 }, (_, n) => ({
    id: `00000000-0000-4000-9000-0000000001${String(n).padStart(2, '0')}`, date: `2026-02-${String(n + 1).padStart(2, '0')}`,
    nature: n === 0 ? 'Étalonnage' : 'Maintenance', agent: 'A. Petit', observations: '', values: { ube: '24', ubia: '1,5' }, items: {},
  }));
  const saved = await ipc('maintenance_save', {
    projectId, id: null, expectedRevision: 0,
    sheet: {
      typeId: 'cdv-um71-cb', posteId, poste: 'PRS Douai', repere: 'Z1304B', ligne: 'Lille à Douai', voie: '2', pk: '', logoHash: null,
      identification: { frequence: '2600', electrification: '1500 V continu', montage: 'Réception sur joint isolant', cit: 'CIT-1000 CD CSEE', longueur: '150' },
      items: [], releves, observations: '',
    },
  });
  expect(saved.error).toBeUndefined();
  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  await page.getByRole('region', { name: 'Circuits de voie UM 71 CB' }).getByRole('button', { name: /^Z1304B/ }).click();
  await expect(figure('KRV du récepteur')).toContainText('11');
  await expect(panel()).toContainText('CIT-1000 CD : branchements de la CIT à réaliser pour le KCR indiqué');
  await expect(previewState()).toHaveText('À jour · 3 pages', { timeout: 30_000 });
});

test('a UM71 C sheet: straps in their pairs, 25 relevés on two measures pages, exported', async () => {
  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  await page.getByRole('button', { name: 'Nouvelle fiche', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByLabel('Circuits de voie UM71 C SEI 430').check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await page.locator('[data-path="h:repere"]').fill('Z1310A');
  await page.getByLabel('Longueur (m)').fill('336');
  await page.getByLabel('CEC P2 : straps ligne 1, colonne 1').fill('A4 à C4');
  // The elements form a table of rows and columns.
  await page.getByLabel('Émetteur : lettres de série').fill('EM-A');
  await page.getByRole('button', { name: 'Nouveau relevé' }).click();
  const releve = page.getByRole('article', { name: /^Relevé du / });
  await releve.getByLabel('Nature').selectOption('Étalonnage');
  await releve.getByLabel('UEM (V~)').first().fill('52');
  await releve.getByLabel('Nom et grade de l’agent').fill('P. Lefèvre, TO');
  await expect(releve.getByLabel('UEM (V~)').first()).toHaveAttribute('aria-invalid', 'true');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByText('Fiche « Zone Z1310A » enregistrée.')).toBeVisible();
  // 24 more relevés through the core: the measures continue on a second page.
  const listing = await ipc('maintenance_list', { projectId });
  const stored = listing.ok.items.find((i: { sheet: { repere: string } }) => i.sheet.repere === 'Z1310A');
  const more = Array.from({ length: 24 }, (_, n) => ({
    id: `00000000-0000-4000-9000-0000000002${String(n).padStart(2, '0')}`, date: `2025-03-${String(n + 1).padStart(2, '0')}`,
    nature: 'MP – Maintenance préventive', agent: 'A. Petit', observations: '', values: { s12UEM: '45' }, items: {},
  }));
  const saved = await ipc('maintenance_save', { projectId, id: stored.id, expectedRevision: stored.revision, sheet: { ...stored.sheet, releves: [...stored.sheet.releves, ...more] } });
  expect(saved.error).toBeUndefined();
  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  // The list read after the page's own save may predate the save above: it is read again, as another
  // window's change would have it, before the sheet is opened.
  const relisted = next_answer(page, 'maintenance_list');
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-maintenance-changed')));
  await relisted;
  await page.getByRole('region', { name: 'Circuits de voie UM71 C SEI 430' }).getByRole('button', { name: /^Z1310A/ }).click();
  // Settings, two measures pages, and the page listing the UEM out of its limits.
  await expect(previewState()).toHaveText('À jour · 4 pages', { timeout: 30_000 });
  await page.screenshot({ path: artifact('track-circuits-03-um71c-1366.png') });
  expect(await axe(page)).toEqual([]);

  const folder = served.exportDir!;
  await page.getByRole('button', { name: 'PDF', exact: true }).click();
  await expect(page.getByText(`PDF enregistré : ${join(folder, 'PRS Douai - Zone Z1310A.pdf')}`)).toBeVisible({ timeout: 30_000 });
  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  await expect(page.getByText(`Classeur Excel enregistré : ${join(folder, 'PRS Douai - Zone Z1310A.xlsx')}`)).toBeVisible({ timeout: 30_000 });
  const dir = artifact('track-circuits-exports');
  const pdf = join(folder, 'PRS Douai - Zone Z1310A.pdf');
  execFileSync('qpdf', ['--check', pdf], { stdio: 'pipe' });
  copyFileSync(pdf, join(dir, 'PRS Douai - Zone Z1310A.pdf'));
  const book = join(dir, 'PRS Douai - Zone Z1310A.xlsx');
  copyFileSync(join(folder, 'PRS Douai - Zone Z1310A.xlsx'), book);
  libreoffice_to_pdf([book], join(dir, 'libreoffice'));
  const read = JSON.parse(execFileSync(PYTHON, ['-c', `
import json, sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
r = wb["Fiche de réglages"]
print(json.dumps({"sheets": wb.sheetnames, "pair": [r["A51"].value, r["D51"].value], "zone": r["BJ1"].value,
                  "first": wb["Fiche de mesures"]["A43"].value, "next": wb["Fiche de mesures (2)"]["A43"].value}))
`, book]).toString());
  expect(read).toEqual({ sheets: ['Fiche de réglages', 'Fiche de mesures', 'Fiche de mesures (2)', 'Observations et hors limites'], pair: ['A4', 'C4'], zone: 'Z1310A', first: '01/03/2025', next: read.next });
  expect(String(read.next)).toMatch(/\/2026$/);
  expect(readFileSync(pdf).subarray(0, 5).toString()).toBe('%PDF-');
});
