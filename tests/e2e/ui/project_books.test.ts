// The project and its VT books end to end, from an empty profile: books in the three layouts (VT and
// controls in five pieces, a VT book of the market model), a group fiche on its generic fiche, the linked
// fiches of a unit fiche and "Tout passer en conforme", the MOE's countersignature given and withdrawn, an
// annotated copy of a reserve photo, a
// search table written by openpyxl imported into the market-model book, a trashed book purged, a mission the
// server refused abandoned, an ITE sheet of an older version attached, and the project deleted once the trace
// of its books is saved. Screens are checked by axe-core; the saved trace is checked by qpdf.
import { test, expect, type Page } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { serve, artifact, page_ipc, type Served } from './server';
import { small_targets } from './checks';

const ADMIN = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'chantier-vemars-77' };
const ORGANISATION = '77777777-7777-4777-8777-777777777777';
const PYTHON = '/usr/bin/python3';
const FIXTURES = join(process.env.QV_SOURCE_DIR ?? join(__dirname, '../../..'), 'tests/fixtures/ui');

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const nav = () => page.getByRole('navigation', { name: 'Navigation principale' });
const saved = () => expect(page.getByTestId('vt-save-status')).toHaveText('Enregistré');
const db = () => join(served.dataHome, readdirSync(served.dataHome, { recursive: true }).map(String).find((f) => f.endsWith('quentrovia.sqlite'))!);
const sql = (text: string) => execFileSync('sqlite3', [db(), text]).toString().trim();

async function axe(name: string) {
  await page.screenshot({ path: artifact(`project-books-${name}.png`) });
  expect(await small_targets(page, 36), `targets on ${name}`).toEqual([]);
  const found = await new AxeBuilder({ page }).analyze();
  const serious = found.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), name).toEqual([]);
}

async function books() {
  return (await ipc('cahier_vt_list', { projectId })).ok as { items: { id: string; cahier: any }[]; trash: { id: string }[] };
}

async function openBooks() {
  await page.keyboard.press('Control+k');
  await page.keyboard.type('contr');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('option', { name: 'Cahiers VT / Contrôles' }).click();
  await page.getByRole('button', { name: /Poste 77 Vémars/ }).click();
}

async function createBook(kind: 'Cahier VT' | 'Cahier de contrôles', layout: 'IG' | 'MA', title: string, number: string) {
  await page.getByRole('button', { name: 'Nouveau cahier' }).click();
  await page.getByRole('dialog', { name: 'Nouveau cahier' }).getByRole('button', { name: kind }).click();
  const form = page.getByRole('dialog', { name: kind === 'Cahier VT' ? 'Nouveau cahier VT' : 'Nouveau cahier de contrôles' });
  await form.getByLabel('Modèle du cahier').selectOption(layout);
  await form.getByLabel('Nom du cahier *').fill(title);
  await form.getByLabel('Numéro *').fill(number);
  if (layout === 'IG') await form.getByLabel('Établissement *').fill('Infrapôle Nord');
  await form.getByRole('button', { name: 'Créer le cahier' }).click();
}

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  page = await context.newPage();
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: ADMIN })).ok).toBeTruthy();
  await page.reload();
  await expect(nav().or(page.getByLabel('Identifiant'))).toBeVisible();
  if (!(await nav().isVisible())) {
    await page.getByLabel('Identifiant').fill(ADMIN.username);
    await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
    await page.getByRole('button', { name: 'Se connecter' }).click();
  }
  await expect(nav()).toBeVisible();
  for (const name of ['Atlas Signalisation', 'Rail Maghreb Travaux']) {
    expect((await ipc('save_company', { id: null, revision: null, name, logoHash: null })).error).toBeUndefined();
  }
  projectId = (await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Vémars', number: 'VEM-77', companyId: null, status: 'active', details: { line: 'Paris à Lille' } },
  })).ok;
  expect(projectId).toBeTruthy();
  // The screens read what the core now holds.
  await page.reload();
  await expect(nav()).toBeVisible();
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

