// The project's documents and geographic plans against the real core, offline: management documents imported
// (the version index read from the file name), corrected, archived and deleted; a scanned PDF read by the
// viewer's own OCR and reopened from its cache, and a revised file keeping its /ID read again; a plan generated
// from an input document with its coverage and summary, edited (snapping, moving with attached objects,
// deleting, a bridge), saved, exported as PDF and SVG, archived and deleted by its typed name; a region
// needing 161 tiles refused before any recognition; an ONCF line diagram drawn with AutoCAD text read by its
// schematic reader into its two tracks and canton limits, without OCR; a VUVU line diagram read by the
// workstation's OCR and the VUVU reader into its two tracks and their crossover.
import { test, expect, type Page } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import { execFileSync } from 'node:child_process';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PDFDocument, PDFHexString, PDFName, StandardFonts, rgb } from 'pdf-lib';
import { strToU8, zipSync } from 'fflate';
import { serve, artifact, next_answer, page_ipc, type Served } from './server';

const ADMIN = { firstName: 'Léa', lastName: 'Petit', username: 'lpetit', password: 'plans-poste-12-2026' };

let served: Served;
let page: Page;
let projectId = '';
const ocrRequests: string[] = [];
const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const exported = () => readdirSync(served.exportDir!, { recursive: true }).map(String);

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

async function shots(name: string) {
  for (const [w, h] of [[768, 1024], [1366, 768]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: artifact(`plans-${name}-${w}x${h}.png`) });
  }
  const axe = await new AxeBuilder({ page }).analyze();
  const serious = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), name).toEqual([]);
}

/** A text PDF. */
async function text_pdf(lines: string[]): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const p = pdf.addPage([595, 842]);
  lines.forEach((l, i) => p.drawText(l, { x: 60, y: 760 - i * 20, size: 12, font }));
  return pdf.save();
}

/** A scanned page: the words drawn by the browser into a JPEG, the PDF carrying only that image and a fixed /ID. */
async function scanned_pdf(words: string, id: string): Promise<Uint8Array> {
  const dataUrl: string = await page.evaluate((text) => {
    const c = document.createElement('canvas');
    c.width = 1240;
    c.height = 1754;
    const g = c.getContext('2d')!;
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, c.width, c.height);
    g.fillStyle = '#111111';
    g.font = 'bold 64px sans-serif';
    text.split('\n').forEach((line, i) => g.fillText(line, 100, 200 + i * 110));
    return c.toDataURL('image/jpeg', 0.95);
  }, words);
  const pdf = await PDFDocument.create();
  const jpg = await pdf.embedJpg(Buffer.from(dataUrl.split(',')[1], 'base64'));
  const p = pdf.addPage([595, 842]);
  p.drawImage(jpg, { x: 0, y: 0, width: 595, height: 842 });
  pdf.context.trailerInfo.ID = pdf.context.obj([PDFHexString.of(id), PDFHexString.of(id)]);
  return pdf.save({ useObjectStreams: false });
}

/** A technical plan: a track with its name and a zone code, two joints (pairs of ticks), a PK, a generic label. */
async function plan_pdf(): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const p = pdf.addPage([842, 595]);
  const Y = (y: number) => 595 - y;
  const line = (x1: number, y1: number, x2: number, y2: number) =>
    p.drawLine({ start: { x: x1, y: Y(y1) }, end: { x: x2, y: Y(y2) }, thickness: 0.8, color: rgb(0, 0, 0) });
  line(20, 200, 800, 200);
  line(148, 190, 148, 210);
  line(154, 190, 154, 210);
  line(400, 190, 400, 210);
  line(406, 190, 406, 210);
  const text = (t: string, x: number, y: number) => p.drawText(t, { x, y: Y(y), size: 8, font });
  text('V1', 40, 188);
  text('z', 200, 194);
  text('1234', 208, 194);
  text('12+300', 138, 222);
  text('CAI', 700, 48);
  return pdf.save();
}

/** An ONCF line diagram: tracks at 200 and 320, the kilometre row at 260 (km 312 at x 100, 40 units a
 * hectometre), two canton limits of V1 at 312,200 and 312,800; every text an "AutoCAD SHX Text" annotation. */
