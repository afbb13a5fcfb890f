// Previews before printing, opened from inside the editors against the real core: a cable's documents
// (from the "Fiches PDF" dialog, itself inside the cable editor), a safety notice and a battery dossier are
// shown in the PDF viewer, which keeps the keyboard to itself, closes on Escape without closing the editor
// under it and gives the focus back to the button that opened it. "Imprimer" from the preview and from the
// cable documents goes through the print pipeline; under `serve` (no window, no print dialog) the core's
// refusal is shown and the same PDF offered for download, which passes qpdf with every page (kept as
// images). Screens are photographed at tablet and laptop sizes and checked by axe-core with the viewer open.
import { test, expect, type Locator, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { serve, artifact, page_ipc, type Served } from './server';
import { create_admin_and_sign_in, open_project_folder, project_with_installation, shots as photograph } from './field_setup';
import { PRINT_BY_DOWNLOAD, PRINT_UNAVAILABLE } from '../../../web/src/pdf/print_texts';

const ADMIN = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'terrain-poste-77-2026' };
const PROJECT = { name: 'Poste 77 Vémars', number: 'VEM-77', line: 'Paris à Lille' };

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

const shots = (name: string) => photograph(page, `field-preview-${name}`);

const openFolder = (name: RegExp | string) => open_project_folder(page, PROJECT, name);

const viewer = () => page.getByRole('dialog', { name: /^Lecteur PDF \d+$/ });
const focusInViewer = () => page.evaluate(() => !!document.activeElement?.closest('.pdf-dialog'));

/**
 * Opens the preview with `opener` (inside `editor`), checks its title, subtitle and pages, walks the keyboard
 * round the viewer both ways, and hands back the page count shown.
 */
async function open_preview(editor: Locator, opener: Locator, title: string | RegExp): Promise<number> {
  await opener.click();
  const v = viewer();
  await expect(v).toBeVisible();
  await expect(v.getByRole('heading', { name: title })).toBeVisible();
  await expect(v.getByText('VEM-77 · aperçu avant impression', { exact: true })).toBeVisible();
  await expect(v.getByRole('status').filter({ hasText: /^Page 1 sur \d+ · Défilement vertical/ })).toBeVisible();
  const pages = Number((await v.locator('.pdf-page').textContent())!.match(/sur (\d+)/)![1]);
  expect(pages).toBeGreaterThanOrEqual(1);
  await expect(v.getByRole('button', { name: 'Fermer le lecteur PDF' })).toBeFocused();
  // The editor under the viewer stays open and out of reach.
  await expect(editor).toBeVisible();
  expect(await editor.evaluate((d) => [...d.children].filter((c) => !c.querySelector('.pdf-dialog')).every((c) => (c as HTMLElement).inert))).toBe(true);
  // Round the viewer's controls more than once each way: the focus never leaves it.
  const controls = await v.locator('button:enabled, input:enabled, a[href]').count();
  for (let i = 0; i < controls + 3; i++) {
    await page.keyboard.press('Tab');
    expect(await focusInViewer(), `Tab ${i + 1}`).toBe(true);
  }
  for (let i = 0; i < controls + 3; i++) {
    await page.keyboard.press('Shift+Tab');
    expect(await focusInViewer(), `Shift+Tab ${i + 1}`).toBe(true);
  }
  // From the close button, Shift+Tab goes round to the last control of the viewer.
  await v.getByRole('button', { name: 'Fermer le lecteur PDF' }).focus();
  await page.keyboard.press('Shift+Tab');
  expect(await page.evaluate(() => {
    const all = [...document.querySelectorAll<HTMLElement>('.pdf-dialog button:not(:disabled), .pdf-dialog input:not(:disabled), .pdf-dialog a[href]')];
    return document.activeElement === all[all.length - 1];
  })).toBe(true);
  await page.keyboard.press('Control+f');
  await expect(v.getByRole('searchbox')).toBeFocused();
  return pages;
}

/** Escape closes the viewer only: the editor stays, and the focus is back on the button that opened it. */
async function close_preview(editor: Locator, opener: Locator) {
  await page.keyboard.press('Escape');
  await expect(viewer()).toHaveCount(0);
  await expect(editor).toBeVisible();
  await expect(opener).toBeFocused();
  expect(await editor.evaluate((d) => [...d.querySelectorAll<HTMLElement>('*')].some((c) => c.inert))).toBe(false);
}