test('the contract holders are set on the project, and an ITE sheet of an older version is attached to it', async () => {
  // An ITE sheet of an older version: saved, then left without a project as the update kept it.
  const ite = await ipc('save_ite_sheet', { id: null, revision: null, inputs: { projectId }, snapshot: false });
  expect(ite.error).toBeUndefined();
  sql(`UPDATE ite_sheets SET project_id=NULL WHERE id='${ite.ok.id}'`);
  await nav().getByRole('button', { name: 'Chantiers' }).click();
  await page.getByRole('button', { name: /Poste 77 Vémars/ }).first().click();
  const card = page.getByRole('article', { name: 'Fiches ITE antérieures à rattacher' });
  await expect(card).toContainText('Ces fiches ont été conservées lors de la mise à jour.');
  await card.getByRole('button', { name: `Rattacher à ce chantier : ${ite.ok.title}` }).click();
  await expect(card).toHaveCount(0);
  expect((await ipc('list_ite_sheets', { projectId })).ok.map((s: { id: string }) => s.id)).toEqual([ite.ok.id]);

  await page.getByRole('button', { name: 'Modifier le chantier' }).click();
  const holders = page.getByRole('group', { name: 'Titulaires du marché' });
  await holders.getByLabel('Atlas Signalisation').check();
  await holders.getByLabel('Rail Maghreb Travaux').check();
  await page.getByRole('button', { name: 'Enregistrer le chantier' }).click();
  await expect(page.getByRole('heading', { name: 'Poste 77 Vémars', level: 1 })).toBeVisible();
  const project = ((await ipc('list_projects')).ok as { id: string; details: Record<string, string> }[]).find((p) => p.id === projectId)!;
  expect(JSON.parse(project.details.holderCompanyIds)).toHaveLength(2);
});

test('a VT book in five pieces: a group fiche on its generic fiche, a unit fiche with its linked fiche, all in C once confirmed', async () => {
  await openBooks();
  await createBook('Cahier VT', 'IG', 'Poste 77', '77');
  await expect(page.getByRole('heading', { name: 'Cahier VT 77-0', level: 1 })).toBeVisible();
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await page.getByRole('button', { name: 'Ajouter une fiche au répertoire' }).click();
  let add = page.getByRole('dialog', { name: 'Ajouter une fiche au répertoire' });
  await add.getByRole('radio', { name: /Regroupement/ }).check();
  await expect(add.getByLabel('Fiche générique')).toHaveValue('other');
  await add.getByLabel('Fiche type du catalogue').selectOption({ label: 'VT57 Torches' });
  await add.getByLabel('Installations (0)').fill('T1, T2');
  await expect(add.getByLabel('Installations (2)')).toBeVisible();
  await add.getByLabel('Identification de la fiche').fill('Torches du quai');
  await add.getByRole('button', { name: 'Ajouter la fiche' }).click();
  const group = page.getByRole('region', { name: /VT57bis Regroupements · Torches du quai/ });
  await expect(group).toContainText('Opérations suivant la fiche générique FG (V57) — Torches');
  // A key sets a cell; the column's empty cells are pointed C at once.
  await group.getByRole('button', { name: 'T1 · Distance au point protégé : vide' }).press('c');
  await expect(group.getByRole('button', { name: 'T1 · Distance au point protégé : C' })).toBeVisible();
  await group.getByRole('button', { name: 'Pointer C les cases vides de cette colonne : T2' }).click();
  await saved();
  let stored = (await books()).items[0].cahier;
  expect(stored.generics.map((g: { identification: string }) => g.identification)).toEqual(['FG (V57)']);
  expect(Object.values(stored.fiches[0].installations[1].cells).every((v) => v === 'C')).toBe(true);
  expect(Object.keys(stored.fiches[0].installations[0].cells)).toHaveLength(1);
  // Its progress counts its cells (13 operations × 2 installations), in the répertoire and the book's tab alike.
  const repertoire = page.getByRole('table', { name: 'Répertoire des fiches' });
  await expect(repertoire.getByRole('row', { name: /Torches du quai/ })).toContainText('14/26');
  await expect(page.getByRole('tab', { name: 'Fiches de VT (53 %)' })).toBeVisible();
  await axe('regroupement');

  await page.getByRole('button', { name: 'Ajouter une fiche au répertoire' }).click();
  add = page.getByRole('dialog', { name: 'Ajouter une fiche au répertoire' });
  await add.getByLabel('Fiche type').selectOption({ label: 'VT57 Torches' });
  await expect(add.getByRole('group', { name: 'Créer aussi les fiches liées (1/1)' })).toBeVisible();
  await add.getByLabel('Identification de la fiche').fill('Torche T12');
  await add.getByRole('button', { name: 'Ajouter la fiche' }).click();
  const unit = page.getByRole('region', { name: /VT57 Torches · Torche T12/ });
  // Its two measures wait for their values; typed, every operation is ready.
  await expect(unit.getByRole('button', { name: 'Tout conforme (11)' })).toBeVisible();
  for (const [n, label, measure] of [[7, 'tension et polarités d’alimentation, simulation d’allumage', '24,3 V'], [8, 'Résistance de stabilisation', '1,2 kΩ']] as const) {
    const value = unit.locator('tr', { has: page.getByLabel(`Enregistrement ${n} ${label}`) }).getByLabel('Valeur :');
    await value.fill(measure);
    await value.press('Tab');
  }
  await unit.getByRole('button', { name: 'Tout conforme (13)' }).click();
  const conform = page.getByRole('dialog', { name: 'Tout passer en conforme' });
  await expect(conform).toContainText('13 passent en C');
  await expect(conform).toContainText('Les vérifications déjà pointées (C, NA, R, NC) ne changent pas.');
  await conform.getByRole('button', { name: 'Passer 13 vérifications en C' }).click();
  await expect(page.getByTestId('vt-conform-result')).toHaveText('13 vérifications passées en C.');
  await expect(repertoire.getByRole('row', { name: /Torche T12/ }).first()).toContainText('13/13');
  // The fiche its "voir fiche 8" line asked for sits under it, attached.
  await page.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: '↳ VT8 Câbles · Torche T12', exact: true }).click();
  await expect(page.getByText('Créée depuis la fiche 2 · VT57 Torches · Torche T12')).toBeVisible();
  await saved();
  stored = (await books()).items[0].cahier;
  expect(stored.fiches.map((f: { template: number }) => f.template)).toEqual([100, 57, 8]);
  expect(Object.values(stored.fiches[1].records).filter((r: any) => r.value === 'C')).toHaveLength(13);
  // The unit fiche complete, the book is not: the group still has 12 cells empty, the cables' fiche all its points.
  const cables = (stored.fiches[2].sections as { operations: { applicable: boolean }[] }[]).flatMap((x) => x.operations).filter((o) => o.applicable).length;
  await expect(page.getByRole('tab', { name: `Fiches de VT (${Math.floor((27 * 100) / (39 + cables))} %)` })).toBeVisible();
});

