// Field use, as a technician meets it: input typed into a new maintenance sheet, a saved one, a cable sheet and a
// work sheet survives a reload (offered back with every value), and every way out of an editor (the sidebar, the
// palette, Back, a reload, a close of the page) asks first. A sheet's general observations and its readings out of
// limits reach its PDF (pdftotext) and its workbook (openpyxl), for every sheet type the poste's PDF holds. A core
// that stops answering is told on the dashboard, with a retry, and what was typed stays. At 768×1024 and 390×844
// with a finger, the same screens keep 44 px targets and do not scroll sideways.
import { test, expect, type Browser, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { artifact, page_ipc, reload_answering, serve, type Served } from './server';
import { create_admin_and_sign_in, first_installation_id, open_project_folder, project_with_installation } from './field_setup';
import { overflow, small_targets } from './checks';
import { CATALOGUE, new_sheet } from '../../../web/src/maintenance/catalogue';

const ADMIN = { firstName: 'Léa', lastName: 'Fournier', username: 'lfournier', password: 'voie-unique-nord-2026' };
const HEAD = { name: 'Poste de Mitry', number: 'FU-2026-007', line: 'Paris à Soissons' };
const PYTHON = '/usr/bin/python3';

let served: Served;
let page: Page;
let projectId = '';
let installationId = '';
let sheetId = '';
const places: { name: string; hash: string; heading: RegExp | string }[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  // A page of a context of its own: closing a page the browser made alone skips the question before leaving.
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Mitry' }, { name: 'SEI 13', line: 'Paris à Soissons', order: '1' });
  installationId = await first_installation_id(page, projectId);
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const sidebar = () => page.getByRole('navigation', { name: 'Navigation principale' });
const hash = () => page.evaluate(() => window.location.hash);
const question = (title: string | RegExp) => page.getByRole('alertdialog', { name: title });

const reload = () => reload_answering(page);

/** Every way out of the editor asks `title` and, refused, leaves the editor as it was. */
async function every_way_out_asks(title: string | RegExp, still: () => Promise<void>) {
  const where = await hash();
  // A close of the page is held by the browser's question; refused, the page stays.
  let asked = '';
  page.once('dialog', (d) => {
    asked = d.type();
    void d.dismiss();
  });
  await page.close({ runBeforeUnload: true });
  await expect.poll(() => asked).toBe('beforeunload');
  expect(page.isClosed()).toBe(false);
  await still();
  // The sidebar.
  await sidebar().getByRole('button', { name: 'Tableau de bord' }).click();
  await question(title).getByRole('button', { name: /^(Annuler|Rester sur la fiche)$/ }).click();
  await still();
  // The palette.
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Navigation rapide' });
  await palette.getByPlaceholder('Rechercher une page…').fill('Outils');
  await page.keyboard.press('Enter');
  await question(title).getByRole('button', { name: /^(Annuler|Rester sur la fiche)$/ }).click();
  await still();
  // Back: the address returns to the editor's.
  await page.goBack();
  await question(title).getByRole('button', { name: /^(Annuler|Rester sur la fiche)$/ }).click();
  await still();
  await expect.poll(hash).toBe(where);
}

test('a new maintenance sheet: every way out asks, a reload offers its draft back with every value, saved it is gone', async () => {
  await open_project_folder(page, HEAD, /Fiches de maintenance/);
  await page.getByRole('button', { name: 'Nouvelle fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByRole('radio', { name: /^Poste \(/ }).check();
  await dialog.getByLabel('Isolement du poste').check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  // A new sheet is named by its type, not by an empty repère.
  await expect(page.getByRole('heading', { name: /Isolement du poste/, level: 1 })).toContainText('Nouvelle fiche');

  await page.getByLabel('Ligne de').fill('Paris-Nord');
  await page.getByLabel('Lieu').fill('SEI 13 Mitry');
  await page.getByLabel('24 V poste : Valeur minimale admissible').selectOption('0,05');
  await page.getByRole('button', { name: 'Nouveau relevé' }).click();
  const releve = page.getByRole('article', { name: /^Relevé du / });
  await releve.getByLabel('Date').fill('2026-03-12');
  // A letter in a reading is refused and said; the reading keeps its digits.
  await releve.getByLabel(/24 V poste : Isolement/).pressSequentially('0,0a4');
  await expect(releve.getByText('« a » refusé', { exact: false })).toBeVisible();
  await expect(releve.getByLabel(/24 V poste : Isolement/)).toHaveValue('0,04');
  // Out of limits: marked by a sign and said in words, not by its colour alone.
  await expect(releve.getByLabel(/24 V poste : Isolement/)).toHaveAttribute('aria-invalid', 'true');
  await expect(releve.locator('.limit-flag')).toHaveCount(1);
  await expect(releve.locator('.limit-flag')).toContainText('Hors limites (≥ 0,05)');
  await releve.getByLabel(/BAF 1 : Isolement/).fill('> 1000');
  await releve.getByLabel('Nom et grade de l’agent').fill('J. Martin, TO');
  await releve.getByLabel('Observations').fill('Boîte de jonction humide');
  await page.getByLabel('Observations générales').fill('Câble 24 V à reprendre — É, Č, œ, ≤ 5 MΩ');

  await every_way_out_asks('Abandonner la nouvelle fiche ?', async () => {
    await expect(page.getByLabel('Observations générales')).toHaveValue('Câble 24 V à reprendre — É, Č, œ, ≤ 5 MΩ');
  });

  expect(await reload()).toEqual(['beforeunload']);
  const drafts = page.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(drafts).toContainText('Isolement du poste · SEI 13');
  await drafts.getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByRole('heading', { name: /Isolement du poste/, level: 1 })).toContainText('Nouvelle fiche');
  await expect(page.getByLabel('Ligne de')).toHaveValue('Paris-Nord');
  await expect(page.getByLabel('Lieu')).toHaveValue('SEI 13 Mitry');
  await expect(page.getByLabel('24 V poste : Valeur minimale admissible')).toHaveValue('0,05');
  const back = page.getByRole('article', { name: 'Relevé du 12/03/2026' });
  await expect(back.getByLabel(/24 V poste : Isolement/)).toHaveValue('0,04');
  await expect(back.getByLabel(/BAF 1 : Isolement/)).toHaveValue('> 1000');
  await expect(back.getByLabel('Nom et grade de l’agent')).toHaveValue('J. Martin, TO');
  await expect(back.getByLabel('Observations')).toHaveValue('Boîte de jonction humide');
  await expect(page.getByLabel('Observations générales')).toHaveValue('Câble 24 V à reprendre — É, Č, œ, ≤ 5 MΩ');

  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByText('Fiche « Isolement du poste » enregistrée.')).toBeVisible();
  await expect.poll(hash).toMatch(/\/maintenance\/[0-9a-f-]{36}$/);
  sheetId = (await hash()).split('/').pop()!;
  // Saved: nothing is asked, nothing is offered back.
  expect(await reload()).toEqual([]);
  await expect(page.getByRole('region', { name: /^Saisie non enregistrée/ })).toHaveCount(0);
  places.push({ name: 'fiche', hash: await hash(), heading: /Isolement du poste/ });
});

test('a saved maintenance sheet: typed over, a reload offers the input back; a core that stops keeps it on screen', async () => {
  const releve = page.getByRole('article', { name: 'Relevé du 12/03/2026' });
  await releve.getByLabel(/BAF 2 : Isolement/).fill('850');
  await page.getByLabel('Observations générales').fill('Reprise du câble 24 V prévue en avril.');
  await every_way_out_asks('Quitter sans enregistrer ?', async () => {
    await expect(page.getByLabel('Observations générales')).toHaveValue('Reprise du câble 24 V prévue en avril.');
  });
  expect(await reload()).toEqual(['beforeunload']);
  // The address reopens the sheet as saved; the input kept is offered before anything is typed over it.
  await expect(page.getByLabel('Observations générales')).toHaveValue('Câble 24 V à reprendre — É, Č, œ, ≤ 5 MΩ');
  const offer = page.getByRole('region', { name: 'Saisie non enregistrée' });
  await offer.getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(page.getByLabel('Observations générales')).toHaveValue('Reprise du câble 24 V prévue en avril.');
  await expect(page.getByRole('article', { name: 'Relevé du 12/03/2026' }).getByLabel(/BAF 2 : Isolement/)).toHaveValue('850');

  // The core stops answering: the save fails with the unreachable sentence, the frame says so, the input stays.
  await page.route('**/ipc', (route) => route.abort());
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByRole('alert').filter({ hasText: 'Impossible de joindre le service local.' }).first()).toBeVisible();
  await expect(page.getByTestId('connection-pill')).toContainText('Service local injoignable');
  await expect(page.getByLabel('Observations générales')).toHaveValue('Reprise du câble 24 V prévue en avril.');
  await page.unroute('**/ipc');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByText('Fiche « Isolement du poste » enregistrée.')).toBeVisible();
  await expect(page.getByTestId('connection-pill')).toContainText('Mode local historique');
});