async function oncf_pdf(): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  const p = pdf.addPage([1200, 600]);
  for (const y of [200, 320]) p.drawLine({ start: { x: 20, y: 600 - y }, end: { x: 1180, y: 600 - y }, thickness: 1, color: rgb(0, 0, 0) });
  const texts: [string, number, number][] = [['312', 100, 255], ['313', 500, 255], ['314', 900, 255]];
  for (let d = 1; d <= 9; d++) texts.push([String(d), 100 + d * 40, 255], [String(d), 500 + d * 40, 255]);
  for (let d = 1; d <= 3; d++) texts.push([String(d), 900 + d * 40, 255]);
  for (const [x, km] of [[180, '312,200'], [420, '312,800']] as const) texts.push(['Cm Pt', x, 140], ['V1T', x, 152], [`Km ${km}`, x, 164]);
  const annots = texts.map(([text, x, y]) => pdf.context.register(pdf.context.obj({
    Type: 'Annot', Subtype: 'FreeText', F: 4,
    Rect: [x, 600 - (y + 10), x + 6 * text.length, 600 - y],
    Contents: PDFHexString.fromText(text), T: PDFHexString.fromText('AutoCAD SHX Text'), DA: PDFHexString.fromText('/Helv 8 Tf 0 g'),
  })));
  p.node.set(PDFName.of('Annots'), pdf.context.obj(annots));
  return pdf.save();
}
/** A VUVU line diagram on one OCR tile (320 × 180): its title, tracks V1 at 70 and V2 at 110 with the kilometre
 * row between (km 12 at x 16, 24 units a hectometre, km 13 at x 256), the switch numbers 7a by V1 and 8a by V2;
 * every text drawn, none of it a PDF annotation, so that only the workstation's OCR reads it. */
async function vuvu_pdf(): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.HelveticaBold);
  const p = pdf.addPage([320, 180]);
  const Y = (y: number) => 180 - y;
  for (const y of [70, 110]) p.drawLine({ start: { x: 8, y: Y(y) }, end: { x: 312, y: Y(y) }, thickness: 1, color: rgb(0, 0, 0) });
  const text = (t: string, x: number, baseline: number, size = 10) => p.drawText(t, { x, y: Y(baseline), size, font });
  text('POSTE ALPHA', 90, 32, 16);
  text('*12', 10, 94);
  for (let d = 1; d <= 9; d++) text(String(d), 14 + d * 24, 94);
  text('*13', 250, 94);
  text('7a', 150, 62);
  text('8a', 174, 128);
  return pdf.save();
}
/** A 6:1-and-more panoramic page whose whole needs more than 160 tiles. */
async function panoramic_pdf(): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  const p = pdf.addPage([14_400, 2_000]);
  p.drawLine({ start: { x: 10, y: 1000 }, end: { x: 14_390, y: 1000 }, thickness: 1, color: rgb(0, 0, 0) });
  return pdf.save();
}

async function choose_path(file: string) {
  const dialog = page.getByRole('dialog').filter({ has: page.getByLabel(/Chemin du fichier/) });
  await dialog.getByLabel(/Chemin du fichier/).fill(file);
  await dialog.getByRole('button', { name: 'Choisir ce fichier' }).click();
}