test('the MOE countersigns the cover, then the countersignature is withdrawn', async () => {
  await page.getByRole('tab', { name: 'Page de garde' }).click();
  await page.getByRole('button', { name: 'Contresignature MOE' }).click();
  const moe = page.getByRole('group', { name: 'Contresignature MOE (externalisation)' });
  await moe.getByLabel('Nom').fill('MOE SNCF Réseau');
  await moe.getByLabel('Visa').fill('msr');
  await saved();
  expect((await books()).items[0].cahier.header.moe).toMatchObject({ name: 'MOE SNCF Réseau', visa: 'MSR' });
  await expect(page.getByRole('region', { name: 'Droits sur ce cahier' })).toContainText('Le créateur (Hélène Fabre)');
  await axe('page-de-garde');
  await moe.getByRole('button', { name: 'Retirer la contresignature' }).click();
  await saved();
  expect((await books()).items[0].cahier.header.moe).toBeNull();
});

test('a reserve photo gets an annotated copy of its own', async () => {
  await page.getByRole('tab', { name: 'Réserves et écarts' }).click();
  await page.getByRole('button', { name: 'Nouvelle réserve' }).click();
  const reserve = page.getByRole('article', { name: 'Réserve R1' });
  // Added at once: the new reserve is saved first, then its photo stored against it.
  await reserve.locator('input[type=file]').setInputFiles(join(FIXTURES, 'logo-signalisation.png'));
  await reserve.getByRole('button', { name: 'Annoter la photo logo-signalisation.jpg' }).click();
  const dialog = page.getByRole('dialog', { name: 'Annoter « logo-signalisation.jpg »' });
  const photo = dialog.getByLabel('Photo « logo-signalisation.jpg » à annoter');
  const box = (await photo.boundingBox())!;
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await dialog.getByRole('button', { name: 'Enregistrer la copie annotée' }).click();
  await expect(reserve.getByRole('img', { name: 'logo-signalisation (annoté).jpg' })).toBeVisible();
  await expect(reserve).toContainText('Photos 2/3');
  await saved();
  const stored = (await books()).items[0].cahier.reserves[0].photos.map((p: { name: string }) => p.name);
  expect(stored).toEqual(['logo-signalisation.jpg', 'logo-signalisation (annoté).jpg']);
});