const saved_paths = new Set<string>();
/** The path a save told in its notice ("PDF enregistré : <path>"). */
async function saved_path(prefix: string): Promise<string> {
  // An earlier export's notice may still be on screen: the file is the one not told before (a same-name export
  // is written under a new name, so every export has a path of its own).
  const head = new RegExp(`^${prefix} : `);
  const notices = page.getByText(head);
  let path = '';
  await expect.poll(async () => {
    path = (await notices.allTextContents()).map((t) => t.replace(head, '').trim()).find((p) => !saved_paths.has(p)) ?? '';
    return path;
  }).not.toBe('');
  saved_paths.add(path);
  return path;
}

function pdf_text(path: string): string {
  execFileSync('qpdf', ['--check', path], { stdio: 'pipe' });
  return execFileSync('pdftotext', ['-layout', path, '-']).toString();
}

function workbook_texts(path: string): Record<string, string[]> {
  return JSON.parse(execFileSync(PYTHON, ['-c', `
import json, sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
print(json.dumps({ws.title: [str(c.value) for row in ws.iter_rows() for c in row if c.value is not None] for ws in wb.worksheets}))
`, path]).toString());
}

test('the sheet’s general observations and its readings out of limits reach its PDF and its workbook', async () => {
  await page.getByRole('button', { name: 'PDF', exact: true }).click();
  const text = pdf_text(await saved_path('PDF enregistré'));
  expect(text).toContain('Observations générales');
  expect(text).toContain('Reprise du câble 24 V prévue en avril.');
  expect(text).toContain('Valeurs hors limites');
  expect(text).toContain('▲ Relevé du 12/03/2026 · 24 V poste · Isolement / terre : 0,04 MΩ');
  expect(text).toContain('(limites ≥ 0,05)');

  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  const book = workbook_texts(await saved_path('Classeur Excel enregistré'));
  const extra = book['Observations et hors limites'];
  expect(extra).toContain('Reprise du câble 24 V prévue en avril.');
  expect(extra.some((t) => t.startsWith('▲ Relevé du 12/03/2026 · 24 V poste · Isolement / terre : 0,04 MΩ'))).toBe(true);
  // The measure typed "0,04" is a number of the form's sheet, which Excel sums and sorts; the PDF printed it as typed.
  expect(book.Feuil1).toContain('0.04');
  expect(book.Feuil1).not.toContain('0,04');
});