async function project_page() {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  const back = page.locator('.page-back').getByRole('button');
  const card = page.getByRole('button', { name: /ORR-12/ });
  const folder = page.locator('#content').getByRole('button', { name: /Données d’entrée/ });
  // From the list or from a folder (or a section of one), up to the project page.
  for (let i = 0; i < 4; i++) {
    await expect(back.or(card).or(folder).first()).toBeVisible();
    if (await folder.isVisible()) return;
    if (await card.isVisible()) await card.click();
    else await back.first().click();
  }
  await expect(folder).toBeVisible();
}

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  // Offline: nothing leaves the machine.
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  page = await context.newPage();
  page.on('console', (m) => console.log('[page]', m.type(), m.text()));
  page.on('pageerror', (e) => console.log('[pageerror]', e.message));
  page.on('request', (r) => {
    if (r.url().includes('/pdfjs/ocr/')) ocrRequests.push(r.url());
  });
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: ADMIN })).ok).toBeTruthy();
  await page.reload();
  // Creating the administrator may already open the session.
  const nav = page.getByRole('navigation', { name: 'Navigation principale' });
  await expect(nav.or(page.getByLabel('Identifiant'))).toBeVisible();
  if (!(await nav.isVisible())) {
    await page.getByLabel('Identifiant').fill(ADMIN.username);
    await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
    await page.getByRole('button', { name: 'Se connecter' }).click();
  }
  await expect(nav).toBeVisible();
  const project = await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste 12 Orry', number: 'ORR-12', companyId: null, status: 'active', details: { line: 'Paris à Lille' } },
  });
  projectId = project.ok;
  const record = (kind: string, parentId: string | null, fields: Record<string, string>) =>
    ipc('save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields } });
  await record('site', null, { name: 'Base Sud' });
  const site = (await ipc('list_project_records', { projectId })).ok.find((r: { kind: string }) => r.kind === 'site');
  await record('installation', site.id, { name: 'PRS 12', centres: '[]' });
  writeFileSync(join(served.home, 'Fiche-habilitation-b2.pdf'), await text_pdf(['Habilitation B2V', 'Léa PETIT']));
  writeFileSync(join(served.home, 'Accueil-securite.pdf'), await text_pdf(['Accueil sécurité']));
  writeFileSync(join(served.home, 'Plan-technique-PRS12-A.pdf'), await plan_pdf());
  writeFileSync(join(served.home, 'Plan-panoramique-PRS12.pdf'), await panoramic_pdf());
  writeFileSync(join(served.home, 'Schema-ONCF-312.pdf'), await oncf_pdf());
  writeFileSync(join(served.home, 'Schema-VUVU-12.pdf'), await vuvu_pdf());
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

test('management documents: imported for a person with the index of their file name, corrected, archived and deleted', async () => {
  await project_page();
  await page.locator('#content').getByRole('button', { name: /Management/ }).click();
  await expect(page.getByRole('heading', { name: 'Management', level: 1 })).toBeVisible();
  await page.getByRole('button', { name: /105 Qualité/ }).click();
  const habilitations = page.getByRole('region', { name: 'Habilitations' });
  await habilitations.getByRole('button', { name: 'Importer' }).click();
  const who = page.getByRole('dialog', { name: 'Habilitations : pour qui ?' });
  await who.getByLabel('Nom de la personne').fill('Léa PETIT');
  await who.getByRole('button', { name: 'Choisir le fichier' }).click();
  await choose_path(join(served.home, 'Fiche-habilitation-b2.pdf'));
  await expect(habilitations.getByText('Fiche-habilitation-b2.pdf · indice B2')).toBeVisible();
  await expect(habilitations.getByText('Habilitations — Léa PETIT')).toBeVisible();

  await habilitations.getByRole('button', { name: 'Corriger les données lues' }).click();
  const fix = page.getByRole('dialog', { name: 'Corriger les données lues' });
  await fix.getByLabel('Date de délivrance').fill('2025-01-10');
  await fix.getByRole('group', { name: 'Habilitations (hors électrique)' }).getByLabel('Libellé').fill('B2V');
  await fix.getByRole('group', { name: 'Habilitations (hors électrique)' }).getByLabel('Valide jusqu’au').fill('2025-06-30');
  await fix.getByRole('button', { name: 'Enregistrer les corrections' }).click();
  await expect(habilitations.getByText(/indice B2 · 10\/01\/2025/)).toBeVisible();
  await page.locator('.page-back').getByRole('button', { name: 'Management' }).click();
  await expect(page.getByText('1 périmé', { exact: true })).toBeVisible();
  await expect(page.getByText(/Léa PETIT · Habilitation : B2V — périmé depuis le 30\/06\/2025/)).toBeVisible();
  await shots('management');

  await page.getByRole('button', { name: /105 Qualité/ }).click();
  const accueil = page.getByRole('region', { name: 'Accueil sécurité' });
  for (const name of ['Léa PETIT', 'Marc DURAND']) {
    await accueil.getByRole('button', { name: 'Importer' }).click();
    await page.getByRole('dialog', { name: 'Accueil sécurité : pour qui ?' }).getByLabel('Nom de la personne').fill(name);
    await page.getByRole('dialog', { name: 'Accueil sécurité : pour qui ?' }).getByRole('button', { name: 'Choisir le fichier' }).click();
    await choose_path(join(served.home, 'Accueil-securite.pdf'));
  }
  await expect(accueil.getByRole('listitem')).toHaveCount(2);
  await accueil.getByRole('listitem').filter({ hasText: 'Marc DURAND' }).getByRole('button', { name: 'Archiver' }).click();
  await expect(accueil.getByRole('listitem')).toHaveCount(1);
  await accueil.getByLabel(/Afficher les documents archivés/).check();
  await expect(accueil.getByRole('listitem').filter({ hasText: 'Marc DURAND' }).getByText('Archivé')).toBeVisible();
  await accueil.getByRole('listitem').filter({ hasText: 'Léa PETIT' }).getByRole('button', { name: 'Supprimer' }).click();
  const confirmDelete = page.getByRole('alertdialog', { name: 'Supprimer définitivement ce document ?' });
  await expect(confirmDelete).toContainText('les données lues par l’OCR sont effacés, ainsi que son texte indexé pour O.S.T.R.E.L.');
  await confirmDelete.getByRole('button', { name: 'Supprimer' }).click();
  await expect(accueil.getByRole('listitem')).toHaveCount(1);
  const listed = (await ipc('management_list', { projectId })).ok.items as { document: { section: string; versions: { indice: string }[] } }[];
  expect(listed.map((i) => i.document.section).sort()).toEqual(['105.00', '105.05']);
  expect(listed.find((i) => i.document.section === '105.00')!.document.versions[0].indice).toBe('B2');
});

test('a scanned PDF is read by the viewer offline, reopened from its cache, and a revised file keeping its /ID is read again', async () => {
  writeFileSync(join(served.home, 'Note-scan-A.pdf'), await scanned_pdf('RELAIS TEMPORISATEUR\nPOSTE ALPHA', 'a1b2c3d4e5f60718293a4b5c6d7e8f90'));
  writeFileSync(join(served.home, 'Note-scan-B.pdf'), await scanned_pdf('RELAIS TEMPORISATEUR\nPOSTE BRAVO', 'a1b2c3d4e5f60718293a4b5c6d7e8f90'));
  const nog = page.getByRole('region', { name: 'NOG' });
  await nog.getByRole('button', { name: 'Importer' }).click();
  await choose_path(join(served.home, 'Note-scan-A.pdf'));
  await expect(nog.getByRole('listitem')).toHaveCount(1);

  const search = async (word: string, expected: RegExp) => {
    const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
    await expect(viewer.getByText(/Page 1 sur 1 · Défilement vertical/)).toBeVisible();
    await viewer.getByPlaceholder('Rechercher un mot dans le PDF…').fill(word);
    await expect(viewer.locator('.pdf-result')).toHaveText(expected, { timeout: 90_000 });
  };
  await nog.getByRole('button', { name: 'Aperçu' }).click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer.getByText(/Page 1 sur 1 · Défilement vertical/)).toBeVisible();
  await search('ALPHA', /^1 \/ 1 occurrence$/);
  expect(ocrRequests.some((u) => u.endsWith('fra.traineddata.gz'))).toBe(true);
  await shots('viewer-ocr');
  await viewer.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();

  // Reopened with the recognition assets out of reach: the stored text answers.
  await page.route('**/pdfjs/ocr/**', (route) => route.abort());
  await nog.getByRole('button', { name: 'Aperçu' }).click();
  await search('ALPHA', /^1 \/ 1 occurrence$/);
  await expect(page.getByTestId('pdf-text-status')).toHaveCount(0);
  await page.getByRole('dialog', { name: /Lecteur PDF/ }).getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await page.unroute('**/pdfjs/ocr/**');

  // A new index of the same file (same permanent /ID) is recognised again, not shown with the old text.
  await nog.getByRole('button', { name: 'Nouvelle version' }).click();
  await choose_path(join(served.home, 'Note-scan-B.pdf'));
  await expect(nog.getByText('Note-scan-B.pdf')).toBeVisible();
  await nog.getByRole('button', { name: 'Aperçu' }).click();
  await search('BRAVO', /^1 \/ 1 occurrence$/);
  await search('ALPHA', /^Aucun résultat$/);
  await page.getByRole('dialog', { name: /Lecteur PDF/ }).getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
});