test('a control book is trashed and purged for good', async () => {
  await page.getByRole('button', { name: 'Cahiers' }).click();
  await createBook('Cahier de contrôles', 'IG', 'Campagne 76', 'K1');
  await expect(page.getByRole('heading', { name: 'Cahier de contrôles K1-0', level: 1 })).toBeVisible();
  await page.getByRole('button', { name: 'Corbeille' }).click();
  const trash = page.getByRole('dialog', { name: 'Mettre ce cahier de contrôles à la corbeille ?' });
  await expect(trash.getByRole('region', { name: 'Conserver une trace' })).toBeVisible();
  await trash.getByLabel('Saisissez le numéro du cahier pour confirmer.').fill('K1-0');
  await trash.getByRole('button', { name: 'Mettre à la corbeille' }).click();
  await expect(page.getByRole('heading', { name: 'Corbeille (1)' })).toBeVisible();
  await page.getByRole('button', { name: 'Supprimer définitivement Cahier de contrôles K1-0' }).click();
  const purge = page.getByRole('dialog', { name: 'Supprimer définitivement ce cahier de contrôles ?' });
  await expect(purge.getByTestId('vt-purge-counts')).toHaveText('Seront effacés : 0 réserve, 0 photo et 0 fiche d’anomalie.');
  await purge.getByLabel('Saisissez le numéro du cahier pour confirmer.').fill('K1-0');
  await purge.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await expect(page.getByRole('heading', { name: /Corbeille/ })).toHaveCount(0);
  const list = await books();
  expect(list.trash).toHaveLength(0);
  expect(list.items).toHaveLength(1);
});

test('a market-model book takes the holders and imports its search table from a workbook', async () => {
  const file = join(served.home, 'tableau-recherche.xlsx');
  execFileSync(PYTHON, ['-c', `
import sys
from openpyxl import Workbook
wb = Workbook()
ws = wb.active
ws.title = 'VT PRS 44'
for cell, value in [('A1', 'Poste'), ('B1', 'PRS 44'), ('B2', 'VT'), ('B3', 'Nord'), ('B4', 'B'),
                    ('A6', 'Équipement'), ('B6', 'Centre'), ('C6', 'Type de fiche'), ('D6', 'Observations')]:
    ws[cell] = value
rows = [(f'Châssis C{i + 1}', 'Centre 44', 'VT14', '') for i in range(30)]
rows += [('Torche T9', 'PRS', 'vt 57', 'Torche neuve'), ('Cdv 12', 'PRS', 'K12', ''), ('Relais PRS', 'PRS', 'VT39', '')]
for r, row in enumerate(rows, start=7):
    for c, value in enumerate(row, start=1):
        ws.cell(r, c, value)
wb.create_sheet('Notes')['A1'] = 'Brouillon'
wb.save(sys.argv[1])
`, file]);
  await createBook('Cahier VT', 'MA', 'PRS 44', 'M1');
  await expect(page.getByRole('heading', { name: 'Cahier VT M1-0', level: 1 })).toBeVisible();
  for (const tab of ['Documents aide-mémoire', 'Fiches types génériques']) await expect(page.getByRole('tab', { name: tab })).toHaveCount(0);
  await page.getByRole('tab', { name: 'Répertoire des fiches' }).click();
  await page.getByRole('button', { name: 'Importer le tableau de recherche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Importer le tableau de recherche' });
  await dialog.getByLabel('Tableau de recherche des installations (.xlsx ou .xlsm)').setInputFiles(file);
  await expect(dialog.getByRole('tab', { name: 'VT PRS 44 (33)' })).toHaveAttribute('aria-selected', 'true');
  await expect(dialog.getByTestId('vt-import-counts').getByRole('listitem')).toHaveText(['1 fiche', '4 fiches bis · 60 équipements', '2 fiches de référence', '1 relevé']);
  await expect(dialog).toContainText('Ligne 38 (Cdv 12) : fiche K12 : autre type de cahier');
  await dialog.getByRole('button', { name: 'Créer 8 fiches' }).click();
  await expect(page.getByRole('region', { name: /VT14 Châssis · Châssis - Centre 44/ })).toBeVisible();
  await saved();
  const book = (await books()).items.find((b) => b.cahier.header.number === 'M1')!.cahier;
  expect(book.template).toBe('marche');
  expect(book.header.establishment).toBe('Atlas Signalisation / Rail Maghreb Travaux');
  expect(book.aideMemoire).toHaveLength(0);
  expect(book.fiches.map((f: { identification: string }) => f.identification)).toEqual([
    'Châssis - Centre 44', 'Châssis - Centre 44 (1/2)', 'Châssis - Centre 44 (2/2)',
    'Conformité de câblage - Centre 44', 'Conformité de câblage - Centre 44 (1/2)', 'Conformité de câblage - Centre 44 (2/2)',
    'Torche T9', 'Relais PRS',
  ]);
  expect(book.fiches.filter((f: { kind: string }) => f.kind === 'group').map((f: { installations: unknown[] }) => f.installations.length)).toEqual([28, 2, 28, 2]);
  await page.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: 'VT14bis Regroupements · Châssis - Centre 44 (1/2)', exact: true }).click();
  await expect(page.getByText('Fiche VT14bis (fiche de référence : 1) · Châssis · 28/28 équipements')).toBeVisible();
  await axe('marche');
});