test('every sheet type the poste’s PDF holds carries its observations, and the workbooks of both writers', async () => {
  // One sheet of every other type on the poste, each with observations of its own.
  const types = CATALOGUE.filter((t) => !t.legacy && t.id !== 'isolement' && t.id !== 'cdv-ite');
  const poste = { id: installationId, name: 'SEI 13', track: '', pk: '', line: '', lineName: 'Paris à Soissons' };
  for (const [i, type] of types.entries()) {
    const sheet = { ...new_sheet(type, poste, HEAD.line), repere: type.repere ? `R${i + 1}` : '', observations: `Observation numéro ${i + 1} du type ${type.id}.` };
    expect((await ipc('maintenance_save', { projectId, id: null, expectedRevision: 0, sheet })).error).toBeUndefined();
  }
  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  await page.getByRole('button', { name: 'PDF du poste' }).click();
  const text = pdf_text(await saved_path('PDF enregistré')).replace(/\s+/g, ' ');
  const missing = types.map((t, i) => `Observation numéro ${i + 1} du type ${t.id}.`).filter((line) => !text.includes(line));
  expect(missing).toEqual([]);

  // The workbook of a battery sheet is written by its own writer: it carries them too.
  await page.getByRole('tab', { name: /^Poste/ }).click();
  await page.getByRole('button', { name: /^Batterie SCP – SCPE – SCPEG/ }).first().click();
  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  const book = workbook_texts(await saved_path('Classeur Excel enregistré'));
  const n = types.findIndex((t) => t.id === 'batterie-scp-scpe-scpeg') + 1;
  expect(book['Observations et hors limites']).toContain(`Observation numéro ${n} du type batterie-scp-scpe-scpeg.`);
  // Opened and left untouched, a sheet asks nothing on its way out.
  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  await expect(page.getByRole('heading', { name: 'Fiches de maintenance', level: 1 })).toBeVisible();
});

