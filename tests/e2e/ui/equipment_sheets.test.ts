// The equipment sheets against the real core: a sheet of each type created from the new-sheet dialog, filled,
// saved and exported (BSP with its calculation panel, lamps, announcements, DBC, CmPt, CM / VCM, DVL, power
// supplies, ALIZET, the three battery forms with their panel, discharge graphs, a DCV sheet with its bridges, an
// ITE sheet through the native commands), and a legacy IN 0476 battery sheet converted when listed. PDFs are
// checked with qpdf and drawn by pdftoppm, workbooks opened by LibreOffice and read back with openpyxl (the battery
// charts too); screenshots at 1366×768 and 768×1024 with axe-core.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';
import { serve, artifact, type Served, page_ipc, next_answer } from './server';
import { create_admin_and_sign_in, project_with_installation } from './field_setup';
import { libreoffice_to_pdf } from './office';
import { axe } from './checks';

const ADMIN = { firstName: 'Hugo', lastName: 'Marchand', username: 'hmarchand', password: 'equipements-2026' };
const PYTHON = '/usr/bin/python3';
const UNAVAILABLE = 'Fonction indisponible dans cette version de Quentrovia Studio.';

let served: Served;
let page: Page;
let projectId = '';
let posteId = '';
const pdfs: string[] = [];
const books: string[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(240_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const previewState = () => page.locator('[data-preview-state]');
const panel = () => page.getByRole('region', { name: 'Calculs automatiques' });
const figure = (label: string) => panel().locator(`[data-figure="${label}"]`);
const releveOf = (n: number, date: string, nature: string, values: Record<string, string>, items: Record<string, Record<string, string>> = {}) => ({
  id: `00000000-0000-4000-9000-${String(n).padStart(12, '0')}`, date, nature, agent: 'A. Petit', observations: '', values, items,
});

async function openList() {
  // The list shown on the way back is the one read before: a sheet is opened from it once it is read again.
  const relisted = next_answer(page, 'maintenance_list');
  // From a sheet, its way back; else through the project.
  const back = page.getByRole('button', { name: 'Fiches de maintenance', exact: true });
  if (await back.count()) await back.first().click();
  else if (await page.getByRole('heading', { name: 'Fiches de maintenance', level: 1 }).count()) {
    // On the list already: through the project's page, so that the list is read again.
    await page.getByRole('button', { name: 'Équipements d’Arras', exact: true }).click();
    await page.getByRole('button', { name: /Fiches de maintenance/ }).click();
  } else {
    await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
    await page.getByRole('button', { name: /EQP-2026-007/ }).click();
    await page.getByRole('button', { name: /Fiches de maintenance/ }).click();
  }
  await expect(page.getByRole('heading', { name: 'Fiches de maintenance' })).toBeVisible();
  await relisted;
}

/** Creates a sheet of the type from the dialog; a repère is typed when the type has one. */
async function create(label: string, family: 'Campagne' | 'Poste', repere?: string) {
  await openList();
  await page.getByRole('button', { name: 'Nouvelle fiche', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByRole('radio', { name: new RegExp(`^${family} \\(`) }).check();
  await dialog.getByLabel(label, { exact: true }).check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await expect(page.getByRole('heading', { level: 1 })).toContainText('Nouvelle fiche');
  if (repere) await page.locator('[data-path="h:repere"]').fill(repere);
}

async function addReleve(nature: string | null, agent = 'P. Lefèvre, TO') {
  await page.getByRole('button', { name: 'Nouveau relevé' }).click();
  const releve = page.getByRole('article', { name: /^Relevé du / }).first();
  if (nature) await releve.getByLabel('Nature').selectOption(nature);
  await releve.getByLabel('Nom et grade de l’agent').fill(agent);
  return releve;
}

async function save() {
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByText(/^Fiche « .+ » enregistrée\.$/)).toBeVisible();
}

/** Exports the open sheet; answers the files written. */
async function exportSheet(excel = true): Promise<string[]> {
  const written: string[] = [];
  const notice = async (prefix: string) => {
    const line = page.getByText(new RegExp(`^${prefix} : `)).last();
    await expect(line).toBeVisible({ timeout: 30_000 });
    const path = (await line.textContent())!.slice(prefix.length + 3);
    written.push(path);
    return path;
  };
  await page.getByRole('button', { name: 'PDF', exact: true }).click();
  pdfs.push(await notice('PDF enregistré'));
  if (excel) {
    await page.getByRole('button', { name: 'Excel', exact: true }).click();
    books.push(await notice('Classeur Excel enregistré'));
  }
  return written;
}

async function saveThroughCore(typeId: string, repere: string, identification: Record<string, string>, releves: unknown[], items: unknown[] = []) {
  const saved = await ipc('maintenance_save', {
    projectId, id: null, expectedRevision: 0,
    sheet: { typeId, posteId, poste: 'PRS Arras', repere, ligne: 'Paris à Lille', voie: '1', pk: '', logoHash: null, identification, items, releves, observations: '' },
  });
  expect(saved.error).toBeUndefined();
}

async function openStored(family: 'Campagne' | 'Poste', groupLabel: string, button: RegExp) {
  await openList();
  await page.getByRole('tab', { name: new RegExp(`^${family} \\(`) }).click();
  await page.getByRole('region', { name: groupLabel, exact: true }).locator('button.folder').filter({ hasText: button }).first().click();
}

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, { name: 'Équipements d’Arras', number: 'EQP-2026-007', line: 'Paris à Lille' }, { name: 'Base d’Arras' }, { name: 'PRS Arras', pk: '192+400', lineName: 'Paris à Lille' });
  posteId = (await ipc('list_project_records', { projectId })).ok.find((r: { kind: string }) => r.kind === 'installation').id;
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

test('a BSP sheet: distance level, straps and limits in its panel, a commanded message, exported', async () => {
  await create('Boucles à sauts de phase', 'Campagne', 'NF1302');
  await page.getByLabel('PK', { exact: true }).fill('17920');
  await page.getByLabel('PK PRCI/SEI/CAI').fill('15920');
  await expect(figure('Distance')).toContainText('2 000 m');
  await expect(figure('Niveau')).toContainText('1');
  await expect(figure('Limites UA~')).toContainText('133');
  await expect(figure('Limites UA~')).toContainText('177');
  await page.getByLabel('PK PRCI/SEI/CAI').fill('10919');
  await expect(figure('Niveau')).toContainText('Hors tranches (> 7 000 m)');
  await expect(figure('Limites UA~')).toContainText('—');
  await page.getByLabel('PK PRCI/SEI/CAI').fill('15920');
  await page.getByLabel('Message commandé 1').selectOption('ESL-Veille');
  const releve = await addReleve(null);
  // The relevé's headings: the measuring points with where each is read, their sides, then the measures.
  const heads = releve.locator('thead tr');
  await expect(heads.nth(0).getByRole('columnheader')).toHaveText(['Message commandé', 'Date', 'A Châssis câble · poste', 'B BSP en voie · TaD', 'C BSP en voie · TaD']);
  await expect(heads.nth(1).getByRole('columnheader')).toHaveText(['SG', 'SD', 'SG', 'SD', 'BG', 'BD']);
  await expect(releve.getByLabel(/^A · SG UA= message 1 du /)).toBeVisible();
  await expect(previewState()).toHaveText(/^À jour · \d+ pages?$/, { timeout: 30_000 });
  await page.screenshot({ path: artifact('equipment-01-bsp-1366.png') });
  expect(await axe(page)).toEqual([]);
  await save();
  await exportSheet();
});

test('lamps, announcements, DBC, CmPt, CM / VCM and DVL sheets: created, filled and exported', async () => {
  const campagne: [string, string][] = [
    ['Remplacement de lampes', 'M1302'], ['Annonces automatiques', 'AN1303'], ['Détecteurs de boîtes chaudes', 'DBC Marius'],
    ['Circuits CmPt', ''], ['Enclenchements des CM / VCM', ''], ['DVL – Poste de mesure', 'PM 412,6'],
  ];
  for (const [label, repere] of campagne) {
    await create(label, 'Campagne', repere || undefined);
    await addReleve(null);
    await expect(previewState()).toHaveText(/^À jour · \d+ pages?$/, { timeout: 30_000 });
    await save();
    await exportSheet();
  }
});

test('power supplies and ALIZET with MCA: created and exported', async () => {
  for (const label of ['Alimentations', 'ALIZET SGTE avec MCA']) {
    await create(label, 'Poste');
    await addReleve(null);
    await expect(previewState()).toHaveText(/^À jour · \d+ pages?$/, { timeout: 30_000 });
    await save();
    await exportSheet();
  }
});

test('a SCP battery sheet: its panel follows the type, the density and the commissioning date', async () => {
  await create('Batterie SCP ou SCPE PP', 'Poste');
  await expect(panel()).toContainText('Saisissez le type');
  await page.getByLabel('Type', { exact: true }).fill('2 SCP 150');
  await page.getByLabel('Nombre d’éléments').fill('12');
  await expect(panel()).toContainText('SCP · éléments de 2 V · batterie 24 V');
  await expect(figure('Floating attendu à 20 °C')).toContainText('27,00 V');
  await expect(figure('Dispersion admise')).toContainText('± 0,05');
  await page.getByLabel('Densité nominale constructeur : 1,…').fill('240');
  await expect(figure('Densité')).toContainText('1,220 à 1,260');
  await page.getByLabel('Mise en service le').fill('2020-03-15');
  await expect(figure('Mise au rebut')).toContainText('15/03/2030');
  await page.getByLabel('Mise en service le').fill('2016-02-29');
  await expect(figure('Mise au rebut')).toContainText('28/02/2026');
  await page.getByLabel('Type', { exact: true }).fill('12 SCPE PP 100');
  await expect(figure('Dispersion admise')).toContainText('± 0,15');
  await expect(figure('Densité')).toContainText('sans objet');
  await page.getByLabel('Type', { exact: true }).fill('2 SCP 150');
  await page.getByLabel('Affectation').fill('1 - 2');
  await page.screenshot({ path: artifact('equipment-02-battery-1366.png') });
  expect(await axe(page)).toEqual([]);
  await save();
  await page.setViewportSize({ width: 768, height: 1024 });
  await page.screenshot({ path: artifact('equipment-03-battery-768.png') });
  expect(await axe(page)).toEqual([]);
  await page.setViewportSize({ width: 1366, height: 768 });
  await exportSheet();
});

test('battery forms by their relevés: SCP with 3 relevés on two pages, 24 V with 5 on three, discharge graphs', async () => {
  const elements = Array.from({ length: 12 }, (_, k) => ({ id: `e${k + 1}`, label: String(k + 1), fields: {} }));
  const cells = (v: string) => Object.fromEntries(elements.map((e) => [e.id, { u0: v, b1: v, u: v }]));
  await saveThroughCore('batterie-scp-scpe-scpeg', '', { type: '2 SCPEG 600', nbElements: '12', batterieMes: '2019-02-28', capacite: '600' },
    [releveOf(1, '2026-01-05', 'Maintenance', { ubatt: '27,0' }, cells('2,25'))], elements);
  await saveThroughCore('batterie-scpeg-24v', '', { type: '2 SCPEG 600', batterieMes: '2019-02-28' },
    [1, 2, 3, 4, 5].map((n) => releveOf(10 + n, `2026-0${n}-02`, 'Maintenance', { ubatt: '27,0' }, cells('2,24'))), elements);
  const instants = ['0 h 00', '0 h 15', '0 h 30', '0 h 45', '1 h 00'].map((label, k) => ({ id: `t${k}`, label, fields: {} }));
  await saveThroughCore('decharges', '', { capacite: '100' }, [releveOf(20, '2026-04-01', 'Contrôle de capacité', {}, {
    t0: { ubat: '26', i: '20' }, t1: { ubat: '25,5', i: '30' }, t2: { ubat: '25', i: '30' }, t3: { ubat: '24,5', i: '30', umin: '1,95' }, t4: { ubat: '24', i: '30', umin: '1,90' },
  })], instants);
  // The SCP sheet of the previous test gets two more relevés: three relevés print on two pages.
  const listing = await ipc('maintenance_list', { projectId });
  const scp = listing.ok.items.find((i: { sheet: { typeId: string } }) => i.sheet.typeId === 'batterie-scp');
  const releves = [1, 2, 3].map((n) => releveOf(30 + n, `2026-0${n}-10`, 'Maintenance', { ubat: '27,0' }, cells('2,25')));
  expect((await ipc('maintenance_save', { projectId, id: scp.id, expectedRevision: scp.revision, sheet: { ...scp.sheet, items: elements, releves } })).error).toBeUndefined();

  await openStored('Poste', 'Batterie SCP ou SCPE PP', /./);
  await expect(previewState()).toHaveText('À jour · 2 pages', { timeout: 30_000 });
  await expect(panel()).toContainText('Relevé du 10/03/2026');
  await exportSheet();
  await openStored('Poste', 'Batterie SCPE(G) 24 V', /./);
  await expect(previewState()).toHaveText('À jour · 3 pages', { timeout: 30_000 });
  await exportSheet();
  await openStored('Poste', 'Batterie SCP – SCPE – SCPEG', /./);
  await expect(figure('Densité')).toContainText('sans objet');
  await expect(figure('Mise au rebut')).toContainText('28/02/2032');
  await exportSheet();
  await openStored('Poste', 'Graphiques de décharges', /./);
  const discharge = page.getByRole('region', { name: 'Graphiques de décharge', exact: true });
  // 20 A then 30 A every quarter of an hour: 6,25 + 7,5 × 3 = 28,75 Ah.
  for (const t of ['28,8 Ah', '29 % de C = 100 Ah', '1 h 00', '20 à 30 A']) await expect(discharge).toContainText(t);
  await page.screenshot({ path: artifact('equipment-04-discharge-1366.png') });
  expect(await axe(page)).toEqual([]);
  await exportSheet();
});

test('a legacy IN 0476 battery sheet is converted when listed, opened and exported', async () => {
  await saveThroughCore('batterie-accu-in0476', 'B-ancienne', { installation: 'Centre', installationNom: 'CE Arras', type: '2 SCP 150', nbElements: '2' },
    [releveOf(40, '2014-06-01', 'Maintenance', { ubat: '4,5' }, { e1: { u: '2,25', d: '1,24' }, e2: { u: '2,24', d: '1,25' } })],
    [{ id: 'e1', label: '1', fields: {} }, { id: 'e2', label: '2', fields: {} }]);
  const listing = await ipc('maintenance_list', { projectId });
  const old = listing.ok.items.find((i: { sheet: { typeId: string } }) => i.sheet.typeId === 'batterie-accu-in0476');
  expect(old.sheet.identification.mt476).toBeUndefined(); // stored as it was written
  await openStored('Poste', 'Batterie SCP ou SCPE PP (ancienne fiche IN 0476)', /./);
  await expect(panel()).toContainText('SCP · éléments de 2 V · batterie 4 V');
  await expect(panel()).toContainText('Relevé du 01/06/2014');
  await expect(panel()).toContainText('mesures dans la tolérance');
  await expect(page.getByLabel('Affectation')).toHaveValue('B-ancienne');
  await expect(previewState()).toHaveText(/^À jour · \d+ pages?$/, { timeout: 30_000 });
  await exportSheet();
});

test('a DCV sheet: bridges from the transmission length, relevés over two versos, PDF only', async () => {
  await create('Détecteurs de chute de véhicule', 'Campagne', 'DCV17,9');
  await page.getByLabel('PK', { exact: true }).fill('17+920');
  // The calculation's data in its panel: the PKs (the DCV's read from the header) and the two nets.
  const panel = page.getByRole('region', { name: 'Données du calcul' });
  await expect(panel.getByLabel('PK du DCV en-tête')).toHaveValue('17+920');
  await panel.getByLabel('PK émission et réception poste ou centre').fill('16+800');
  await panel.getByLabel('L2 · fil du filet DCV-1 (m)').fill('800');
  const emitter = page.locator('[data-dcv-emitter="1"]');
  await expect(emitter).toContainText('Ponts calculés : 1 - 2 / 3 - 6 / 7 - 8 / 9 - 10');
  await expect(emitter).toContainText('= 2,64 km');
  await expect(emitter.getByRole('columnheader')).toHaveText(['N°', 'Date', 'Ponts réalisés']);
  // The first line offers the computed bridges until some are typed there.
  await expect(emitter.getByLabel('Émetteur DCV-1 : ponts réalisés 1')).toHaveAttribute('placeholder', '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10');
  await expect(emitter).toContainText('Ligne 1 vide : les ponts calculés y sont imprimés.');
  await expect(page.locator('[data-dcv-emitter="2"]')).toContainText('Renseignez la longueur du fil du filet');
  await emitter.getByRole('button', { name: 'Reprendre le calcul' }).click();
  await expect(page.getByLabel('Émetteur DCV-1 : ponts réalisés 1')).toHaveValue('1 - 2 / 3 - 6 / 7 - 8 / 9 - 10');
  await emitter.getByLabel('Émetteur DCV-1 : ponts réalisés 1').fill('1 - 4 / 5 - 6 / 7 - 8 / 9 - 10');
  await expect(emitter).toContainText('Ponts saisis différents du calcul (1 - 2 / 3 - 6 / 7 - 8 / 9 - 10).');
  await addReleve(null);
  await save();
  await expect(page.getByRole('button', { name: 'Excel', exact: true })).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Excel', exact: true })).toHaveAttribute('title', 'Pas de modèle Excel pour ce type de fiche');
  // 18 more relevés: the recto and two versos.
  const listing = await ipc('maintenance_list', { projectId });
  const dcv = listing.ok.items.find((i: { sheet: { typeId: string } }) => i.sheet.typeId === 'dcv');
  const more = Array.from({ length: 18 }, (_, n) => releveOf(100 + n, `2025-${String(1 + (n % 12)).padStart(2, '0')}-${String(1 + n).padStart(2, '0')}`, dcv.sheet.releves[0].nature, { ua1: '24' }));
  expect((await ipc('maintenance_save', { projectId, id: dcv.id, expectedRevision: dcv.revision, sheet: { ...dcv.sheet, releves: [...dcv.sheet.releves, ...more] } })).error).toBeUndefined();
  await openStored('Campagne', 'Détecteurs de chute de véhicule (DCV)', /^DCV17,9/);
  await expect(previewState()).toHaveText('À jour · 3 pages', { timeout: 30_000 });
  await page.screenshot({ path: artifact('equipment-05-dcv-1366.png') });
  expect(await axe(page)).toEqual([]);
  await exportSheet(false);
});

test('an ITE sheet asks the native commands for their figures', async () => {
  // The commands are part of every build: their refusal as missing would be a fault, not a case to take.
  const probe = await ipc('calculate_ite', { inputs: {} });
  expect(probe.error?.message).not.toBe(UNAVAILABLE);
  await create('Circuits de voie ITE', 'Campagne', 'Z1402B');
  const field = (key: string) => page.locator(`[data-path="id:${key}"]`);
  await field('electrification').selectOption('25KV');
  await field('mounting').selectOption('Ligne');
  await field('technology').selectOption('Birail');
  await field('termination').selectOption('CIT 180AT');
  await field('frequency').selectOption('F1');
  await field('length').fill('850');
  const ite = page.locator('[data-ite-panel]');
  // The core's issues are shown under their field labels until the inputs are complete.
  await expect(ite).toContainText('Type de BET : Champ nécessaire au calcul.');
  await field('betType').fill('N.S1-BET-24-CC-4F');
  await field('resistanceEmission').fill('5');
  await field('resistanceReception').fill('20');
  // Complete inputs on a band whose maker's values this version does not supply: the core says so, and never a
  // figure computed by the page.
  await expect(ite).toContainText(
    'Tables de réglage du constructeur non fournies avec cette version (25kV Birail ligne · 800 < L ≤ 850) : les valeurs calculées restent à compléter sur la fiche ; la saisie est conservée.',
  );
  await expect(ite).not.toContainText('Réinstallez');
  await addReleve('Contrôle');
  await save();
  await page.screenshot({ path: artifact('equipment-06-ite-1366.png') });
  expect(await axe(page)).toEqual([]);
  // The sheet is still drawn with what was typed, its calculated cells marked to be completed by hand; the core's
  // PDF and workbook say they were made by the product.
  const [sheetPdf, sheetBook] = await exportSheet();
  const printed = execFileSync('pdftotext', [sheetPdf, '-']).toString();
  expect(printed).toContain('Z1402B');
  expect(printed).toContain('à compléter');
  const info = execFileSync('pdfinfo', [sheetPdf]).toString();
  expect(info).toMatch(/^Creator:\s+Quentrovia Studio$/m);
  expect(info).toMatch(/^Producer:\s+Quentrovia Studio$/m);
  expect(readFileSync(sheetBook).subarray(0, 2).toString()).toBe('PK');
  // The poste's PDF: the ITE part rendered by the core between the page's own parts, merged by the core.
  await openList();
  await page.getByRole('button', { name: 'PDF du poste' }).click();
  const line = page.getByText(/^PDF enregistré : .*Fiches de maintenance\.pdf$/);
  await expect(line).toBeVisible({ timeout: 60_000 });
  const whole = (await line.textContent())!.slice('PDF enregistré : '.length);
  pdfs.push(whole);
  const merged = execFileSync('pdfinfo', [whole]).toString();
  const pages = Number(/Pages:\s+(\d+)/.exec(merged)![1]);
  expect(pages).toBeGreaterThan(10);
  // The merged list is the product's too.
  expect(merged).toMatch(/^Creator:\s+Quentrovia Studio$/m);
  expect(merged).toMatch(/^Producer:\s+Quentrovia Studio$/m);
});

test('the ITE panel lays out the core’s figures for a sheet’s values: connections, expected voltages with their marks, programming', async () => {
  const probe = await ipc('calculate_ite', { inputs: {} });
  expect(probe.error?.message).not.toBe(UNAVAILABLE);
  // A monorail circuit with a common emitter, 80 m between its PKs: the one combination of the workbook whose rows are
  // transcribed; its latest relevé has a UVE+ within its range, a U1 above it and a cadence.
  await saveThroughCore('cdv-ite', 'Z1410M', {
    posteCentre: 'Poste', electrification: '25KV', mounting: 'Poste', technology: 'Monorail', monoEmitter: 'Commun', termination: 'TV-THD2',
    betType: 'N.S1-BET-24-CC-4F', frequency: 'F2', shunt: '0,5', kmStart: '12,300', kmEnd: '12.380', resistanceReception: '20',
  }, [
    releveOf(30, '2026-02-02', 'Étalonnage', { measured_uvePlus: '10' }),
    releveOf(31, '2026-03-03', 'Maintenance', { measured_uvePlus: '50', measured_u1: '30', measured_cadence: '189' }),
  ]);
  await openStored('Campagne', 'Circuits de voie ITE', /^Z1410M/);
  const ite = page.locator('[data-ite-panel]');
  await expect(ite).toContainText('Longueur retenue', { timeout: 15_000 });
  await expect(ite).toContainText('Mono poste commun · ');
  await expect(ite.getByRole('definition').first()).toContainText('80 m');
  await expect(ite).toContainText('Calculée depuis les PK : 80 m · palier 100 m');
  await expect(ite).toContainText('Récepteur : V à 1');
  await expect(ite).toContainText('Plage 188 à 190 imp/min');
  const rows = (name: string) => ite.getByRole('region', { name }).getByRole('row');
  const cells = async (name: string) => (await rows(name).all()).map(async (r) => (await r.innerText()).split(/\t|\n/).map((x) => x.trim()).filter(Boolean));
  const connections = await Promise.all(await cells('Raccordement des terminaisons'));
  expect(connections).toEqual([['Côté', 'C− à', 'C+ à', 'Liaisons / pont TV'], ['Émission', '/', '/', 'A - C VA/ VC'], ['Réception', '/', '/', 'A - B VA/ VB']]);
  const voltages = await Promise.all(await cells('Tensions attendues (V)'));
  expect(voltages.slice(1, 3)).toEqual([['UVE+', '32', '80', '50', 'conforme'], ['UVE−', '2', '7,5', '—']]);
  expect(voltages.find((r) => r[0] === 'U1')).toEqual(['U1', '9', '23', '30', 'non conforme']);
  const programming = ite.getByRole('region', { name: 'Programmation' });
  for (const [term, value] of [['Fréquence', 'F2'], ['Pont RUTA', 'F à F2'], ['Pont BET', 'X à P1'], ['Cadence mesurée', '189 imp/min']]) {
    await expect(programming.getByRole('term').filter({ hasText: term }).locator('xpath=..')).toContainText(value);
  }
  await expect(programming).toContainText('conforme');
  await ite.scrollIntoViewIfNeeded();
  await page.screenshot({ path: artifact('equipment-07-ite-panel-1366.png') });
  expect(await axe(page)).toEqual([]);
});

test('every export: PDFs pass qpdf and draw, workbooks open in LibreOffice and read back, battery charts too', async () => {
  const dir = artifact('equipment-exports');
  // The folder is compared whole: what an earlier run left there (other names, other sheets) goes first.
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(join(dir, 'pages'), { recursive: true });
  for (const pdf of pdfs) {
    execFileSync('qpdf', ['--check', pdf], { stdio: 'pipe' });
    execFileSync('pdftoppm', ['-r', '30', '-png', pdf, join(dir, 'pages', basename(pdf, '.pdf'))]);
  }
  expect(readdirSync(join(dir, 'pages')).length).toBeGreaterThanOrEqual(pdfs.length);
  for (const f of [...pdfs, ...books]) copyFileSync(f, join(dir, basename(f)));
  const copies = [...new Set(books)].map((b) => join(dir, basename(b)));
  const converted = libreoffice_to_pdf(copies, join(dir, 'libreoffice'));
  expect(readdirSync(join(dir, 'libreoffice')).sort()).toEqual(converted.map((c) => basename(c)).sort());
  const read = JSON.parse(execFileSync(PYTHON, ['-c', `
import json, sys
from openpyxl import load_workbook
out = {}
for path in sys.argv[1:]:
    wb = load_workbook(path)
    texts = [c.value for ws in wb.worksheets for row in ws.iter_rows() for c in row if c.value is not None]
    out[path.rsplit("/", 1)[-1]] = {"sheets": wb.sheetnames, "texts": [str(t) for t in texts],
                                    "charts": sum(len(ws._charts) for ws in wb.worksheets)}
print(json.dumps(out))
`, ...copies]).toString()) as Record<string, { sheets: string[]; texts: string[]; charts: number }>;
  expect(Object.keys(read)).toHaveLength(copies.length);
  for (const [name, book] of Object.entries(read)) expect([name, book.texts.length > 0]).toEqual([name, true]);
  const named = (part: string) => Object.entries(read).find(([n]) => n.includes(part))![1];
  expect(named('BSP NF1302').texts).toContain('NF1302');
  expect(named('Graphiques de décharges').charts).toBe(2);
  // The text "1 - 2" of the affectation stays a text.
  expect(named('Batterie SCP ou SCPE PP.').texts).toContain('1 - 2');
});
