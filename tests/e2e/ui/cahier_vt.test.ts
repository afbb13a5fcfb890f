// A VT book's whole life through the real core: a VT manager creates it on a project, fills its cover
// (autosaved, a stale save recovered without losing what was typed), adds and points a fiche, raises a
// reserve from a cell and lifts it, validates, closes, archives, makes the next edition, trashes and
// restores it, and exports it; then an agent of the project meets the refusals of that role.
// Screens are photographed at laptop and tablet sizes and checked by axe-core; the exported PDF is
// checked by qpdf and rendered by pdftoppm, the workbook read back as a ZIP of XML parts and opened by
// LibreOffice, whose PDF of it passes qpdf too; a group fiche of twelve DCV and a survey of transformers are read
// back from both (pdftotext, openpyxl), within the whole book and each exported alone.
import { test, expect, type Page, type Request } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { serve, artifact, page_ipc, sign_in_to_dashboard, type Served } from './server';
import { libreoffice_to_pdf } from './office';
import { print_through_pipeline } from './print';
import { TEMPLATES } from '../../../web/src/cahier_vt/templates';
import { all_conform, new_book, operations_of, set_measure, type BookKind, type CahierVt } from '../../../web/src/cahier_vt/model';
import { new_survey, new_unit, SURVEY_FAMILIES } from '../../../web/src/cahier_vt/creation';

const DCV = Array.from({ length: 12 }, (_, i) => `DCV ${i + 1}`);
/** One transformer of the survey, as typed in its line's fields. */
const MATERIAL: Record<string, string> = {
  'Désignation / Type': 'Transformateur TR 220/24', Symbole: '45678901', Constructeur: 'ACME', Fabrication: '2024-03-01',
  'Mise en fonction': '2026-03-02', Fonction: 'Alimentation DCV quai', Ligne: '272000', PK: '23+450', Repère: 'TR 12',
};
const MANAGER = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'cahier-vt-poste-77' };
const AGENT = { firstName: 'Yanis', lastName: 'Benali', username: 'ybenali', password: 'pointage-terrain-77' };

let served: Served;
let page: Page;
let projectId = '';
const consoleErrors: string[] = [];
const FIXTURES = join(process.env.QV_SOURCE_DIR ?? join(__dirname, '../../..'), 'tests/fixtures/ui');

test.describe.configure({ mode: 'serial' });

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  page = await context.newPage();
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  await page.goto(served.address);
  // Accounts and project straight through the core: their screens are tested elsewhere.
  expect((await ipc('create_admin', { input: MANAGER })).ok).toBeTruthy();
  const tech = await ipc('create_user', {
    input: { ...AGENT, email: '', phone: '', role: 'technician' },
  });
  expect(tech.error).toBeUndefined();
  const project = await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Vémars', number: 'VEM-77', companyId: null, status: 'active', details: {} },
  });
  projectId = project.ok;
  expect(projectId).toBeTruthy();
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

const heading = (name: string | RegExp) => page.getByRole('heading', { name, level: 1 });
const saveStatus = () => page.getByTestId('vt-save-status');

const signIn = (who: { username: string; password: string }) => sign_in_to_dashboard(page, who);

async function openBooks() {
  await page.keyboard.press('Control+k');
  const dialog = page.getByRole('dialog', { name: 'Navigation rapide' });
  await page.keyboard.type('contr');
  await dialog.getByRole('option', { name: 'Cahiers VT / Contrôles' }).click();
  await page.getByRole('button', { name: /Poste 77 Vémars/ }).click();
  await expect(page.getByRole('heading', { name: 'Cahiers VT / Contrôles', level: 1 })).toBeVisible();
}

/** Laptop and tablet screenshots, and no serious or critical axe violation. */
async function record(name: string) {
  for (const [w, h] of [
    [1366, 768],
    [1024, 768],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: artifact(`cahier-vt-${name}-${w}x${h}.png`)});
  }
  await page.setViewportSize({ width: 1366, height: 768 });
  const axe = await new AxeBuilder({ page }).analyze();
  const serious = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), name).toEqual([]);
}

async function book(number: string) {
  const list = await ipc('cahier_vt_list', { projectId });
  return list.ok.items.find((b: { cahier: { header: { number: string; indice: string } } }) =>
    `${b.cahier.header.number}-${b.cahier.header.indice}` === number);
}

test('the manager creates a book; missing cover fields are named', async () => {
  await signIn(MANAGER);
  await openBooks();
  await expect(page.getByText('Aucun cahier sur ce chantier')).toBeVisible();
  await record('liste-vide');
  await page.getByRole('button', { name: 'Nouveau cahier' }).click();
  await page.getByRole('dialog', { name: 'Nouveau cahier' }).getByRole('button', { name: 'Cahier VT' }).click();
  const form = page.getByRole('dialog', { name: 'Nouveau cahier VT' });
  await expect(form.getByLabel('Chantier *')).toHaveValue('Poste 77 Vémars');
  await form.getByRole('button', { name: 'Créer le cahier' }).click();
  await expect(form.getByText('Renseignez le nom du cahier, le numéro, l’établissement.')).toBeVisible();
  await form.getByLabel('Nom du cahier *').fill('Cahier VT Poste 77');
  await form.getByLabel('Numéro *').fill('77');
  await form.getByLabel('Établissement *').fill('Infrapôle Nord');
  await form.getByRole('button', { name: 'Créer le cahier' }).click();
  await expect(heading('Cahier VT 77-0')).toBeVisible();
  // A book without fiches opens on its cover; the usual aide-memoire texts came with it.
  await expect(page.getByRole('tab', { name: 'Page de garde' })).toHaveAttribute('aria-selected', 'true');
  expect((await book('77-0')).cahier.aideMemoire).toHaveLength(23);
});