test('a cable sheet: a reload offers the new cable back with every value; closing it asks, and stays', async () => {
  await open_project_folder(page, HEAD, /Fiches câbles/);
  places.push({ name: 'cables', hash: await hash(), heading: 'Fiches de vie câbles' });
  await page.getByRole('button', { name: 'Nouveau câble' }).click();
  await page.getByRole('dialog', { name: 'Nouveau câble' }).getByRole('button', { name: 'Créer la fiche' }).click();
  const editor = page.getByRole('dialog', { name: 'Nouveau câble' });
  await editor.getByLabel('Nom du câble').fill('CAB-12 SEI 13');
  await page.getByRole('dialog', { name: 'CAB-12 SEI 13' }).getByLabel('N° de fiche').fill('0042');
  const cable = page.getByRole('dialog', { name: 'CAB-12 SEI 13' });
  await cable.getByLabel('Voie', { exact: true }).fill('V1');
  // The PK as typed, not yet read into the sheet.
  await cable.getByLabel('PK', { exact: true }).fill('12+300');
  // Escape asks, and the way back stays on the sheet.
  await page.keyboard.press('Escape');
  await question('Quitter sans enregistrer ?').getByRole('button', { name: 'Rester sur la fiche' }).click();
  await expect(cable.getByLabel('N° de fiche')).toHaveValue('0042');

  expect(await reload()).toEqual(['beforeunload']);
  const drafts = page.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(drafts).toContainText('CAB-12 SEI 13 · SEI 13');
  await drafts.getByRole('button', { name: 'Reprendre' }).click();
  await expect(cable.getByLabel('Nom du câble')).toHaveValue('CAB-12 SEI 13');
  await expect(cable.getByLabel('N° de fiche')).toHaveValue('0042');
  await expect(cable.getByLabel('Voie', { exact: true })).toHaveValue('V1');
  await expect(cable.getByLabel('PK', { exact: true })).toHaveValue('12+300');
  // The palette does not open over the sheet's dialog: the sheet is saved or closed first.
  await page.keyboard.press('Control+k');
  await expect(page.getByRole('dialog', { name: 'Navigation rapide' })).toHaveCount(0);
  await expect(cable.getByLabel('PK', { exact: true })).toHaveValue('12+300');
  await cable.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « CAB-12 SEI 13 » enregistré');
  expect(await reload()).toEqual([]);
  await expect(page.getByRole('region', { name: 'Saisies non enregistrées' })).toHaveCount(0);
});

test('a work sheet: values typed on return survive a reload, every way out asks, saved nothing is left', async () => {
  const reference = {
    docType: 'consignes',
    cdv: [{ marker: 'CV12', frequency: '1700', track: 'V1', pk: '12+300', ranges: { Uve: { min: 2, max: 5 }, Icc: { min: 0.6, max: null } } }],
    bsp: [],
    dcv: [],
  };
  expect((await ipc('work_sheet_save', { projectId, id: null, expectedRevision: 0, doc: reference })).error).toBeUndefined();
  await open_project_folder(page, HEAD, /Fiches de travaux/);
  places.push({ name: 'travaux', hash: await hash(), heading: 'Fiches de travaux' });
  await page.getByRole('button', { name: 'Nouvelle fiche de travail' }).click();
  const create = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await create.getByLabel('Poste').fill('SEI 13');
  await create.getByRole('button', { name: 'Créer la fiche' }).click();
  const value = page.getByLabel(/^CV12 Uve Sens 1/);
  await value.fill('3,2');
  await page.getByLabel('Agents').fill('P. Durand');
  await every_way_out_asks('Quitter sans enregistrer ?', async () => {
    await expect(page.getByLabel(/^CV12 Uve Sens 1/)).toHaveValue('3,2');
  });
  expect(await reload()).toEqual(['beforeunload']);
  const drafts = page.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(drafts).toHaveCount(1);
  await drafts.getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByLabel(/^CV12 Uve Sens 1/)).toHaveValue('3,2');
  await expect(page.getByLabel('Agents')).toHaveValue('P. Durand');
  await page.getByLabel('Agents').press('Enter');
  await page.getByRole('button', { name: 'Enregistrer les valeurs' }).click();
  await expect(page.getByTestId('ws-bilan')).toBeVisible();
  await expect.poll(async () => (await ipc('work_sheet_list', { projectId })).ok.items[0].doc.rows[0].values['Uve|Sens 1']).toBe('3,2');
  expect(await reload()).toEqual([]);
  await expect(page.getByRole('region', { name: 'Saisies non enregistrées' })).toHaveCount(0);
});