test('a plan is generated from an input document, edited, saved, exported, archived and deleted by its typed name', async () => {
  await project_page();
  await page.locator('#content').getByRole('button', { name: /Données d’entrée/ }).click();
  const pt = page.getByRole('region', { name: 'PT · Plan technique' });
  await pt.getByRole('button', { name: 'Importer PT' }).click();
  await choose_path(join(served.home, 'Plan-technique-PRS12-A.pdf'));
  await expect(pt.getByText('Plan-technique-PRS12-A.pdf · indice A')).toBeVisible();
  await shots('inputs');

  await project_page();
  await page.locator('#content').getByRole('button', { name: /^Plans/ }).click();
  await expect(page.getByRole('heading', { name: 'Situations géographiques', level: 1 })).toBeVisible();
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await page.getByLabel('Nom de la situation').fill('Situation PRS 12');
  await page.getByRole('button', { name: 'Générer depuis un document du chantier' }).click();
  const generate = page.getByRole('dialog', { name: 'Générer depuis un document du chantier' });
  await generate.getByRole('listitem').filter({ hasText: 'Plan-technique-PRS12-A.pdf' }).getByRole('button', { name: 'Reprendre ce document' }).click();
  await expect(generate.getByText('Page 1 · Paysage / schéma possible')).toBeVisible();
  await generate.getByRole('button', { name: 'Analyser' }).click();
  const warnings = generate.getByTestId('geo-analysis-warnings');
  await expect(warnings).toContainText(
    '1 voie proposée · 1/2 PK de frontière établis · 1/1 CDV reliés à deux limites observées. Revue technique nécessaire.',
  );
  await expect(warnings).toContainText('Reconnaissance partielle : toutes les propositions demandent une revue. Les zones non sélectionnées ne sont pas analysées.');
  await expect(generate.getByText('Page 1 · texte natif + OCR local + géométrie · 5 objets')).toBeVisible();
  await generate.getByRole('button', { name: 'Éditer et exporter' }).click();
  await expect(page.getByTestId('geo-state')).toHaveText('Révision 1 · Enregistré localement');
  await expect(page.getByTestId('geo-coverage')).toContainText('texte natif + OCR local + géométrie');
  await shots('geo-generated');

  const saved = async () => (await ipc('geo_list', { projectId })).ok.items[0] as { revision: number; objects: { id: string; kind: string; label: string; x: number; x2: number; y: number; trackId: string | null; shape?: string; route?: number[] }[] };
  const pick = async (label: RegExp) => {
    const options = await page.getByLabel('Objet sélectionné').locator('option').allTextContents();
    const chosen = options.find((o) => label.test(o));
    expect(chosen, String(label)).toBeTruthy();
    await page.getByLabel('Objet sélectionné').selectOption({ label: chosen! });
  };
  const drawing = page.getByRole('application', { name: /Dessin de la situation/ });

  // A generated track shows where it was read: the physical page, the area around it drawn with its box.
  await pick(/^Voies · V1/);
  const evidence = page.getByTestId('geo-evidence');
  await expect(evidence.getByTestId('geo-evidence-location')).toHaveText('Page physique 1');
  await expect(evidence.locator('canvas')).toHaveAttribute('data-area', /^\d+,\d+,\d+,\d+$/);
  await expect(evidence).toContainText('Le score OCR concerne les caractères, pas la validité du raccordement.');

  // Moving the track carries its joints.
  await pick(/^Voies · V1/);
  await drawing.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  // Deleting the generic centre.
  await pick(/^Centres · CAI/);
  await drawing.focus();
  await page.keyboard.press('Delete');
  // A second track whose end is dragged close to the first one's end snaps onto it.
  await page.getByRole('navigation', { name: 'Palette' }).getByRole('button', { name: 'Voie', exact: true }).click();
  const handle = page.locator('circle[data-handle="end"]');
  const before = await handle.boundingBox();
  const firstEnd = (await saved()).objects.find((o) => o.kind === 'track')!.x2;
  const shift = await page.evaluate(({ target }) => {
    const svg = document.querySelector('svg[role="application"]') as SVGSVGElement;
    const m = svg.getScreenCTM()!;
    return (target - 1200) * m.a - 4 * m.a;
  }, { target: firstEnd });
  await page.mouse.move(before!.x + before!.width / 2, before!.y + before!.height / 2);
  await page.mouse.down();
  await page.mouse.move(before!.x + before!.width / 2 + shift / 2, before!.y + before!.height / 2, { steps: 3 });
  await page.mouse.move(before!.x + before!.width / 2 + shift, before!.y + before!.height / 2, { steps: 3 });
  await page.mouse.up();
  // A bridge with one more bend.
  await page.getByRole('navigation', { name: 'Palette' }).getByText('Installations').click();
  await page.getByRole('navigation', { name: 'Palette' }).getByRole('button', { name: /^DCV/ }).click();
  await page.getByRole('button', { name: 'Ajouter un coude' }).click();
  await expect(page.getByTestId('geo-state')).toHaveText('Modifications non enregistrées');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByTestId('geo-note')).toHaveText('Enregistré localement · révision 2');
  const plan = await saved();
  const tracks = plan.objects.filter((o) => o.kind === 'track');
  expect(tracks).toHaveLength(2);
  expect(tracks[0].y).toBe(240);
  expect(plan.objects.filter((o) => o.kind === 'joint').every((j) => j.y === 240 && j.trackId === tracks[0].id)).toBe(true);
  expect(plan.objects.some((o) => o.label === 'CAI')).toBe(false);
  expect(tracks[1].x2).toBeCloseTo(tracks[0].x2, 6);
  expect(plan.objects.find((o) => o.shape === 'pont')!.route).toHaveLength(5);
  await shots('geo-edited');

  for (const [format, ext] of [['PDF A4 paysage', 'pdf'], ['SVG', 'svg']]) {
    await page.getByRole('button', { name: 'Exporter', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Exporter la situation' });
    await dialog.getByLabel(format).check();
    await dialog.getByRole('button', { name: 'Exporter' }).click();
    await expect(page.getByTestId('geo-note')).toHaveText('Export enregistré dans le fichier choisi.');
    const file = exported().find((f) => f.endsWith(`.${ext}`));
    expect(file, ext).toBeTruthy();
    const path = join(served.exportDir!, file!);
    if (ext === 'pdf') {
      execFileSync('qpdf', ['--check', path], { stdio: 'pipe' });
      expect(execFileSync('pdftotext', [path, '-']).toString()).toContain('Situation PRS 12');
      execFileSync('pdftoppm', ['-png', '-r', '50', '-f', '1', '-l', '1', path, artifact('plans-export')], { stdio: 'pipe' });
    } else {
      execFileSync('xmllint', ['--noout', path], { stdio: 'pipe' });
    }
  }

  await page.getByRole('button', { name: 'Archiver' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Archiver' }).click();
  await expect(page.getByRole('button', { name: 'Restaurer' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Générer depuis un document du chantier' })).toBeDisabled();
  await page.getByRole('button', { name: 'Restaurer' }).click();
  await expect(page.getByRole('button', { name: 'Archiver' })).toBeVisible();

  await page.getByRole('button', { name: 'Supprimer', exact: true }).click();
  const remove = page.getByRole('dialog', { name: 'Supprimer la situation' });
  await remove.getByLabel('Nom de la situation').fill('situation prs 12');
  await remove.getByRole('button', { name: 'Supprimer définitivement' }).click();
  // Typed in another case, the name is refused by what differs, before anything is asked of the core.
  await expect(remove.getByRole('alert')).toHaveText('Le nom saisi diffère de « Situation PRS 12 » par ses majuscules et minuscules : saisissez-le tel qu’il est écrit. Rien n’a été supprimé.');
  await expect(page.getByText('Le nom de la situation a changé.')).toHaveCount(0);
  expect((await ipc('geo_list', { projectId })).ok.items).toHaveLength(1);
  await remove.getByLabel('Nom de la situation').fill('Situation PRS 12');
  await remove.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await expect(page.getByTestId('geo-note')).toHaveText('Situation supprimée. L’historique est conservé ; les sources utilisées ailleurs ne sont pas effacées.');
  expect((await ipc('geo_list', { projectId })).ok.items).toHaveLength(0);
});

test('a region needing 161 tiles is refused before any of its tiles is recognised', async () => {
  await project_page();
  await page.locator('#content').getByRole('button', { name: /^Plans/ }).click();
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await page.getByRole('button', { name: 'Générer depuis un document du chantier' }).click();
  const generate = page.getByRole('dialog', { name: 'Générer depuis un document du chantier' });
  // A source file of the plan's own, outside the project's documents.
  await generate.getByRole('button', { name: 'Importer un fichier source' }).click();
  await choose_path(join(served.home, 'Plan-panoramique-PRS12.pdf'));
  await expect(generate.getByText('Page 1 · Schéma panoramique — OCR par tuiles')).toBeVisible();
  const before = ocrRequests.length;
  const cached = (await ipc('geo_cache', { projectId, key: 'absent', value: null })).ok;
  expect(cached).toBeNull();
  await generate.getByRole('button', { name: 'Analyser' }).click();
  await expect(generate.getByRole('alert')).toHaveText('Zone trop grande : sélectionnez une zone plus petite (160 tuiles maximum).');
  expect(ocrRequests.length).toBe(before);
  await shots('geo-refused');
});

test('an ONCF line diagram drawn with AutoCAD text is read by its schematic reader: two tracks and the canton limits', async () => {
  const generate = page.getByRole('dialog', { name: 'Générer depuis un document du chantier' });
  // The refused region's new situation is still open: its dialog is closed and the situation used.
  if (await generate.isVisible()) {
    await generate.getByRole('button', { name: 'Fermer' }).click();
  } else {
    await project_page();
    await page.locator('#content').getByRole('button', { name: /^Plans/ }).click();
    await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  }
  await page.getByLabel('Nom de la situation').fill('Schéma ONCF 312');
  await page.getByRole('button', { name: 'Générer depuis un document du chantier' }).click();
  await generate.getByRole('button', { name: 'Importer un fichier source' }).click();
  await choose_path(join(served.home, 'Schema-ONCF-312.pdf'));
  await expect(generate.getByText('Page 1 · Paysage / schéma possible')).toBeVisible();
  const before = ocrRequests.length;
  await generate.getByRole('button', { name: 'Analyser' }).click();
  await expect(generate.getByText(/^Page 1 · schéma ONCF : texte AutoCAD \+ traits du PDF, sans OCR · \d+ objets$/)).toBeVisible();
  expect(ocrRequests.length).toBe(before);
  await generate.getByRole('button', { name: 'Éditer et exporter' }).click();
  await expect(page.getByTestId('geo-state')).toHaveText('Révision 1 · Enregistré localement');
  const plans = (await ipc('geo_list', { projectId })).ok.items as { name: string; objects: { id: string; kind: string; label: string; pk?: string; trackId: string | null }[] }[];
  const plan = plans.find((p) => p.name === 'Schéma ONCF 312')!;
  const tracks = plan.objects.filter((o) => o.kind === 'track');
  expect(tracks.map((t) => t.label)).toEqual(['V1', 'V2']);
  const limits = plan.objects.filter((o) => o.kind === 'joint');
  expect(limits.map((j) => [j.label, j.pk, j.trackId])).toEqual([['Limite de canton', '312+200', tracks[0].id], ['Limite de canton', '312+800', tracks[0].id]]);
  // The canton between the two limits, as the dialog proposes zones: named at its middle.
  expect(plan.objects.filter((o) => o.label === 'Canton 600 m')).toHaveLength(1);
});

test('a VUVU line diagram is read by the workstation OCR and its schematic reader: two tracks and their crossover', async () => {
  await project_page();
  await page.locator('#content').getByRole('button', { name: /^Plans/ }).click();
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await page.getByLabel('Nom de la situation').fill('Schéma VUVU 12');
  await page.getByRole('button', { name: 'Générer depuis un document du chantier' }).click();
  const generate = page.getByRole('dialog', { name: 'Générer depuis un document du chantier' });
  await generate.getByRole('button', { name: 'Importer un fichier source' }).click();
  await choose_path(join(served.home, 'Schema-VUVU-12.pdf'));
  await expect(generate.getByText('Page 1 · Paysage / schéma possible')).toBeVisible();
  const read = next_answer(page, 'geo_local_ocr');
  await generate.getByRole('button', { name: 'Analyser' }).click();
  // The page's drawn lines, as the workstation's engine read them, one entry a line: the large title among them.
  const lines = ((await (await read).json()).ok.words as { text: string }[]).map((w) => w.text);
  expect(lines).toContain('POSTE ALPHA');
  await expect(generate.getByText(/^Page 1 · schéma VUVU : traits du PDF \+ OCR du poste · \d+ objets$/)).toBeVisible({ timeout: 60_000 });
  await generate.getByRole('button', { name: 'Éditer et exporter' }).click();
  await expect(page.getByTestId('geo-state')).toHaveText('Révision 1 · Enregistré localement');
  const plans = (await ipc('geo_list', { projectId })).ok.items as { name: string; objects: { id: string; kind: string; label: string; from?: string; to?: string; warnings: string[] }[] }[];
  const plan = plans.find((p) => p.name === 'Schéma VUVU 12')!;
  const tracks = plan.objects.filter((o) => o.kind === 'track');
  expect(tracks.map((t) => t.label)).toEqual(['V1', 'V2']);
  expect(tracks[0].warnings[0]).toBe('Voie lue de 12+000 à 13+000 ; dessin dégrossi, pas à l\'échelle.');
  const switches = plan.objects.filter((o) => o.kind === 'connection');
  expect(switches.map((s) => [s.label, s.from, s.to])).toEqual([['Aiguilles 7/8', tracks[1].id, tracks[0].id]]);
});

/** A workbook of one sheet whose plan was pasted as a picture: a cell of text, and the picture placed by a drawing. */
function workbook_with_picture(png: Uint8Array): Uint8Array {
  const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const rel = (id: string, type: string, target: string) => `<Relationship Id="${id}" Type="${R}/${type}" Target="${target}"/>`;
  const rels = (...items: string[]) => `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${items.join('')}</Relationships>`;
  return zipSync({
    '[Content_Types].xml': strToU8('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="png" ContentType="image/png"/><Default Extension="xml" ContentType="application/xml"/></Types>'),
    'xl/workbook.xml': strToU8(`<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="${R}"><sheets><sheet name="Plan collé" sheetId="1" r:id="rId1"/></sheets></workbook>`),
    'xl/_rels/workbook.xml.rels': strToU8(rels(rel('rId1', 'worksheet', 'worksheets/sheet1.xml'))),
    'xl/worksheets/sheet1.xml': strToU8(`<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="${R}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Plan de voie du poste 12</t></is></c></row></sheetData><drawing r:id="rId1"/></worksheet>`),
    'xl/worksheets/_rels/sheet1.xml.rels': strToU8(rels(rel('rId1', 'drawing', '../drawings/drawing1.xml'))),
    'xl/drawings/drawing1.xml': strToU8(`<?xml version="1.0" encoding="UTF-8"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="${R}"><xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="9000000" cy="2300000"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="Plan"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill><xdr:spPr/></xdr:pic><xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>`),
    'xl/drawings/_rels/drawing1.xml.rels': strToU8(rels(rel('rId1', 'image', '../media/image1.png'))),
    'xl/media/image1.png': png,
  });
}

test('a plan pasted as a picture in a workbook is read from its picture: cells and OCR of the image', async () => {
  // The picture: one track named V1 with a zone code along it, drawn in black on white.
  const png = new Uint8Array(await page.evaluate(async () => {
    const c = new OffscreenCanvas(1400, 360);
    const g = c.getContext('2d')!;
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, 1400, 360);
    g.fillStyle = '#000000';
    g.fillRect(40, 178, 1320, 4);
    g.font = 'bold 40px sans-serif';
    g.fillText('V1', 60, 150);
    g.fillText('z1234', 600, 150);
    return Array.from(new Uint8Array(await (await c.convertToBlob({ type: 'image/png' })).arrayBuffer()));
  }));
  writeFileSync(join(served.home, 'Plan-colle-PRS12.xlsx'), workbook_with_picture(png));
  await project_page();
  await page.locator('#content').getByRole('button', { name: /^Plans/ }).click();
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await page.getByLabel('Nom de la situation').fill('Plan collé 12');
  await page.getByRole('button', { name: 'Générer depuis un document du chantier' }).click();
  const generate = page.getByRole('dialog', { name: 'Générer depuis un document du chantier' });
  await generate.getByRole('button', { name: 'Importer un fichier source' }).click();
  await choose_path(join(served.home, 'Plan-colle-PRS12.xlsx'));
  await expect(generate.getByText('Plan collé · 1 cellule · 1 image')).toBeVisible();
  await generate.getByRole('button', { name: 'Analyser' }).click();
  await expect(generate.getByText(/^Page 1 · cellules \+ OCR images · \d+ objets?$/)).toBeVisible({ timeout: 60_000 });
  await generate.getByRole('button', { name: 'Éditer et exporter' }).click();
  await expect(page.getByTestId('geo-state')).toHaveText('Révision 1 · Enregistré localement');
  const plans = (await ipc('geo_list', { projectId })).ok.items as { name: string; coverage: { method: string; sheet?: string }[]; objects: { kind: string; label: string; evidence: { sheet?: string; image?: string; pipeline: string }[] }[] }[];
  const plan = plans.find((p) => p.name === 'Plan collé 12')!;
  expect(plan.coverage.map((c) => [c.sheet, c.method])).toEqual([['Plan collé', 'cellules + OCR images']]);
  // The track proposed from the picture says where it was read: the sheet and the picture.
  // The track drawn on the picture and the zone code read on it by OCR say where they were read: the sheet and
  // the picture.
  const picture = { sheet: 'Plan collé', image: 'xl/media/image1.png', pipeline: 'geo-5' };
  const track = plan.objects.find((o) => o.kind === 'track');
  expect(track?.evidence[0]).toMatchObject({ ...picture, method: 'geometry' });
  const zone = plan.objects.find((o) => o.label === 'z1234');
  expect(zone?.evidence[0]).toMatchObject({ ...picture, method: 'ocr', raw: 'z1234' });
  // Its evidence is drawn from the picture itself.
  const options = await page.getByLabel('Objet sélectionné').locator('option').allTextContents();
  await page.getByLabel('Objet sélectionné').selectOption({ label: options.find((o) => /^Voies · /.test(o))! });
  const evidence = page.getByTestId('geo-evidence');
  await expect(evidence.getByTestId('geo-evidence-location')).toHaveText('Plan collé · image intégrée');
  await expect(evidence.locator('canvas')).toHaveAttribute('data-page', '1400x360');
});