test('the cover is autosaved; a stale save keeps what was typed and offers a reload', async () => {
  await page.getByLabel('Périmètre').fill('Voies 1 et 2, du PK 20 au PK 22');
  await expect(saveStatus()).toHaveText('Enregistré');
  expect((await book('77-0')).cahier.header.perimeter).toBe('Voies 1 et 2, du PK 20 au PK 22');

  // The book changes elsewhere; the next save is refused and nothing typed is lost.
  const elsewhere = await book('77-0');
  elsewhere.cahier.header.centre = 'Centre Nord';
  const saved = await ipc('cahier_vt_save', { id: elsewhere.id, expectedRevision: elsewhere.revision, cahier: elsewhere.cahier, seenActs: null });
  expect(saved.ok?.revision).toBe(elsewhere.revision + 1);
  await page.getByLabel('Ligne').fill('272000');
  await expect(saveStatus()).toContainText('Non enregistré — Le cahier a été modifié ailleurs');
  await expect(page.getByLabel('Ligne')).toHaveValue('272000');
  await page.getByRole('button', { name: 'Recharger le cahier' }).click();
  await expect(saveStatus()).toHaveText('Enregistré');
  const after = await book('77-0');
  expect(after.cahier.header.line).toBe('272000');
  await record('page-de-garde');
  // Leaving the area right after typing still saves what was typed; coming back reopens the book.
  await page.getByLabel('Localisation').fill('Vémars, poste 77');
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Tableau de bord' }).click();
  await expect.poll(async () => (await book('77-0')).cahier.header.location).toBe('Vémars, poste 77');
  await page.keyboard.press('Control+k');
  await page.keyboard.type('contr');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('option', { name: 'Cahiers VT / Contrôles' }).click();
  await page.getByRole('button', { name: /Poste 77 Vémars/ }).click();
  await page.getByRole('button', { name: 'Cahier VT 77-0' }).click();
  await expect(heading('Cahier VT 77-0')).toBeVisible();
  await expect(page.getByLabel('Localisation')).toHaveValue('Vémars, poste 77');
  await expect(page.getByText(/^Historique \(\d+ versions?\)$/)).toBeVisible();
});