/**
 * Presses "Imprimer" in `scope`: under serve no print dialog can open, the page says so in French and nothing prepared for
 * the print is left; the PDF offered instead downloads under `name`, passes qpdf, has `pages` pages, and its
 * first pages are kept as images.
 */
async function print_refused(scope: Locator, name: RegExp, pages: number, keep: string) {
  await scope.getByRole('button', { name: 'Imprimer' }).click();
  const fallback = scope.getByTestId('print-fallback');
  // The window is asked before any page is drawn: its refusal is said at once.
  await expect(fallback).toHaveText(`${PRINT_UNAVAILABLE} ${PRINT_BY_DOWNLOAD} Télécharger le PDF`);
  expect(await page.evaluate(() => [
    document.body.classList.contains('printing-document'), !!document.getElementById('document-print-pages'), !!document.getElementById('document-print-style'),
  ])).toEqual([false, false, false]);
  const [download] = await Promise.all([page.waitForEvent('download'), fallback.getByRole('link', { name: 'Télécharger le PDF' }).click()]);
  expect(download.suggestedFilename()).toMatch(name);
  const file = join(served.home, `${keep}.pdf`);
  await download.saveAs(file);
  execFileSync('qpdf', ['--check', file], { stdio: 'pipe' });
  expect(Number(execFileSync('qpdf', ['--show-npages', file]).toString().trim())).toBe(pages);
  execFileSync('pdftoppm', ['-png', '-r', '40', '-f', '1', '-l', '2', file, artifact(`field-preview-${keep}`)], { stdio: 'pipe' });
}

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR', acceptDownloads: true });
  page = await context.newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, PROJECT, { name: 'Base Nord' }, {
    name: 'PRS 77', centres: JSON.stringify([{ id: 'c1', n: 'Centre 1', pk: '', de: '', a: '' }]),
  });
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