test('with the core stopped, the dashboard says so instead of reassuring, and comes back with a retry', async () => {
  await page.route('**/ipc', (route) => route.abort());
  await sidebar().getByRole('button', { name: 'Tableau de bord' }).click();
  const alert = page.getByRole('alert', { name: 'Données indisponibles' });
  await expect(alert).toContainText('Service local injoignable');
  await expect(alert).toContainText('Impossible de joindre le service local.');
  await expect(page.getByText('Tout est à jour')).toHaveCount(0);
  await expect(page.getByText('Rien d’urgent : bonne journée sur les voies.')).toHaveCount(0);
  await expect(page.getByRole('list', { name: 'Compteurs des chantiers ouverts' })).toHaveCount(0);
  await expect(page.getByTestId('connection-pill')).toContainText('Service local injoignable');
  await page.screenshot({ path: artifact('field-use-service-injoignable.png') });
  await page.unroute('**/ipc');
  await alert.getByRole('button', { name: 'Réessayer' }).click();
  await expect(page.getByRole('list', { name: 'Compteurs des chantiers ouverts' })).toBeVisible();
  await expect(page.getByTestId('connection-pill')).toContainText('Mode local historique');
  places.push({ name: 'tableau-de-bord', hash: await hash(), heading: 'Tableau de bord' });
  places.push({ name: 'parametres', hash: '#/parametres', heading: 'Paramètres' });
});

/** The copies of unsaved plan work kept in the web view's storage (local mode), by plan id. */
async function kept_plans(): Promise<Record<string, { value: { name: string; objects: { id: string }[] } }>> {
  return page.evaluate((project) => {
    const out: Record<string, unknown> = {};
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i) ?? '';
      if (key.startsWith('quentrovia.draft:') && key.includes(`:geo:${project}:`)) out[key.split(':').pop()!] = JSON.parse(localStorage.getItem(key)!);
    }
    return out;
  }, projectId) as never;
}

test('a geographic plan drawn: every way out asks, the copy is offered back with every object, saved nothing is left', async () => {
  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await page.getByLabel('Nom de la situation').fill('Faisceau nord');
  await page.getByLabel('Nom de la situation').press('Tab');
  const palette = page.getByRole('navigation', { name: 'Palette' });
  await palette.getByRole('button', { name: 'Voie', exact: true }).click();
  await palette.getByRole('button', { name: 'Voie', exact: true }).click();
  await palette.getByText('Voies et zones').click();
  for (const item of ['Joint', 'Annotation']) await palette.getByRole('button', { name: item, exact: true }).click();
  await palette.getByText('Installations', { exact: true }).click();
  await palette.getByRole('button', { name: 'Centre', exact: true }).click();
  await palette.getByText('Signaux lumineux').click();
  await palette.locator('details[open]').last().locator('.geo-item').first().click();
  // The last object moved by the keyboard: its place is part of the work too.
  await page.getByRole('application', { name: /^Dessin de la situation/ }).focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.getByTestId('geo-state')).toHaveText('Modifications non enregistrées');
  await expect.poll(async () => Object.values(await kept_plans()).map((c) => [c.value.name, c.value.objects.length])).toEqual([['Faisceau nord', 6]]);
  const [planId, copy] = Object.entries(await kept_plans())[0];

  await every_way_out_asks('Quitter sans enregistrer ?', async () => {
    await expect(page.getByTestId('geo-state')).toHaveText('Modifications non enregistrées');
    await expect(page.getByLabel('Nom de la situation')).toHaveValue('Faisceau nord');
  });
  await expect(question('Quitter sans enregistrer ?')).toHaveCount(0);
  // Left by the side menu after all: the copy stays, and the plans screen offers it.
  await sidebar().getByRole('button', { name: 'Tableau de bord' }).click();
  const asked = question('Quitter sans enregistrer ?');
  await expect(asked).toContainText('Une copie de secours reste sur cet appareil');
  await asked.getByRole('button', { name: 'Quitter sans enregistrer' }).click();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
  expect(Object.keys(await kept_plans())).toEqual([planId]);
  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  // A reload asks nothing now (nothing is on screen), and the copy is still offered.
  expect(await reload()).toEqual([]);
  const offered = page.getByRole('region', { name: 'Saisies à récupérer' });
  await expect(offered).toContainText('Saisies à récupérer (1)');
  await expect(offered).toContainText('Copies de secours de saisies non enregistrées. Reprenez-les pour les vérifier avant d’enregistrer ; aucun envoi automatique n’est effectué.');
  await expect(offered).toContainText('Faisceau nord · conservée le');
  await expect(offered).toContainText('jamais enregistrée · 6 objets');
  await offered.getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByLabel('Nom de la situation')).toHaveValue('Faisceau nord');
  await expect(page.getByTestId('geo-note')).toHaveText('Copie reprise : vérifiez-la avant d’enregistrer.');
  await expect(offered).toHaveCount(0);
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByTestId('geo-note')).toHaveText('Enregistré localement · révision 1');
  // Saved with every object as it was drawn; the copy is gone and nothing asks any more.
  const saved = ((await ipc('geo_list', { projectId })).ok.items as { id: string; name: string; objects: unknown[] }[]).find((p) => p.id === planId)!;
  expect([saved.name, saved.objects]).toEqual([copy.value.name, copy.value.objects]);
  expect(await kept_plans()).toEqual({});
  expect(await reload()).toEqual([]);
  await expect(page.getByRole('region', { name: 'Saisies à récupérer' })).toHaveCount(0);
});

