// A new user's first morning, from an empty data folder: the administrator, a project, its base and poste,
// an insulation sheet saved, reopened and exported (the PDF checked by qpdf, the workbook opened by
// LibreOffice) — with no maintenance settings ever saved. Every screen has its own address: a reload lands
// back on it, Back returns to the previous one. Then the same screens at a tablet's 768×1024 with a finger:
// targets of 44 px, nothing scrolling sideways; and both themes through axe-core.
import { test, expect, type Browser, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { serve, artifact, page_ipc, type Served } from './server';
import { libreoffice_to_pdf } from './office';
import { axe, overflow, small_targets } from './checks';

const ADMIN = { firstName: 'Inès', lastName: 'Garnier', username: 'igarnier', password: 'signalisation-est-2026' };
const NUMBER = 'VT-2026-014';

let served: Served;
let page: Page;
let projectId = '';
let sheetId = '';
const places: { name: string; hash: string; heading: RegExp | string }[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

const heading = (name: RegExp | string) => page.getByRole('heading', { name, level: 1 });
const hash = () => page.evaluate(() => window.location.hash);
const previewState = () => page.locator('[data-preview-state]');

/** Reloads and expects the same screen, at the same address, still signed in. */
async function reload_lands_back(name: RegExp | string) {
  const before = await hash();
  await page.reload();
  await expect(heading(name)).toBeVisible();
  expect(await hash()).toBe(before);
  await expect(page.getByLabel('Identifiant')).toHaveCount(0);
}

test('the administrator, the first project, its base and poste, each screen with its address', async () => {
  await page.goto(served.address);
  await page.getByLabel('Prénom').fill(ADMIN.firstName);
  await page.getByLabel('Nom', { exact: true }).fill(ADMIN.lastName);
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByLabel('Confirmer le mot de passe').fill(ADMIN.password);
  await page.getByRole('button', { name: 'Créer mon espace' }).click();
  await expect(heading('Tableau de bord')).toBeVisible();
  places.push({ name: 'tableau-de-bord', hash: await hash(), heading: 'Tableau de bord' });

  const nav = page.getByRole('navigation', { name: 'Navigation principale' });
  await nav.getByRole('button', { name: 'Chantiers' }).click();
  await expect(page).toHaveURL(/#\/chantiers$/);
  await page.getByRole('button', { name: 'Créer mon premier chantier' }).click();
  await expect(page).toHaveURL(/#\/chantiers\/nouveau$/);
  await reload_lands_back('Nouveau chantier');
  await page.getByLabel('Nom du projet *').fill('Poste de Creil');
  await page.getByLabel('Numéro / référence du projet *').fill(NUMBER);
  await page.getByRole('button', { name: 'Générer le chantier' }).click();
  await expect(heading('Poste de Creil')).toBeVisible();
  projectId = (await hash()).split('/')[2];
  expect(projectId).toMatch(/^[0-9a-f-]{36}$/);
  await reload_lands_back('Poste de Creil');
  places.push({ name: 'chantier', hash: await hash(), heading: 'Poste de Creil' });

  // The folder of VT books opens the area on this project.
  await expect(page.getByRole('button', { name: /Cahiers VT \/ Contrôles/ })).toBeEnabled();

  await page.getByRole('button', { name: /Données d’entrée/ }).click();
  await expect(page).toHaveURL(new RegExp(`#/chantiers/${projectId}/donnees$`));
  await reload_lands_back('Données d’entrée');
  places.push({ name: 'donnees', hash: await hash(), heading: 'Données d’entrée' });
  await page.getByRole('button', { name: 'Ajouter une base' }).click();
  let dialog = page.getByRole('dialog', { name: 'Ajouter une base' });
  await dialog.getByLabel('Désignation *').fill('Base de Creil');
  await dialog.getByRole('button', { name: /Enregistrer/ }).click();
  await expect(dialog).toHaveCount(0);
  await page.getByRole('button', { name: 'Ajouter un poste' }).click();
  dialog = page.getByRole('dialog', { name: 'Ajouter un poste' });
  await dialog.getByLabel('Désignation *').fill('PRS Creil');
  await dialog.getByLabel('Base de rattachement').selectOption({ label: 'Base de Creil' });
  await dialog.getByRole('button', { name: /Enregistrer/ }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole('strong').filter({ hasText: 'PRS Creil' })).toBeVisible();

  // Back returns to the project page, Forward to the input data.
  await page.goBack();
  await expect(heading('Poste de Creil')).toBeVisible();
  await page.goForward();
  await expect(heading('Données d’entrée')).toBeVisible();
});

test('an insulation sheet on a project without maintenance settings: preview, save, reopen, reload', async () => {
  // Nothing was ever saved for the sheets' logo and footers: the core lists an object whose only member is
  // "logoHash", null, and the screens below work without any footer map.
  const listing = await page_ipc(page, 'maintenance_list', { projectId });
  expect(listing.ok.settings).toEqual({ logoHash: null });

  await page.goBack();
  await expect(heading('Poste de Creil')).toBeVisible();
  await page.getByRole('button', { name: /Fiches de maintenance/ }).click();
  await expect(heading('Fiches de maintenance')).toBeVisible();
  await expect(page).toHaveURL(new RegExp(`#/chantiers/${projectId}/maintenance$`));
  places.push({ name: 'maintenance', hash: await hash(), heading: 'Fiches de maintenance' });
  await page.getByRole('button', { name: 'Nouvelle fiche', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByRole('radio', { name: /^Poste \(/ }).check();
  await dialog.getByLabel('Isolement du poste').check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  // The live preview finishes (it never did without footers).
  await expect(previewState()).toHaveText(/^À jour · \d+ pages?$/, { timeout: 30_000 });
  await page.getByLabel('Lieu').fill('PRS Creil');
  await page.getByRole('button', { name: 'Nouveau relevé' }).click();
  const releve = page.getByRole('article', { name: /^Relevé du / });
  await releve.getByLabel(/24 V poste : Isolement/).fill('12');
  await releve.getByLabel('Nom et grade de l’agent').fill('I. Garnier, TO');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByText('Fiche « Isolement du poste » enregistrée.')).toBeVisible();
  await expect(page).toHaveURL(new RegExp(`#/chantiers/${projectId}/maintenance/[0-9a-f-]{36}$`));
  sheetId = (await hash()).split('/').pop()!;
  await expect(previewState()).toHaveText(/^À jour · \d+ pages?$/, { timeout: 30_000 });

  // A reload opens the same sheet again, saved.
  await page.reload();
  await expect(page.getByRole('heading', { name: /Isolement du poste/ })).toBeVisible();
  await expect(page.getByRole('heading', { name: /Isolement du poste/ })).not.toContainText('Nouvelle fiche');
  await expect(page.getByLabel('Lieu')).toHaveValue('PRS Creil');
  expect(await hash()).toBe(`#/chantiers/${projectId}/maintenance/${sheetId}`);
  places.push({ name: 'fiche', hash: await hash(), heading: /Isolement du poste/ });

  // Back to the list, and the sheet reopens from its card.
  await page.goBack();
  await expect(heading('Fiches de maintenance')).toBeVisible();
  await page.getByRole('tab', { name: /Poste/ }).click();
  await page.getByRole('region', { name: 'Isolement du poste' }).getByRole('button', { name: /Dernier relevé/ }).click();
  await expect(page.getByLabel('Lieu')).toHaveValue('PRS Creil');
});

test('the saved sheet exports: the PDF passes qpdf, the workbook opens in LibreOffice', async () => {
  const folder = served.exportDir!;
  await page.getByRole('button', { name: 'PDF', exact: true }).click();
  await expect(page.getByText(/^PDF enregistré : /)).toBeVisible({ timeout: 30_000 });
  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  await expect(page.getByText(/^Classeur Excel enregistré : /)).toBeVisible({ timeout: 30_000 });
  const files = readdirSync(folder);
  const pdf = files.find((f) => f.endsWith('.pdf'))!;
  const book = files.find((f) => f.endsWith('.xlsx'))!;
  expect(pdf).toBe('PRS Creil - Isolement du poste.pdf');
  execFileSync('qpdf', ['--check', join(folder, pdf)], { stdio: 'pipe' });
  const out = join(folder, 'lo');
  mkdirSync(out);
  const [converted] = libreoffice_to_pdf([join(folder, book)], out);
  execFileSync('qpdf', ['--check', converted], { stdio: 'pipe' });
});

test('the counters say what they count: one maintenance sheet', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Tableau de bord' }).click();
  const counters = page.getByRole('list', { name: 'Compteurs des chantiers ouverts' });
  await expect(counters.getByRole('listitem').filter({ hasText: 'Fiches de maintenance' })).toContainText('1');
  await expect(page.getByText('Tout est à jour')).toBeVisible();
  // The list of projects has its own address.
  await page.evaluate(() => (window.location.hash = '#/chantiers'));
  const card = page.getByRole('button', { name: new RegExp(NUMBER) });
  await expect(card).toContainText('1 Maintenance');
  await expect(card).not.toContainText('Fiches ITE');
});

async function touch_page(browser: Browser, theme: string) {
  const context = await browser.newContext({
    viewport: { width: 768, height: 1024 },
    hasTouch: true,
    bypassCSP: true,
    locale: 'fr-FR',
  });
  await context.addInitScript((t) => window.localStorage.setItem('theme', t), theme);
  const p = await context.newPage();
  return { context, page: p };
}

test('at 768×1024 with a finger, in both themes: the workspace, 44 px targets, no sideways scroll, no serious axe violation', async ({ browser }) => {
  for (const theme of ['light', 'dark']) {
    const { context, page: tablet } = await touch_page(browser, theme);
    try {
      await tablet.goto(served.address);
      await expect(tablet.getByRole('navigation', { name: 'Navigation principale' }).or(tablet.locator('.workspace')).first()).toBeVisible();
      // A touch screen on a computer keeps the workspace; the terrain layout is for phones and tablets' own agents.
      expect(await tablet.evaluate(() => document.documentElement.classList.contains('terrain'))).toBe(false);
      expect(await tablet.evaluate(() => document.documentElement.classList.contains('touch'))).toBe(true);
      const found: string[] = [];
      for (const place of places) {
        await tablet.evaluate((h) => (window.location.hash = h), place.hash);
        await expect(tablet.getByRole('heading', { name: place.heading }).first()).toBeVisible();
        if (place.name === 'fiche') await expect(tablet.locator('[data-preview-state]')).toHaveText(/^À jour/, { timeout: 30_000 });
        await tablet.screenshot({ path: artifact(`story-768x1024-${theme}-${place.name}.png`), fullPage: true });
        for (const s of await small_targets(tablet, 44)) found.push(`${theme} ${place.name}: ${s}`);
        const wide = await overflow(tablet);
        if (wide > 0) found.push(`${theme} ${place.name}: ${wide} px sideways`);
        for (const v of await axe(tablet)) found.push(`${theme} ${place.name}: ${v}`);
      }
      expect(found).toEqual([]);
    } finally {
      await context.close();
    }
  }
});