test('a cable’s documents are previewed from inside its editor and printed, from the preview and from the document list', async () => {
  await openFolder(/Fiches câbles/);
  await page.getByRole('button', { name: 'Nouveau câble' }).click();
  await page.getByRole('dialog', { name: 'Nouveau câble' }).getByRole('button', { name: 'Créer la fiche' }).click();
  await page.getByRole('dialog', { name: 'Nouveau câble' }).getByLabel('Nom du câble').fill('C31');
  const c = page.getByRole('dialog', { name: 'C31' });
  await c.getByLabel('Type de câble').selectOption({ label: 'ZPFU 2P 1 mm²' });
  await c.getByLabel('Longueur (m)').fill('600');
  await c.getByRole('button', { name: 'Ajouter une vérification' }).click();
  await c.getByRole('group', { name: 'Matrice d’isolement' }).getByLabel('2/1').fill('500');
  await c.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « C31 » enregistré');
  await page.getByRole('button', { name: 'C31' }).click();
  await page.getByRole('dialog', { name: 'C31' }).getByRole('button', { name: 'Fiches PDF' }).click();
  const pdfs = page.getByRole('dialog', { name: 'Fiches PDF' });
  const opener = pdfs.getByRole('button', { name: 'Aperçu' });

  // The three documents in one preview, then printed from it.
  const pages = await open_preview(pdfs, opener, 'Dossier de vie - C31');
  expect(pages).toBeGreaterThanOrEqual(4);
  await shots('cable');
  await print_refused(viewer(), /^Dossier de vie - C31\.pdf$/, pages, 'cable-dossier');
  // The refusal left the focus in the viewer, and Escape still closes the viewer first.
  expect(await focusInViewer()).toBe(true);
  await close_preview(pdfs, opener);
  // The cable editor under the document list is still open (hidden from the accessibility tree meanwhile).
  await expect(page.getByRole('dialog', { name: 'C31', includeHidden: true })).toBeVisible();

  // One document alone: the insulation sheet, previewed then printed from the document list.
  await pdfs.getByRole('checkbox', { name: 'Page de garde' }).uncheck();
  await pdfs.getByRole('checkbox', { name: 'Fiche de vie' }).uncheck();
  const one = await open_preview(pdfs, opener, 'Fiche d\'isolement - C31');
  expect(one).toBeLessThan(pages);
  await close_preview(pdfs, opener);
  await print_refused(pdfs, /^Fiche d'isolement - C31\.pdf$/, one, 'cable-isolement');
  await shots('cable-liste');
  // Every cable of the site at once is saved only: no preview, no print of a single file.
  await pdfs.getByRole('radio', { name: /Tous les câbles du chantier/ }).check();
  await expect(pdfs.getByRole('button', { name: 'Aperçu' })).toHaveCount(0);
  await expect(pdfs.getByRole('button', { name: 'Imprimer' })).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(pdfs).toHaveCount(0);
  await page.getByRole('dialog', { name: 'C31' }).getByRole('button', { name: 'Fermer' }).click();
});

test('a safety notice is previewed from its editor and printed from the preview', async () => {
  await openFolder(/Sécurité/);
  await page.getByRole('button', { name: 'Nouveau document' }).click();
  await page.getByRole('dialog', { name: 'Nouveau document de sécurité' }).getByRole('button', { name: 'Installation en service' }).click();
  const d = page.getByRole('dialog', { name: /Installation en service/ });
  const opener = d.getByRole('button', { name: 'Aperçu' });
  const pages = await open_preview(d, opener, /^Poste 77 Vémars - Installation en service/);
  await shots('securite');
  await print_refused(viewer(), /^Poste 77 Vémars - Installation en service.*\.pdf$/, pages, 'securite');
  await close_preview(d, opener);
  await d.getByRole('button', { name: 'Fermer' }).click();
  await expect(d).toHaveCount(0);
});

const BENCH_FILE = 'BANC V2.1 48V 50A 52.10V 42.00V 20.0A 36000s 60s 01/03/2026_08:00:00\r\nREM1 Courbe client: SNCF\r\nREM2 Testeur: Hélène\r\nREM3 Remarque: essai\r\n0 52.10 20.0 0.0\r\n60 51.90 20.0 0.3\r\n120 51.70 20.0 0.7\r\n180 51.50 20.0 1.0\r\n';

test('a battery dossier is previewed from its editor and printed from the preview', async () => {
  await openFolder(/Décharges batteries/);
  await page.locator('#bench-files').setInputFiles([{ name: 'essai.txt', mimeType: 'text/plain', buffer: Buffer.from(BENCH_FILE) }]);
  const d = page.getByRole('dialog', { name: /Test autonomie batterie/ });
  await expect(d.getByTestId('bench-recording')).toContainText('essai.txt · 4 points');
  const opener = d.getByRole('button', { name: 'Aperçu' });
  const pages = await open_preview(d, opener, /^Poste 77 Vémars - .*Test autonomie batterie/);
  await shots('batterie');
  await print_refused(viewer(), /Test autonomie batterie.*\.pdf$/, pages, 'batterie');
  await close_preview(d, opener);
  await d.getByRole('button', { name: 'Fermer' }).click();
  await page.getByRole('alertdialog', { name: 'Abandonner le nouvel essai ?' }).getByRole('button', { name: 'Abandonner l’essai' }).click();
  await expect(d).toHaveCount(0);
});

test('a bench file imported, its dossier previewed and printed, the preview closed before the print answers: no page error', async () => {
  const errors: string[] = [];
  const heard = (e: Error) => errors.push(String(e));
  page.on('pageerror', heard);
  await page.locator('#bench-files').setInputFiles([{ name: 'essai.txt', mimeType: 'text/plain', buffer: Buffer.from(BENCH_FILE) }]);
  const d = page.getByRole('dialog', { name: /Test autonomie batterie/ });
  await expect(d.getByTestId('bench-recording')).toContainText('essai.txt · 4 points');
  const opener = d.getByRole('button', { name: 'Aperçu' });
  await opener.click();
  await expect(viewer()).toBeVisible();
  // The print's answer held back until the preview is closed.
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  let asked = false;
  await page.route('**/ipc', async (route) => {
    if (!(route.request().postData() ?? '').includes('"print_ite"')) return route.fallback();
    asked = true;
    await held;
    return route.fallback();
  });
  await viewer().getByRole('button', { name: 'Imprimer' }).click();
  await expect.poll(() => asked).toBe(true);
  await page.keyboard.press('Escape');
  await expect(viewer()).toHaveCount(0);
  release();
  // The refusal arrives for a preview no longer shown: nothing is said for it, nothing breaks.
  await page.waitForTimeout(500);
  await page.unroute('**/ipc');
  await expect(d.getByTestId('print-fallback')).toHaveCount(0);
  await expect(d).toBeVisible();
  page.off('pageerror', heard);
  expect(errors).toEqual([]);
  await d.getByRole('button', { name: 'Fermer', exact: true }).first().click();
  await page.getByRole('alertdialog', { name: 'Abandonner le nouvel essai ?' }).getByRole('button', { name: 'Abandonner l’essai' }).click();
  await expect(d).toHaveCount(0);
});