test('a mission the server refused is abandoned', async () => {
  const me = (await ipc('mission_list', { projectId })).ok.me as string;
  sql(`INSERT INTO cloud_profile_binding VALUES(1,'https://127.0.0.1','iss','sub','${me}','${ORGANISATION}','poste-1');` +
    `INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) VALUES('${projectId}',1,1,0,4102444800);` +
    `INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','${projectId}','{}');` +
    `INSERT INTO project_team_cache VALUES('${me}','${ORGANISATION}','${projectId}','{"members":[{"id":"${me}","name":"Hélène Fabre","state":"active"}],"requests":[]}');`);
  await page.getByRole('button', { name: 'Cahiers' }).click();
  await page.getByRole('button', { name: 'Cahier VT 77-0' }).click();
  await page.getByRole('tab', { name: 'Missions' }).click();
  const tab = page.getByRole('tabpanel');
  await tab.getByRole('list', { name: 'Fiches à confier' }).getByLabel(/Fiche 57 · Torches · Torche T12/).check();
  await tab.getByLabel('Agent').selectOption({ label: 'Hélène Fabre' });
  await tab.getByRole('button', { name: 'Confier les fiches' }).click();
  await expect(tab.getByRole('article', { name: 'Mission n° 1' })).toBeVisible();
  // The platform refused the mission's creation: its refusal is kept on the mission, and no base exists.
  sql(`UPDATE missions SET sync_error='mission_invalid' WHERE project_id='${projectId}'`);
  await page.getByRole('tab', { name: 'Page de garde' }).click();
  await page.getByRole('tab', { name: 'Missions' }).click();
  const card = tab.getByRole('article', { name: 'Mission n° 1' });
  await expect(card).toContainText('Refusé par le serveur');
  await card.getByRole('button', { name: 'Abandonner la mission n° 1' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Abandonner la mission' }).click();
  await expect(tab.getByText('Aucune mission sur ce cahier.')).toBeVisible();
  expect(sql(`SELECT count(*) FROM missions WHERE project_id='${projectId}'`)).toBe('0');
  // The workstation leaves the organisation again: the deletion below stays on this workstation.
  sql('DELETE FROM cloud_profile_binding;');
});

test('the project is deleted once the trace of its books is saved', async () => {
  await page.getByRole('button', { name: 'Cahiers' }).click();
  await nav().getByRole('button', { name: 'Chantiers' }).click();
  // The projects area comes back to the project it showed last.
  const heading = page.getByRole('heading', { name: 'Poste 77 Vémars', level: 1 });
  const card = page.getByRole('button', { name: /Poste 77 Vémars/ }).first();
  await expect(heading.or(card)).toBeVisible();
  if (!(await heading.isVisible())) await card.click();
  await page.getByRole('button', { name: 'Supprimer le chantier' }).click();
  const dialog = page.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' });
  await expect(dialog.getByTestId('project-delete-summary')).toContainText('Sur ce poste : 2 cahiers VT ou de contrôles');
  const trace = dialog.getByRole('region', { name: 'Conserver une trace' });
  await expect(trace).toContainText('Enregistrez chaque cahier complet avant la suppression : il ne pourra plus être récupéré ensuite.');
  await trace.getByRole('button', { name: 'PDF · Cahier VT Poste 77' }).click();
  await expect(trace.getByRole('status')).toContainText('Enregistré : ');
  const pdf = readdirSync(served.exportDir!).find((f) => f.endsWith('.pdf'));
  expect(pdf).toBe('Cahier VT Poste 77 - 77-0.pdf');
  execFileSync('qpdf', ['--check', join(served.exportDir!, pdf!)]);
  await axe('suppression');
  const number = dialog.getByLabel('Saisissez le numéro du chantier pour confirmer.');
  await number.fill('VEM-77 ');
  await expect(dialog.getByRole('button', { name: 'Supprimer définitivement' })).toBeDisabled();
  await number.fill('VEM-77');
  await expect(dialog.getByText('Numéro confirmé')).toBeVisible();
  await dialog.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await expect(page.getByRole('button', { name: 'Créer mon premier chantier' })).toBeVisible();
  expect((await ipc('list_projects')).ok).toEqual([]);
});
