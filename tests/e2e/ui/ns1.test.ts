// The NS1 catalogue against the real core: a hand-made catalogue edition PDF imported into the reference
// library is analysed in the page, reviewed and published; the catalogue is searched; a material request
// refuses 60,000 pieces added twice to one line, keeps a separate line, and is exported as PDF (qpdf --check);
// relay labels are read from still images (Code128 and DataMatrix made with bwip-js), from a hand scanner
// and from Chromium's fake camera fed a .y4m of a label. Screenshots at 1366×768 and 768×1024, axe-core.
import { test, expect, chromium, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { serve, artifact, page_ipc, sign_in_to_dashboard, type Served } from './server';
import { axe } from './checks';
import { catalogue_pages, catalogue_pdf, legend_text, web_require } from './ns1_fixture';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const source = process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..');
const RELAY = '79540230 ACME B 12345';
const BOX = '150324';

let served: Served;
let page: Page;
let work: string;

test.describe.configure({ mode: 'serial' });
test.setTimeout(240_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const shot = (name: string) => page.screenshot({ path: artifact(name), fullPage: false });

const BOARDS = [
  {
    board: 2,
    rows: [
      { marker: '1', cells: { 0: 'Relais BM', 1: 'NS1-BM 24', 3: '1', 4: '101', 9: 'A' } },
      { marker: '2', cells: { 0: 'Relais BN', 1: 'NS1-BN 12', 3: '1', 4: '102' }, strokes: 'both' as const },
      { marker: '3' },
    ],
  },
  { board: 3, rows: [{ marker: '1', cells: { 0: 'Bloc alim', 1: 'NS1-AL 48', 3: '2', 4: '201' }, strokes: 'rising' as const }] },
];

async function barcode_png(bcid: string, text: string): Promise<Buffer> {
  const bwip = web_require('bwip-js') as { toBuffer(o: Record<string, unknown>): Promise<Buffer> };
  const options: Record<string, unknown> = { bcid, text, scale: 4, includetext: false, paddingwidth: 12, paddingheight: 12, backgroundcolor: 'FFFFFF' };
  if (bcid !== 'datamatrix') options.height = 14;
  return bwip.toBuffer(options);
}

test.beforeAll(async ({ browser }) => {
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  work = mkdtempSync(join(base, 'ns1-'));
  served = await serve({ exportDir: true });
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  const me = (await ipc('current_user')).ok;
  expect((await ipc('change_reference', { change: { action: 'grantValidation', id: null, revision: null, data: { userId: me.id, enabled: true } } })).error).toBeUndefined();
  const font = readFileSync(join(source, 'web', 'public', 'fonts', 'LiberationSans-Regular.ttf'));
  const pdf = await catalogue_pdf(catalogue_pages(BOARDS, legend_text(3)), font);
  const path = join(work, 'IG33302-annexe1.pdf');
  writeFileSync(path, pdf);
  const imported = await ipc('change_reference', {
    change: { action: 'importPdf', id: null, revision: null, data: { number: 'IG33302', title: 'Catalogue NS1', label: '4', path } },
  });
  expect(imported.error).toBeUndefined();
  // An MT02438 identification sheet gives the symbol of NS1-BM 24.
  const item = (str: string, x: number, y: number) => ({ str, x, y, w: str.length * 3.5, h: 7 });
  const sheet = join(work, 'MT02438.pdf');
  writeFileSync(sheet, await catalogue_pdf([{
    page: 1,
    segments: [],
    items: [
      item('IDENTIFICATION DES APPAREILS', 40, 540),
      item('CONSTRUCTEUR', 40, 500), item('ACME', 140, 500),
      item('SYMBOLE', 40, 470), item('7.111.2222', 140, 470),
      item('DÉSIGNATION', 40, 440), item('NS1-BM 24', 140, 440),
    ],
  }], font));
  const symbols = await ipc('change_reference', {
    change: { action: 'importPdf', id: null, revision: null, data: { number: 'MT02438', title: 'Identification des appareils', label: '3', path: sheet } },
  });
  expect(symbols.error).toBeUndefined();
  await sign_in_to_dashboard(page, ADMIN);
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

test('a catalogue edition is analysed in the page, reviewed and published', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Catalogue NS1' }).click();
  await expect(page.getByRole('heading', { name: 'Catalogue NS1', level: 1 })).toBeVisible();
  await expect(page.getByText('Téléchargez votre catalogue NS1')).toBeVisible();
  await page.getByRole('tab', { name: 'Imports et versions' }).click();
  await expect(page.getByText('Édition / copie 4 disponible pour analyse. La publication actuelle reste active.')).toBeVisible();
  const option = page.getByLabel('Édition source').locator('option', { hasText: /^IG33302 · 4 · IG33302-annexe1\.pdf · [0-9a-f]{8}$/ });
  await page.getByLabel('Édition source').selectOption((await option.getAttribute('value'))!);
  await page.getByRole('button', { name: 'Analyser le PDF' }).click();
  const review = page.getByRole('article', { name: 'Contrôle de l’extraction' });
  await expect(review).toBeVisible({ timeout: 30_000 });
  await expect(review.getByText('3/3 planches')).toBeVisible();
  await expect(review.getByText('0/4 lignes qualifiées')).toBeVisible();
  await review.getByText('Rapport de couverture par planche').click();
  await expect(review.getByText(/Planche 2 · page 2 · 13 colonnes · 3 lignes · 2 matériels · 1 exclusions/)).toBeVisible();
  // The crossed marker of line 2 reads as "no longer used".
  await review.getByRole('button', { name: 'Ligne suivante' }).click();
  await expect(review.getByLabel('Plus utilisé')).toBeChecked();
  await shot('ns1-01-controle.png');
  for (let i = 0; i < 2; ++i) {
    await review.getByRole('button', { name: 'Confirmer les lignes sans anomalie de cette planche après contrôle visuel' }).click();
    await review.getByRole('button', { name: 'Page suivante' }).click();
  }
  await expect(review.getByText('4/4 lignes qualifiées')).toBeVisible();
  await review.getByRole('button', { name: 'Enregistrer et publier' }).click();
  await expect(review.getByText('Publication réussie. Le catalogue est maintenant consultable.')).toBeVisible();
  await review.getByRole('button', { name: 'Fermer' }).click();
  await expect(page.getByText(/^Publié · .* · active$/)).toBeVisible();
});

test('a scanned edition whose table the analysis cannot read is re-entered by hand into a new draft', async () => {
  // Edition 5: board 3 drawn with twelve columns, as a scan whose rules did not survive.
  const font = readFileSync(join(source, 'web', 'public', 'fonts', 'LiberationSans-Regular.ttf'));
  const path = join(work, 'IG33302-scan.pdf');
  writeFileSync(path, await catalogue_pdf(catalogue_pages([BOARDS[0], { ...BOARDS[1], columns: 12 }], legend_text(3)), font));
  const imported = await ipc('change_reference', {
    // Filed apart as the scanned copy it is (its number written with a space).
    change: { action: 'importPdf', id: null, revision: null, data: { number: 'IG 33302', title: 'Catalogue NS1 (copie scannée)', label: '5', path } },
  });
  expect(imported.error).toBeUndefined();
  await page.reload();
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Catalogue NS1' }).click();
  await page.getByRole('tab', { name: 'Imports et versions' }).click();
  const option = page.getByLabel('Édition source').locator('option', { hasText: /^IG 33302 · 5 · IG33302-scan\.pdf · / });
  await page.getByLabel('Édition source').selectOption((await option.getAttribute('value'))!);
  await page.getByRole('button', { name: 'Analyser le PDF' }).click();
  const review = page.getByRole('article', { name: 'Contrôle de l’extraction' });
  await expect(review.getByText('0/3 lignes qualifiées')).toBeVisible({ timeout: 30_000 });

  const manual = review.locator('details.ns1-manual');
  await manual.locator('summary').click();
  await expect(manual.getByText(/^Réservé au qualificateur documentaire\./)).toBeVisible();
  // Saving without a justification is refused before any command.
  await manual.getByRole('button', { name: 'Enregistrer une nouvelle extraction manuelle en brouillon' }).click();
  await expect(manual.getByRole('alert')).toBeVisible();
  await manual.getByLabel('Justification et méthode de contrôle').fill('Planche 3 transcrite depuis la copie papier, contrôle à deux.');
  const board3 = manual.getByRole('group', { name: 'Planche 3' });
  // The board's page, typed one key at a time, keeps its focus and every key; then back to its page.
  const boardPage = board3.getByLabel('Page PDF');
  const was = await boardPage.inputValue();
  await boardPage.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('23', { delay: 90 });
  await expect(boardPage).toBeFocused();
  await expect(boardPage).toHaveValue('23');
  await page.keyboard.press('Control+a');
  await page.keyboard.type(was, { delay: 90 });
  await expect(boardPage).toHaveValue(was);
  await expect(board3.getByText('Structure non contrôlée')).toBeVisible();
  await board3.getByLabel('13 colonnes / limites vérifiées').check();
  await manual.getByRole('button', { name: 'Ajouter une ligne à transcrire' }).click();
  const line = manual.getByRole('group', { name: 'Ligne transcrite' });
  await line.getByLabel('Planche').fill('3');
  await line.getByLabel('Page PDF').fill('3');
  await line.getByLabel('Nature').selectOption('material');
  const cells: [string, string][] = [['Désignation', 'Bloc alim'], ['Désignation NS1 ou autres ou ensemble de repères', 'NS1-AL 48'], ['Repère', '1'], ['Nombre modules (1)', '2'], ['Code NS1', '201']];
  for (const [label, value] of cells) await line.getByLabel(label, { exact: true }).fill(value);
  await line.getByLabel('Observations', { exact: true }).press('Tab');
  await shot('ns1-04-reprise-manuelle.png');
  expect(await axe(page)).toEqual([]);
  await manual.getByRole('button', { name: 'Enregistrer une nouvelle extraction manuelle en brouillon' }).click();

  // The new draft opens in review: the transcribed line counted on its board, every line to qualify again.
  await expect(review.getByText('0/4 lignes qualifiées')).toBeVisible();
  await review.getByText('Rapport de couverture par planche').click();
  await expect(review.getByText(/Planche 3 · page 3 · 13 colonnes · 1 lignes · 1 matériels · 0 exclusions/)).toBeVisible();
  const versions = (await ipc('ns1_read', { action: 'overview', data: {} })).ok.versions as { id: string; status: string }[];
  const drafts = versions.filter((v) => v.status === 'draft');
  expect(drafts).toHaveLength(2);
  await review.getByRole('button', { name: 'Fermer' }).click();
});

test('the catalogue is searched, sorted and paged; a material card opens', async () => {
  await page.getByRole('tab', { name: 'Catalogue' }).click();
  await expect(page.getByText('Catalogue disponible hors connexion')).toBeVisible();
  const table = page.locator('table.ns1-table');
  await expect(table.locator('tbody tr')).toHaveCount(3);
  await page.getByLabel('Rechercher dans le catalogue').fill('BN');
  await expect(table.locator('tbody tr')).toHaveCount(1);
  await expect(table.locator('tbody tr').first()).toContainText('NS1-BN 12');
  await expect(table.locator('tbody tr').first()).toContainText('Plus utilisé');
  await page.getByLabel('Rechercher dans le catalogue').fill('');
  await page.getByLabel('Famille').selectOption('Relais');
  await expect(table.locator('tbody tr')).toHaveCount(2);
  await page.getByLabel('Famille').selectOption('');
  await table.getByRole('button', { name: 'Désignation NS1' }).click();
  await table.getByRole('button', { name: 'Désignation NS1' }).click();
  await expect(table.locator('tbody tr').first()).toContainText('NS1-BN 12');
  await expect(page.getByText('Page 1 / 1 · 100 lignes par page')).toBeVisible();
  await table.locator('tbody tr', { hasText: 'NS1-BM 24' }).getByRole('button', { name: 'Détail' }).click();
  const card = page.getByRole('dialog', { name: 'Fiche matériel' });
  await expect(card.getByText('Repère 1')).toBeVisible();
  await expect(card.getByText(/Annexe 1 · Planche 2 · page PDF 2 · Extraction qualifiée/)).toBeVisible();
  await card.getByRole('button', { name: 'Voir le relais dans la source' }).click();
  await expect(card.getByRole('img', { name: 'Page 2 de la source' })).toBeVisible();
  // The symbol read from MT02438 (another relay's than the label read further on), shown on its own sheet.
  await expect(card.getByText('7.111.2222')).toBeVisible();
  await expect(card.getByText('MT02438 · édition 3 · page PDF 1')).toBeVisible();
  // The symbol opens its MT02438 sheet in the reader, on its page, with its box outlined.
  await card.getByRole('button', { name: 'Voir le symbole du relais dans la source' }).click();
  const reader = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(reader.getByRole('heading', { name: /MT02438/ })).toBeVisible();
  await expect(reader.getByRole('img', { name: 'Symbole du relais sélectionné' })).toBeVisible();
  await expect(reader.getByRole('status').filter({ hasText: /^Page 1 sur / })).toBeVisible();
  await reader.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await expect(reader).toHaveCount(0);
  await expect(card).toBeVisible();
  await expect(card.getByRole('img', { name: 'Page 2 de la source' })).toBeVisible();
  await shot('ns1-02-fiche.png');
  expect(await axe(page)).toEqual([]);
  await card.getByRole('button', { name: 'Fermer le détail' }).click();
  expect(await axe(page)).toEqual([]);
});

test('a request refuses 60,000 pieces twice on one line, keeps a separate line, and is exported', async () => {
  await page.getByRole('button', { name: 'Commande de relais' }).click();
  await expect(page.getByRole('heading', { name: 'Demande de matériel NS1', level: 1 })).toBeVisible();
  await page.getByLabel('Poste / SEI').fill('PRCI Creil');
  await page.getByLabel('Quantité à ajouter').fill('60000');
  const row = page.locator('table.ns1-table tbody tr', { hasText: 'NS1-BM 24' });
  await row.getByRole('button', { name: 'Ajouter' }).click();
  await expect(page.getByTestId('ns1-line')).toHaveCount(1);
  await row.getByRole('button', { name: 'Ajouter' }).click();
  const ask = page.getByRole('dialog', { name: 'Repère déjà présent' });
  await expect(ask.getByText('Le repère 1 figure déjà dans cette édition, sans affectation. Ajouter 60000 pièces à sa quantité ?')).toBeVisible();
  await ask.getByRole('button', { name: 'Augmenter la quantité' }).click();
  await expect(ask.getByText('Quantité maximale dépassée')).toBeVisible();
  await ask.getByRole('button', { name: 'Garder une ligne séparée' }).click();
  await expect(page.getByTestId('ns1-line')).toHaveCount(2);
  await expect(page.getByText('2 lignes sélectionnées')).toBeVisible();
  await expect(page.getByTestId('ns1-save-state')).toHaveText('Enregistré localement');
  await shot('ns1-03-demande.png');
  expect(await axe(page)).toEqual([]);
  await page.getByRole('button', { name: 'Exporter le brouillon' }).click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  // The PDF is laid out, written and rendered: a loaded machine takes its time.
  await expect(viewer.getByRole('heading', { name: 'Aperçu du PDF' })).toBeVisible({ timeout: 60_000 });
  await expect(viewer.getByText(/^Page/).first()).toBeVisible({ timeout: 30_000 });
  await viewer.getByRole('button', { name: 'Fermer l’aperçu' }).click();
  const pdfs = readdirSync(served.exportDir!).filter((f) => f.endsWith('.pdf'));
  expect(pdfs.length).toBe(1);
  execFileSync('qpdf', ['--check', join(served.exportDir!, pdfs[0])]);
  await page.getByRole('button', { name: 'Enregistrer et fermer' }).click();
  await page.getByRole('tab', { name: 'Demandes de matériel' }).click();
  await expect(page.getByText(/Sans chantier · 2 lignes · version enregistrée \d+/)).toBeVisible();
  await expect(page.getByText('PDF archivé').first()).toBeVisible();
});

async function open_scanner(p: Page) {
  await p.getByRole('button', { name: 'Scanner l’étiquette du relais' }).click();
  return p.getByRole('dialog', { name: 'Scanner l’étiquette du relais' });
}

test('relay labels are read from still images and from a hand scanner', async () => {
  await page.getByRole('tab', { name: 'Catalogue' }).click();
  const dialog = await open_scanner(page);
  const code = await barcode_png('code128', RELAY);
  const box = await barcode_png('datamatrix', BOX);
  await dialog.getByTestId('scanner-photo').setInputFiles({ name: 'relais.png', mimeType: 'image/png', buffer: code });
  await expect(dialog.getByTestId('reading-symbol')).toHaveText('79540230', { timeout: 30_000 });
  await expect(dialog.getByTestId('reading-maker')).toHaveText('ACME');
  await expect(dialog.getByTestId('reading-series')).toHaveText('B12345');
  await expect(dialog.getByTestId('reading-lookup')).toHaveText('Aucune correspondance exacte dans le catalogue NS1. Le repère et la désignation restent à renseigner.');
  await dialog.getByTestId('scanner-photo').setInputFiles({ name: 'carton.png', mimeType: 'image/png', buffer: box });
  await expect(dialog.getByTestId('reading-date')).toHaveText('15/03/2024', { timeout: 30_000 });
  await dialog.getByRole('radio', { name: 'Scannette USB / Bluetooth' }).click();
  const field = dialog.getByLabel('Code de la scannette');
  await field.fill(RELAY);
  await field.press('Enter');
  await expect(dialog.getByTestId('scanner-status')).toHaveText('Code déjà lu — doublon ignoré.');
  await field.fill('hello');
  await field.press('Enter');
  await expect(dialog.getByTestId('scanner-status')).toHaveText('Code non reconnu. Scannez le code du relais ou la date à 6 chiffres du carton.');
  await shot('ns1-04-scanner.png');
  expect(await axe(page)).toEqual([]);
  await dialog.getByRole('button', { name: 'Fermer' }).first().click();
});

/** A .y4m video (4:2:0) of one still image, repeated. */
function y4m(rgba: Uint8Array, width: number, height: number, frames: number): Buffer {
  const y = Buffer.alloc(width * height);
  const u = Buffer.alloc((width / 2) * (height / 2));
  const v = Buffer.alloc((width / 2) * (height / 2));
  for (let j = 0; j < height; ++j)
    for (let i = 0; i < width; ++i) {
      const k = (j * width + i) * 4;
      const [r, g, b] = [rgba[k], rgba[k + 1], rgba[k + 2]];
      y[j * width + i] = Math.round(0.299 * r + 0.587 * g + 0.114 * b);
      if (j % 2 === 0 && i % 2 === 0) {
        const c = (j / 2) * (width / 2) + i / 2;
        u[c] = Math.round(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
        v[c] = Math.round(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
      }
    }
  const parts: Buffer[] = [Buffer.from(`YUV4MPEG2 W${width} H${height} F5:1 Ip A1:1 C420jpeg\n`)];
  for (let f = 0; f < frames; ++f) parts.push(Buffer.from('FRAME\n'), y, u, v);
  return Buffer.concat(parts);
}

test('the fake camera reads a label frame after frame', async () => {
  // The label drawn on a white card, as the camera would film it.
  const code = await barcode_png('code128', RELAY);
  const box = await barcode_png('datamatrix', BOX);
  const pixels = await page.evaluate(
    async ([a, b]) => {
      const load = (data: number[]) => createImageBitmap(new Blob([new Uint8Array(data)], { type: 'image/png' }));
      const [ia, ib] = await Promise.all([load(a), load(b)]);
      const canvas = document.createElement('canvas');
      canvas.width = 960;
      canvas.height = 540;
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, 960, 540);
      // The code fills the card's width; the box date sits below it.
      const w = Math.min(880, ia.width);
      ctx.drawImage(ia, 40, 40, w, (ia.height * w) / ia.width);
      ctx.drawImage(ib, 680, 300, 200, 200);
      return Array.from(ctx.getImageData(0, 0, 960, 540).data);
    },
    [Array.from(code), Array.from(box)] as const,
  );
  const video = join(work, 'etiquette.y4m');
  writeFileSync(video, y4m(Uint8Array.from(pixels), 960, 540, 10));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${video}`],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 768, height: 1024 }, locale: 'fr-FR', bypassCSP: true });
    await context.grantPermissions(['camera']);
    const cookies = await page.context().cookies();
    await context.addCookies(cookies);
    const p = await context.newPage();
    await p.goto(served.address);
    await expect(p.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
    await p.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Catalogue NS1' }).click();
    const dialog = await open_scanner(p);
    await expect(dialog.getByTestId('reading-symbol')).toHaveText('79540230', { timeout: 30_000 });
    await expect(dialog.getByTestId('reading-date')).toHaveText('15/03/2024', { timeout: 30_000 });
    await p.screenshot({ path: artifact('ns1-05-camera-768.png') });
    await dialog.getByRole('button', { name: /Rechercher dans le catalogue/ }).click();
    await expect(p.getByLabel('Champ')).toHaveValue('symbol');
    await p.screenshot({ path: artifact('ns1-06-catalogue-768.png') });
    expect(await axe(p)).toEqual([]);
  } finally {
    await browser.close();
  }
});