test('a refused save shows the core’s message and keeps the screen’s content until it is corrected', async () => {
  await page.getByRole('tab', { name: 'Documents de référence' }).click();
  await expect(page.getByText('Aucun document de référence.')).toBeVisible();
  await page.getByRole('button', { name: 'Ajouter une ligne' }).click();
  // A row's fields typed one key at a time keep their focus and every key.
  await page.getByLabel('Documents ligne 1').click();
  await page.keyboard.type('Plan de signalisation', { delay: 60 });
  await expect(page.getByLabel('Documents ligne 1')).toBeFocused();
  await expect(page.getByLabel('Documents ligne 1')).toHaveValue('Plan de signalisation');
  await page.getByLabel('Date d’édition ligne 1').click();
  await page.keyboard.type('12/03/2023', { delay: 60 });
  await expect(page.getByLabel('Date d’édition ligne 1')).toBeFocused();
  await expect(saveStatus()).toHaveText(
    'Non enregistré — Enregistrement refusé — pièce 1, ligne 1 : date d’édition invalide. Corrigez ce point : vos autres saisies sont conservées.',
  );
  await expect(page.getByLabel('Documents ligne 1')).toHaveValue('Plan de signalisation');
  await page.getByLabel('Date d’édition ligne 1').fill('2023-03-12');
  await expect(saveStatus()).toHaveText('Enregistré');
  expect((await book('77-0')).cahier.references[0]).toMatchObject({ document: 'Plan de signalisation', editionDate: '2023-03-12' });
  // Rows are numbered as the save's messages count them.
  await expect(page.getByRole('region', { name: 'Pièce 1 — Documents de référence' }).getByRole('columnheader')).toHaveText(
    ['N°', 'Documents', 'Date d’édition', 'Indice de modification', 'N° et date du dernier rectificatif', 'Actions'],
  );
  // The usual texts are there already: "Socle VT" has nothing left to add.
  await page.getByRole('tab', { name: 'Documents aide-mémoire' }).click();
  await expect(page.getByRole('button', { name: 'Socle VT' })).toBeDisabled();
  await page.getByRole('button', { name: 'Retirer la ligne 1', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Socle VT' })).toBeEnabled();
  await page.getByRole('button', { name: 'Socle VT' }).click();
  await expect(saveStatus()).toHaveText('Enregistré');
  expect((await book('77-0')).cahier.aideMemoire).toHaveLength(23);
  // The piece says what it holds and numbers its rows.
  const piece2 = page.getByRole('region', { name: 'Pièce 2 — Documents aide-mémoire' });
  await expect(piece2.getByText('Textes du référentiel applicables aux installations : n° d’identification, version en cours, date de version et titre.')).toBeVisible();
  await expect(piece2.getByRole('columnheader')).toHaveText(['N°', 'N° d’identification', 'Version', 'Date de version', 'Titre', 'Actions']);
  await expect(piece2.getByRole('row').nth(23).getByRole('cell').first()).toHaveText('23');
  await record('aide-memoire');
});

test('a fiche is added and pointed; R raises a reserve, "Tout conforme" points the rest', async () => {
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await page.getByRole('button', { name: 'Ajouter une fiche au répertoire' }).click();
  const add = page.getByRole('dialog', { name: 'Ajouter une fiche au répertoire' });
  // A switch machine's fiche offers the fiches its lines name: its detectors and its cables.
  await add.getByLabel('Fiche type').selectOption({ label: 'VT1 Mécanismes d\'Aiguilles' });
  await expect(add.getByRole('group', { name: 'Créer aussi les fiches liées (2/2)' })).toBeVisible();
  await expect(add.getByLabel('VT2 Contrôleurs conduit')).toBeChecked();
  await add.getByLabel('Fiche type').selectOption({ label: 'VT57 Torches' });
  // Its "voir fiche 8" line offers the cables' fiche, which the user leaves out.
  await add.getByLabel('VT8 Câbles').uncheck();
  await expect(add.getByRole('group', { name: 'Créer aussi les fiches liées (0/1)' })).toBeVisible();
  await add.getByLabel('Identification de la fiche').fill('Torche T12');
  await add.getByRole('button', { name: 'Ajouter la fiche' }).click();
  const fiche = page.getByRole('region', { name: /VT57 Torches · Torche T12/ });
  await expect(fiche).toContainText('0/13 vérifications pointées');
  await fiche.getByLabel('Enregistrement 1 Distance au point protégé').selectOption('C');
  await fiche.getByLabel('Enregistrement 2 Type de torche').selectOption('R');
  const dialog = page.getByRole('dialog', { name: 'Réserve' });
  await expect(dialog.getByLabel('Identification de la réserve')).toHaveValue('Torche T12 — Type de torche');
  await dialog.getByLabel('Bloquant', { exact: true }).check();
  await dialog.getByRole('button', { name: 'Créer R1' }).click();
  // The cell follows its reserve: a click explains how it changes instead of changing it.
  await fiche.getByRole('button', { name: 'R1 · opération 2' }).click();
  const lock = page.getByRole('dialog', { name: 'Réserve R1 ouverte' });
  await expect(lock).toContainText('Cette case ne se change pas directement : elle repasse en C quand la réserve est levée.');
  await lock.getByRole('button', { name: 'Fermer', exact: true }).click();
  // A cancelled reserve leaves the cell as it was; an open reserve can be cited by another cell.
  await fiche.getByLabel('Enregistrement 4 Circuit de commande de l’allumage').selectOption('R');
  await dialog.getByRole('button', { name: 'Annuler' }).click();
  await expect(fiche.getByLabel('Enregistrement 4 Circuit de commande de l’allumage')).toHaveValue('');
  await fiche.getByLabel('Enregistrement 3 Intégrité de la torche dont la présence du bouchon de protection').selectOption('R');
  await dialog.getByRole('button', { name: 'Citer une réserve ouverte 1' }).click();
  await dialog.getByLabel('R1 · Torche T12 — Type de torche').check();
  await dialog.getByRole('button', { name: 'Citer R1' }).click();
  await expect(fiche.getByRole('button', { name: 'R1 · opération 3' })).toBeVisible();
  // The torch's two measures: "Tout conforme" waits for them; a C without its value is flagged until it is typed.
  await expect(fiche.getByRole('button', { name: 'Tout conforme (8)' })).toBeVisible();
  const supplyCode = fiche.getByLabel('Enregistrement 7 tension et polarités d’alimentation, simulation d’allumage');
  const supply = fiche.locator('tr', { has: page.getByLabel('Enregistrement 7 tension et polarités d’alimentation, simulation d’allumage') });
  await supplyCode.selectOption('C');
  await expect(supply).toContainText('Valeur obligatoire : un contrôle conforme doit porter la mesure relevée.');
  await expect(fiche).toContainText('1 vérification en C sans valeur (n° 7) : saisissez la mesure relevée.');
  await supply.getByLabel('Valeur :').fill('24,3 V');
  await supply.getByLabel('Valeur :').press('Tab');
  await expect(supply).not.toContainText('Valeur obligatoire');
  const resistance = fiche.locator('tr', { has: page.getByLabel('Enregistrement 8 Résistance de stabilisation') });
  await resistance.getByLabel('Valeur :').fill('1,2 kΩ');
  await resistance.getByLabel('Valeur :').press('Tab');
  await fiche.getByRole('button', { name: 'Tout conforme (9)' }).click();
  const conform = page.getByRole('dialog', { name: 'Tout passer en conforme' });
  await expect(conform).toContainText('4 déjà pointées (C 2 · R 2)');
  await conform.getByRole('button', { name: 'Passer 9 vérifications en C' }).click();
  await expect(page.getByTestId('vt-conform-result')).toHaveText('9 vérifications passées en C.');
  await expect(fiche).toContainText('13/13 vérifications pointées');
  await expect(saveStatus()).toHaveText('Enregistré');
  const stored = (await book('77-0')).cahier as CahierVt;
  const records = Object.values(stored.fiches[0].records!) as { value: string; visa: string; measure?: string }[];
  expect(records.filter((r) => r.value === 'C')).toHaveLength(11);
  const [seventh, eighth] = operations_of(stored.fiches[0]).slice(6, 8).map((o) => stored.fiches[0].records![o.id]);
  expect([seventh, eighth].map((r) => [r.value, r.measure])).toEqual([['C', '24,3 V'], ['C', '1,2 kΩ']]);
  expect(records.filter((r) => r.value === 'R1')).toHaveLength(2);
  expect(stored.reserves).toHaveLength(1);
  expect(stored.reserves[0].blocking).toBe(true);
  await record('fiches');
});

test('the reserve is lifted under the user’s stamp and its cell turns to C', async () => {
  await page.getByRole('tab', { name: 'Réserves et écarts' }).click();
  const reserve = page.getByRole('article', { name: 'Réserve R1' });
  await reserve.locator('summary').click();
  await expect(reserve).toContainText('2 cases citées passeront de R1 à C sous votre signature.');
  // A photo is compressed to JPEG in the page, stored apart from the book and shown back.
  await reserve.locator('input[type=file]').setInputFiles(join(FIXTURES, 'logo-signalisation.png'));
  await expect(reserve.getByRole('img', { name: 'logo-signalisation.jpg' })).toBeVisible();
  await expect(reserve).toContainText('Photos 1/3');
  // A photo deleted after its confirmation leaves the reserve; another one takes its place.
  await reserve.getByRole('button', { name: 'Supprimer la photo logo-signalisation.jpg' }).click();
  await page.getByRole('alertdialog', { name: 'Supprimer cette photo ?' }).getByRole('button', { name: 'Supprimer la photo' }).click();
  await expect(reserve).toContainText('Photos 0/3');
  await expect(saveStatus()).toHaveText('Enregistré');
  expect((await book('77-0')).cahier.reserves[0].photos ?? []).toHaveLength(0);
  await reserve.locator('input[type=file]').setInputFiles(join(FIXTURES, 'logo-signalisation.png'));
  await expect(reserve).toContainText('Photos 1/3');
  const lifting = reserve.getByRole('group', { name: 'Suivi de levée' });
  await expect(lifting).toContainText('Levée signée par Hélène Fabre, non modifiable. 2 cases citées passeront de R1 à C sous votre signature.');
  await lifting.getByLabel('Observations').fill('Torche remplacée, contrôle OK');
  await lifting.getByRole('button', { name: 'Lever la réserve R1' }).click();
  // A lifted reserve joins the lifted ones, folded unless a search is typed.
  await page.getByText('Levées (1)').click();
  await expect(reserve).toContainText(/Levée le \d\d\/\d\d\/\d{4} · FABRE · visa HFA — Torche remplacée, contrôle OK/);
  await expect(saveStatus()).toHaveText('Enregistré');
  const stored = (await book('77-0')).cahier;
  expect(stored.reserves[0].lift.visa).toBe('HFA');
  const values = (Object.values(stored.fiches[0].records) as { value: string }[]).map((r) => r.value);
  expect(values.every((v) => v === 'C')).toBe(true);
  expect(stored.reserves[0].photos).toHaveLength(1);
  await record('reserves');
});

test('a reserve whose anomaly sheet was closed by someone else is lifted under the user’s own stamp', async () => {
  await page.getByRole('button', { name: 'Nouvelle réserve' }).click();
  const r2 = page.getByRole('article', { name: 'Réserve R2' });
  await r2.getByLabel('Identification de la réserve ou de l’écart').fill('Gaine fendue');
  await expect(saveStatus()).toHaveText('Enregistré');
  const b = await book('77-0');
  const reserve = b.cahier.reserves.find((r: { number: number }) => r.number === 2);
  const sheet = await ipc('fa_save', {
    projectId,
    id: null,
    expectedRevision: 0,
    fa: {
      number: 0, status: 'cloturee', origin: 'VT', poste: 'Poste 77', subject: 'Gaine fendue', blocking: false,
      createdBy: 'autre-compte', createdAt: new Date().toISOString(),
      reserve: { cahierId: b.id, reserveId: reserve.id, reserveNumber: 2 },
      closure: { observation: 'Gaine remplacée', signature: { name: 'Paul DURAND', function: 'Chef de chantier', date: '2026-03-02', account: 'autre-compte' } },
    },
  });
  expect(sheet.error).toBeUndefined();
  await page.getByRole('button', { name: 'Cahiers' }).click();
  await page.getByRole('button', { name: 'Cahier VT 77-0' }).click();
  await page.getByRole('tab', { name: 'Réserves et écarts' }).click();
  await page.getByText('Levées (2)').click();
  await expect(r2).toContainText('Levée le 02/03/2026 · FABRE · visa HFA — Levée suite à la clôture de la FA n°1 : Gaine remplacée');
  await expect(saveStatus()).toHaveText('Enregistré');
  const lift = (await book('77-0')).cahier.reserves.find((r: { number: number }) => r.number === 2).lift;
  expect(lift).toMatchObject({ name: 'FABRE', visa: 'HFA', signedName: 'Hélène Fabre' });
  expect(lift.signedBy).not.toBe('autre-compte');
});

test('an anomaly sheet closed from its reserve inside the book lifts the reserve at once', async () => {
  // The sheet names its poste: the project's.
  const record = (kind: string, parentId: string | null, name: string) =>
    ipc('save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields: { name } } });
  expect((await record('site', null, 'Base Nord')).error).toBeUndefined();
  const site = (await ipc('list_project_records', { projectId })).ok.find((r: { kind: string }) => r.kind === 'site');
  expect((await record('installation', site.id, 'Poste 77')).error).toBeUndefined();
  await page.getByRole('tab', { name: 'Réserves et écarts' }).click();
  await page.getByRole('button', { name: 'Nouvelle réserve' }).click();
  const r3 = page.getByRole('article', { name: 'Réserve R3' });
  await r3.getByLabel('Identification de la réserve ou de l’écart').click();
  await page.keyboard.type('Boîte fissurée', { delay: 40 });
  await expect(saveStatus()).toHaveText('Enregistré');
  await expect(page.getByTestId('vt-reserves-lifted')).toHaveText('2 / 3 levées');
  await r3.getByRole('button', { name: 'Créer une FA' }).click();
  const editor = page.getByRole('dialog', { name: /FA/ });
  await editor.getByLabel('Poste', { exact: true }).selectOption('Poste 77');
  await editor.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await editor.getByRole('button', { name: 'Clôturer', exact: true }).click();
  await editor.getByLabel('Observation de clôture').click();
  await page.keyboard.type('Boîte remplacée', { delay: 40 });
  await editor.getByRole('button', { name: 'Confirmer la clôture' }).click();
  await expect(editor.getByTestId('fa-status')).toHaveText('Clôturée');
  // The closure line says its day the French way, as the PDF prints it.
  const closure = editor.getByText(/^Clôture : Boîte remplacée — /);
  await expect(closure).toHaveText(/ · \d\d\/\d\d\/\d{4}$/);
  await expect(closure).not.toContainText(/\d{4}-\d\d-\d\d/);
  await editor.getByRole('button', { name: 'Fermer', exact: true }).first().click();
  // Not at the next opening of the book: now.
  await expect(page.getByTestId('vt-reserves-lifted')).toHaveText('3 / 3 levées');
  await expect(saveStatus()).toHaveText('Enregistré');
  expect((await book('77-0')).cahier.reserves.find((r: { number: number }) => r.number === 3).lift).toBeTruthy();
});

test('a group fiche of twelve DCV and a survey of transformers join the book, pointed and filled', async () => {
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await page.getByRole('button', { name: 'Ajouter une fiche au répertoire' }).click();
  const add = page.getByRole('dialog', { name: 'Ajouter une fiche au répertoire' });
  // The day as the screens write it.
  await expect(add).toContainText(/Aujourd’hui · \d\d\/\d\d\/\d{4}/);
  await add.getByRole('radio', { name: /Regroupement/ }).check();
  await add.getByLabel('Fiche type du catalogue').selectOption({ label: 'VT18 DCV - DCR' });
  await add.getByLabel(/^Installations/).fill(`${DCV.slice(0, 6).join('\n')}\n${DCV.slice(6).join(', ')}`);
  await add.getByLabel('Identification de la fiche').fill('DCV quai');
  await add.getByRole('button', { name: 'Ajouter la fiche' }).click();
  const group = page.getByRole('region', { name: /Regroupements · DCV quai/ });
  await expect(group).toContainText('Opérations suivant la fiche générique FG (V18) — DCV - DCR');
  await group.getByRole('button', { name: 'DCV 12 · Position du dispositif conforme au plan (ouvrage, PK, voie) : vide' }).press('n');
  for (const label of DCV) await group.getByRole('button', { name: `Pointer C les cases vides de cette colonne : ${label}`, exact: true }).click();
  await expect(saveStatus()).toHaveText('Enregistré');
  // Installations typed but not added are not dropped without a word: leaving asks, and staying keeps them.
  await group.getByLabel('Installations (12)').fill('DCV 13');
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Tableau de bord' }).click();
  const leave = page.getByRole('alertdialog', { name: 'Quitter sans ajouter les installations ?' });
  await expect(leave).toContainText('« DCV 13 » n’est pas ajouté à la fiche DCV quai : appuyez sur « Ajouter les colonnes » pour le garder.');
  await leave.getByRole('button', { name: 'Annuler' }).click();
  await expect(group.getByLabel('Installations (12)')).toHaveValue('DCV 13');
  await group.getByLabel('Installations (12)').fill('');

  await page.getByRole('button', { name: 'Ajouter une fiche au répertoire' }).click();
  await add.getByRole('radio', { name: /Relevé du matériel/ }).check();
  await add.getByLabel('Famille').selectOption('Transformateurs');
  await add.getByLabel('Identification de la fiche').fill('Poste 77 salle relais');
  await add.getByRole('button', { name: 'Ajouter la fiche' }).click();
  const survey = page.getByRole('region', { name: /Relevé du matériel de signalisation · Transformateurs · Poste 77 salle relais/ });
  await survey.getByRole('button', { name: 'Ajouter un matériel' }).click();
  for (const [label, value] of Object.entries(MATERIAL)) await survey.getByLabel(`${label} ligne 1`, { exact: true }).fill(value);
  await survey.getByLabel('Observations').fill('Transformateur TR 12 posé en remplacement');
  await survey.getByLabel('Observations').blur();
  await expect(saveStatus()).toHaveText('Enregistré');
  const stored = (await book('77-0')).cahier as CahierVt;
  const dcv = stored.fiches.find((f) => f.kind === 'group')!;
  expect((dcv.installations as { visa: string; cells: Record<string, string> }[]).map((r) => r.visa)).toEqual(Array(12).fill('HFA'));
  expect(Object.values((dcv.installations as { cells: Record<string, string> }[])[11].cells)).toContain('NC');
  expect(stored.fiches.find((f) => f.kind === 'releve')!.material).toEqual([expect.objectContaining({ pk: '23+450', repere: 'TR 12' })]);
});

test('the book goes through its states, then to a next edition, the trash and back', async () => {
  await page.getByRole('button', { name: 'Valider la préparation' }).click();
  await page.getByRole('button', { name: 'Valider et passer au pointage' }).click();
  await expect(page.getByTestId('vt-state')).toHaveText('En exécution');
  await page.getByRole('button', { name: 'Clôturer' }).click();
  const closing = page.getByRole('dialog', { name: 'Clôturer le cahier' });
  await expect(closing).toContainText('Toutes les fiches sont pointées et visées.');
  await expect(closing).toContainText('Aucune réserve ouverte.');
  await closing.getByRole('button', { name: 'Viser et clôturer' }).click();
  await expect(page.getByTestId('vt-state')).toHaveText('Clôturé');
  await expect(page.getByText('Cahier clôturé : conservation obligatoire (IG93223), archivage possible.')).toBeVisible();
  await page.getByRole('button', { name: 'Archiver' }).click();
  await expect(page.getByTestId('vt-state')).toHaveText('Archivé');
  await page.getByRole('button', { name: 'Désarchiver' }).click();
  await expect(page.getByTestId('vt-state')).toHaveText('Clôturé');
  expect((await book('77-0')).cahier.state).toBe('closed');

  await page.getByRole('button', { name: 'Édition suivante' }).click();
  await page.getByRole('dialog', { name: 'Créer l’édition suivante ?' }).getByRole('button', { name: 'Créer l’édition suivante' }).click();
  await expect(heading('Cahier VT 77-1')).toBeVisible();
  await page.getByRole('button', { name: 'Corbeille' }).click();
  const trash = page.getByRole('dialog', { name: 'Mettre ce cahier VT à la corbeille ?' });
  await trash.getByLabel('Saisissez le numéro du cahier pour confirmer.').fill('77-9');
  await trash.getByRole('button', { name: 'Mettre à la corbeille' }).click();
  await expect(page.locator('#error-notifications')).toContainText('Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.');
  await trash.getByLabel('Saisissez le numéro du cahier pour confirmer.').fill('77-1');
  await trash.getByRole('button', { name: 'Mettre à la corbeille' }).click();
  await expect(page.getByRole('heading', { name: 'Corbeille (1)' })).toBeVisible();
  await expect(page.getByText(/encore 30 jours pour restaurer/)).toBeVisible();
  await record('liste-corbeille');
  await page.getByRole('button', { name: 'Restaurer' }).click();
  await expect(page.getByRole('heading', { name: /Corbeille/ })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Cahier VT 77-1' })).toBeVisible();
});

/** Every cell of a workbook's first sheet, row by row, as openpyxl reads them (trailing empty cells left out). */
function workbook_rows(path: string): string[][] {
  const script = [
    'import json, sys',
    'from openpyxl import load_workbook',
    'ws = load_workbook(sys.argv[1]).worksheets[0]',
    'print(json.dumps([["" if c.value is None else str(c.value) for c in row] for row in ws.iter_rows()]))',
  ].join('\n');
  const rows = JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path]).toString()) as string[][];
  return rows.map((r) => {
    while (r.length && r[r.length - 1] === '') r.pop();
    return r;
  });
}

/** The twelve DCV in two tables of ten and two columns, each column signed, the last one's first cell NC. */
function expect_group(text: string) {
  const pages = text.split('\f');
  const first = pages.findIndex((p) => p.includes('Installations 1 à 10 sur 12'));
  expect(first).toBeGreaterThanOrEqual(0);
  expect(pages[first]).toContain('Opérations suivant la fiche générique FG (V18) — DCV - DCR');
  expect(pages[first]).toMatch(new RegExp(`N°\\s+Opérations\\s+${DCV.slice(0, 10).join('\\s+')}`));
  expect(pages[first]).toMatch(/Visa(\s+HFA){10}/);
  expect(pages[first + 1]).toContain('Installations 11 à 12 sur 12');
  expect(pages[first + 1]).toMatch(/1\s+Position du dispositif conforme au plan \(ouvrage, PK, voie\)\s+C\s+NC/);
  expect(pages[first + 1]).toMatch(/Date\s+\d\d\/\d\d\/\d{4}\s+\d\d\/\d\d\/\d{4}/);
  expect(pages[first + 1]).toMatch(/Nom\s+FABRE\s+FABRE/);
}

function expect_survey(text: string) {
  expect(text).toContain('Nature : Matériels nouveaux · Famille : Transformateurs · 1 matériel');
  for (const v of ['Transformateur TR', '45678901', 'ACME', '01/03/2024', '02/03/2026', '272000', '23+450', 'TR 12']) expect(text, v).toContain(v);
  expect(text).toMatch(/Ligne\s+PK\s+Repère/);
  expect(text).toContain('Observations : Transformateur TR 12 posé en remplacement');
}

function expect_group_and_survey(text: string) {
  expect_group(text);
  expect_survey(text);
}

function expect_group_cells(rows: string[][]) {
  const heads = rows.filter((r) => r[0] === 'N°' && r[1] === 'Opérations');
  expect(heads.map((r) => r.slice(2))).toEqual([DCV.slice(0, 10), DCV.slice(10)]);
  const below = (head: string[], first: string) => rows.slice(rows.indexOf(head)).find((r) => r[1] === first || r[0] === first)!;
  expect(below(heads[1], '1')).toEqual(['1', 'Position du dispositif conforme au plan (ouvrage, PK, voie)', 'C', 'NC']);
  expect(below(heads[0], 'Visa')).toEqual(['', 'Visa', ...Array(10).fill('HFA')]);
  expect(below(heads[1], 'Nom')).toEqual(['', 'Nom', 'FABRE', 'FABRE']);
}

function expect_survey_cells(rows: string[][]) {
  const head = rows.findIndex((r) => r[0] === 'Désignation / Type');
  expect(rows[head]).toEqual(['Désignation / Type', 'Symbole', 'Constructeur', 'Série lettre', 'Série n°', 'Fabrication', 'Mise en fonction', 'Fonction', 'Ligne', 'PK', 'Repère']);
  expect(rows[head + 1]).toEqual(['Transformateur TR 220/24', '45678901', 'ACME', '', '', '01/03/2024', '02/03/2026', 'Alimentation DCV quai', '272000', '23+450', 'TR 12']);
}

function expect_group_and_survey_cells(rows: string[][]) {
  expect_group_cells(rows);
  expect_survey_cells(rows);
}

function bytesOf(request: Request): number[] {
  return JSON.parse(request.postData() ?? '{}').args.bytes;
}

test('the book is exported to PDF and Excel', async () => {
  await page.getByRole('button', { name: 'Cahier VT 77-0' }).click();
  await page.getByRole('button', { name: 'Exporter' }).click();
  const dialog = page.getByRole('dialog', { name: 'Exporter le cahier' });
  await expect(dialog).toContainText('Cahier complet · 3 fiches · 3 réserves');
  const sent = (command: string) =>
    page.waitForRequest((r) => r.url().endsWith('/ipc') && (r.postData() ?? '').includes(`"command":"${command}"`));
  const [pdfRequest] = await Promise.all([sent('cahier_vt_save_pdf'), dialog.getByRole('button', { name: 'PDF' }).click()]);
  const pdf = JSON.parse(pdfRequest.postData()!);
  expect(pdf.args.fileName).toBe('Cahier VT Poste 77 - 77-0.pdf');
  const pdfPath = artifact('cahier-vt-77-0.pdf');
  writeFileSync(pdfPath, Buffer.from(bytesOf(pdfRequest)));
  execFileSync('qpdf', ['--check', pdfPath]);
  execFileSync('pdftoppm', ['-r', '60', '-png', pdfPath, artifact('cahier-vt-77-0-page')]);
  const pages = readdirSync(join(pdfPath, '..')).filter((f) => f.startsWith('cahier-vt-77-0-page') && f.endsWith('.png'));
  expect(pages.length).toBeGreaterThan(0);
  const text = execFileSync('pdftotext', [pdfPath, '-']).toString();
  expect(text).toContain('Conformément à l’IG93223 du 22/02/2022 version N°01');
  expect(text).toContain('R1 Torche T12 — Type de torche — Bloquante — Levée le');
  // The cover leaves room to sign for each signatory.
  expect(text).toContain('Pour signature');
  expect(text).toContain('Signature :');
  // The group fiche and the survey with their results, in their layouts.
  const layout = execFileSync('pdftotext', ['-layout', pdfPath, '-']).toString();
  expect_group_and_survey(layout);

  const [xlsxRequest] = await Promise.all([sent('cahier_vt_save_excel'), dialog.getByRole('button', { name: 'Excel' }).click()]);
  const xlsxPath = artifact('cahier-vt-77-0.xlsx');
  writeFileSync(xlsxPath, Buffer.from(bytesOf(xlsxRequest)));
  expect(statSync(xlsxPath).size).toBeGreaterThan(0);
  // Every part is well-formed XML and the sheet holds the book's lines.
  const check = execFileSync('python3', [
    '-c',
    'import sys,zipfile,xml.dom.minidom as m;z=zipfile.ZipFile(sys.argv[1]);assert z.testzip() is None;' +
      '[m.parseString(z.read(n)) for n in z.namelist()];print(z.read("xl/worksheets/sheet1.xml").decode())',
    xlsxPath,
  ]).toString();
  expect(check).toContain('Pièce 5 — Liste des réserves et écarts');
  expect_group_and_survey_cells(workbook_rows(xlsxPath));
  // LibreOffice opens the workbook: its PDF conversion is a sound PDF that still holds the book's lines.
  const [converted] = libreoffice_to_pdf([xlsxPath], artifact('libreoffice'));
  execFileSync('qpdf', ['--check', converted]);
  expect(execFileSync('pdftotext', [converted, '-']).toString()).toContain('Liste des réserves et écarts');
  // One fiche alone, named after its number.
  await dialog.getByLabel('Partie à exporter').selectOption({ label: 'Fiche VT57 · Torche T12' });
  const [oneRequest] = await Promise.all([sent('cahier_vt_save_pdf'), dialog.getByRole('button', { name: 'PDF' }).click()]);
  expect(JSON.parse(oneRequest.postData()!).args.fileName).toBe('Cahier VT Poste 77 - 77-0 - fiche 57.pdf');
  const onePath = artifact('cahier-vt-77-0-fiche-57.pdf');
  writeFileSync(onePath, Buffer.from(bytesOf(oneRequest)));
  execFileSync('qpdf', ['--check', onePath]);
  const oneText = execFileSync('pdftotext', [onePath, '-']).toString();
  expect(oneText).toContain('13/13 vérifications pointées');
  expect(oneText).not.toContain('Pièce 2');
  // The shared print: that same fiche through the print pipeline, on A4 portrait pages.
  const printed = await print_through_pipeline(page, dialog, dirname(onePath), 'cahier-vt-77-0-fiche-57-printed');
  expect(printed.suggested).toBe('Cahier VT Poste 77 - 77-0 - fiche 57.pdf');
  expect(printed.at.sizes[0]).toBe('210mm 297mm qv-print-0');
  expect(execFileSync('pdftotext', [printed.file, '-']).toString()).toContain('13/13 vérifications pointées');
  // The group fiche and the survey alone, each as PDF and workbook.
  for (const [label, file] of [['Fiche VT18bis · DCV quai', 'fiche 100'], ['Fiche VT39 · Poste 77 salle relais', 'fiche 39']]) {
    await dialog.getByLabel('Partie à exporter').selectOption({ label });
    const [alone] = await Promise.all([sent('cahier_vt_save_pdf'), dialog.getByRole('button', { name: 'PDF' }).click()]);
    expect(JSON.parse(alone.postData()!).args.fileName).toBe(`Cahier VT Poste 77 - 77-0 - ${file}.pdf`);
    const path = artifact(`cahier-vt-77-0-${file.replace(' ', '-')}.pdf`);
    writeFileSync(path, Buffer.from(bytesOf(alone)));
    execFileSync('qpdf', ['--check', path]);
    const [aloneXlsx] = await Promise.all([sent('cahier_vt_save_excel'), dialog.getByRole('button', { name: 'Excel' }).click()]);
    const xpath = artifact(`cahier-vt-77-0-${file.replace(' ', '-')}.xlsx`);
    writeFileSync(xpath, Buffer.from(bytesOf(aloneXlsx)));
    const aloneText = execFileSync('pdftotext', ['-layout', path, '-']).toString();
    if (file === 'fiche 100') {
      expect_group(aloneText);
      expect_group_cells(workbook_rows(xpath));
      expect(aloneText).not.toContain('Relevé du matériel');
    } else {
      expect_survey(aloneText);
      expect_survey_cells(workbook_rows(xpath));
      expect(aloneText).not.toContain('DCV quai');
    }
  }
  await dialog.getByRole('button', { name: 'Fermer' }).click();
});

test('the core keeps a book of every template fiche, each pointed to the end', async () => {
  const me = (await ipc('cahier_vt_list', { projectId })).ok.me as string;
  const stamp = { me, fullName: 'Hélène Fabre', name: 'FABRE', function: 'Responsable VT', visa: 'HFA', date: '2026-03-01', at: new Date().toISOString() };
  for (const kind of ['vt', 'controles'] as BookKind[]) {
    let cahier: CahierVt = new_book({
      kind, me, myName: 'Hélène Fabre', title: `Trame ${kind}`, number: `T-${kind}`, indice: '0', establishment: 'Infrapôle',
      establishmentId: null, logoHash: null, chantier: 'Poste 77 Vémars', uo: '', location: '', line: '', perimeter: '',
      externalControl: false, preparationName: 'Fabre',
    });
    const units = TEMPLATES[kind].fiches.filter((f) => f.kind !== 'regroupement');
    cahier.fiches = units.map((f) => (f.kind === 'releve' ? new_survey(kind, SURVEY_FAMILIES[0], 'Poste 77', me) : new_unit(kind, f.number, `Installation ${f.number}`, me)));
    // The operations that ask for a measure get theirs first, as "Tout conforme" asks.
    for (const f of cahier.fiches) for (const op of operations_of(f).filter((o) => o.value)) cahier = set_measure(cahier, f.id, op.id, '12,5', stamp)!;
    for (const f of cahier.fiches) cahier = all_conform(cahier, f.id, stamp);
    const created = await ipc('cahier_vt_create', { projectId, cahier });
    expect(created.error, kind).toBeUndefined();
    const stored = (await book(`T-${kind}-0`)).cahier as CahierVt;
    const records = stored.fiches.flatMap((f) => Object.values(f.records ?? {}));
    expect([stored.fiches.length, records.length, records.every((r) => r.value === 'C' && r.signedBy === me)], kind).toEqual(
      [units.length, kind === 'vt' ? 820 : 912, true],
    );
  }
});

test('an agent of the project meets the refusals of the role', async () => {
  // The project's grant names the account an agent (as the platform's access decision would).
  const db = execFileSync('find', [served.dataHome, '-name', 'quentrovia.sqlite']).toString().trim().split('\n')[0];
  execFileSync('sqlite3', [
    db,
    `INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) VALUES('${projectId}',1,1,0,0,'agent')`,
  ]);
  await signIn(AGENT);
  await openBooks();
  await expect(page.getByText('Agent VT', { exact: true })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Nouveau cahier' })).toHaveCount(0);
  await page.getByRole('button', { name: 'Cahier VT 77-1' }).click();
  await expect(page.getByText('Agent VT : suppression, clôture, édition suivante et export sont réservés au responsable des VT.')).toBeVisible();
  for (const name of ['Valider la préparation', 'Corbeille', 'Édition suivante', 'Exporter']) {
    await expect(page.getByRole('button', { name })).toHaveCount(0);
  }
  await page.getByRole('tab', { name: 'Page de garde' }).click();
  await expect(page.getByLabel('Périmètre')).toHaveAttribute('readonly', '');
  // The core refuses what the screen does not offer.
  const b = await book('77-1');
  const refused = await ipc('cahier_vt_trash', { id: b.id, expectedRevision: b.revision, confirmation: '77-1' });
  expect(refused.error?.code).toBe('Forbidden');
  // The agent adds and points a fiche of their own.
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  const manager = page.getByRole('region', { name: /Torche T12/ });
  await manager.getByLabel('Enregistrement 1 Distance au point protégé').selectOption('NC');
  await expect(saveStatus()).toHaveText('Enregistré');
  expect((Object.values((await book('77-1')).cahier.fiches[0].records)[0] as { value: string; signedBy: string }).value).toBe('NC');
  // A track circuit's fiche comes with its template's operations: one pointed by hand, the others at once.
  await page.getByRole('button', { name: 'Ajouter une fiche au répertoire' }).click();
  const add = page.getByRole('dialog', { name: 'Ajouter une fiche au répertoire' });
  await add.getByLabel('Fiche type').selectOption({ label: 'VT13 Circuits de voie UM 71' });
  await add.getByLabel('VT8 Câbles').uncheck();
  await add.getByLabel('Identification de la fiche').fill('Cdv 12');
  await add.getByRole('button', { name: 'Ajouter la fiche' }).click();
  const cdv = page.getByRole('region', { name: /VT13 Circuits de voie UM 71 · Cdv 12/ });
  await expect(cdv).toContainText('0/22 vérifications pointées');
  await cdv.getByLabel('Enregistrement 1 Limites du circuit et des joints électriques conformes au plan de voie').selectOption('C');
  await cdv.getByRole('button', { name: 'Tout conforme (21)' }).click();
  await page.getByRole('dialog', { name: 'Tout passer en conforme' }).getByRole('button', { name: 'Passer 21 vérifications en C' }).click();
  await expect(cdv).toContainText('22/22 vérifications pointées');
  await expect(saveStatus()).toHaveText('Enregistré');
  const cdvStored = (await book('77-1')).cahier.fiches.find((f: { template: number }) => f.template === 13);
  const cdvRecords = Object.values(cdvStored.records) as { value: string; signedName: string }[];
  expect(cdvRecords.map((r) => [r.value, r.signedName])).toEqual(Array(22).fill(['C', 'Yanis Benali']));
  await record('agent');
  expect(consoleErrors).toEqual([]);
});