test('with a mouse at 1366×768, the geographic plans: the chosen project shown, 24 px targets, no sideways scroll', async () => {
  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  await expect(page.getByLabel('Sélectionner un chantier')).toHaveValue(projectId);
  await expect(page.getByLabel('Sélectionner un chantier').locator('option:checked')).toHaveText(`${HEAD.number} · ${HEAD.name}`);
  const found: string[] = [];
  const width = await page.getByLabel('Ouvrir une situation').evaluate((e) => e.getBoundingClientRect().width);
  if (width < 200) found.push(`choix: "Ouvrir une situation" ${Math.round(width)} px wide`);
  for (const s of await small_targets(page, 24)) found.push(`choix: ${s}`);
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await expect(page.locator('.geo-editor')).toBeVisible();
  await page.screenshot({ path: artifact('field-use-1366x768-situation.png') });
  for (const s of await small_targets(page, 24)) found.push(`éditeur: ${s}`);
  if ((await overflow(page)) > 0) found.push('éditeur: sideways scroll');
  expect(found).toEqual([]);
});

async function finger(browser: Browser, width: number, height: number) {
  const context = await browser.newContext({ viewport: { width, height }, hasTouch: true, locale: 'fr-FR' });
  return { context, page: await context.newPage() };
}

test('with a finger at 768×1024 and 390×844: 44 px targets and no sideways scroll on these screens', async ({ browser }) => {
  // A UM 71 CB sheet, for its switches.
  const um71 = CATALOGUE.find((t) => t.id === 'cdv-um71-cb')!;
  const list = (await ipc('maintenance_list', { projectId })).ok.items as { id: string; sheet: { typeId: string } }[];
  const cb = list.find((s) => s.sheet.typeId === um71.id)!;
  places.push({ name: 'um71cb', hash: `#/chantiers/${projectId}/maintenance/${cb.id}`, heading: /^Zone R\d+/ });
  const found: string[] = [];
  for (const [w, h] of [[768, 1024], [390, 844]]) {
    const { context, page: p } = await finger(browser, w, h);
    try {
      await p.goto(served.address);
      await expect(p.locator('.workspace')).toBeVisible();
      for (const place of places) {
        await p.evaluate((to) => (window.location.hash = to), place.hash);
        await expect(p.getByRole('heading', { name: place.heading, level: 1 }).first()).toBeVisible();
        await p.screenshot({ path: artifact(`field-use-${w}x${h}-${place.name}.png`), fullPage: true });
        for (const s of await small_targets(p, 44, '.switch-control, .radio')) found.push(`${w} ${place.name}: ${s}`);
        const wide = await overflow(p);
        if (wide > 0) found.push(`${w} ${place.name}: ${wide} px sideways`);
      }
    } finally {
      await context.close();
    }
  }
  expect(found).toEqual([]);
});
