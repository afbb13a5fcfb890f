// One stored row of each kind that no longer reads (its JSON cut, as a bad sector or an old tool leaves it), and
// every screen that lists that kind names it with its refusal where the list stands: never hidden, never counted
// as none, no empty state, no "0" and no endless loading under it. A damaged project is listed with its refusal
// and the others open; a damaged poste is named in the choosers that cannot offer it.
import { test, expect, type Locator, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { page_ok, serve, type Served } from './server';
import { create_admin_and_sign_in, open_project_folder, project_with_installation, save_project } from './field_setup';

const ADMIN = { firstName: 'Maëlle', lastName: 'Roussel', username: 'mroussel', password: 'lignes-illisibles-2026' };
const HEAD = { name: 'Poste de Creil', number: 'CR-2026-31', line: 'Paris à Lille' };
const DAMAGED = { name: 'Poste de Chantilly', number: 'CH-2026-32', line: 'Paris à Lille' };
const SOURCE = process.env.QV_SOURCE_DIR ?? join(__dirname, '../../..');
const PLAN = '6a1e7c3e-3b7e-4c1f-9a55-0a0a0a0a0a21';

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const db = () => join(served.dataHome, readdirSync(served.dataHome, { recursive: true }).map(String).find((f) => f.endsWith('quentrovia.sqlite'))!);
const sql = (text: string) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db(), text], { encoding: 'utf8' }).trim();
const ok = (command: string, args: Record<string, unknown>) => page_ok(page, command, args);
/** A stored JSON text cut short, as a torn write leaves it. */
const CUT = `'{"id":,'`;

/** A minimal one-page PDF. */
function tiny_pdf(): Buffer {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>', '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>'];
  let out = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((o, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'fr-FR' })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Creil' }, { name: 'PN 4', line: HEAD.line, order: '1' });
  const damagedProject = await save_project(page, DAMAGED);
  const records = (await ok('list_project_records', { projectId })) as { id: string; kind: string; fields: Record<string, string> }[];
  const base = records.find((r) => r.kind === 'site')!.id;
  const poste = records.find((r) => r.kind === 'installation')!.id;
  // A second poste, whose stored fields are then cut.
  const lost = await ok('save_project_record', {
    input: { id: null, projectId, kind: 'installation', parentId: base, equipmentId: null, revision: null, fields: { name: 'PN 5' } },
  });
  const stamp = { createdBy: 'x', createdAt: '2026-01-01T00:00:00+00:00' };
  // Two anomaly sheets, one of which is then cut: the register counts the other and says its counts are floors.
  for (const subject of ['Gaine fendue', 'Câble dénudé'])
    await ok('fa_save', { projectId, id: null, expectedRevision: 0, fa: { number: 0, status: 'a_envoyer', origin: 'VT', poste: 'PN 4', subject, blocking: false, ...stamp } });
  // One row of every other kind, each then cut: the only row of its list.
  await ok('planning_save', {
    projectId, id: null, expectedRevision: 0,
    event: { kind: 'intervention', title: 'Intervention PN 4', start: '2026-03-02T08:00', end: '2026-03-02T12:00', ...stamp, updatedBy: 'x', updatedAt: stamp.createdAt },
  });
  await ok('maintenance_save', { projectId, id: null, expectedRevision: 0, sheet: { typeId: 'bsp', posteId: poste, repere: 'P 1', items: [] } });
  await ok('work_sheet_save', { projectId, id: null, expectedRevision: 0, doc: { docType: 'fiche', date: '2026-03-02', lignes: ['Essais'] } });
  await ok('cable_save', { projectId, id: null, expectedRevision: 0, cable: { name: 'Câble 1', posteId: poste, state: 'neuf', lengthM: 500 } });
  await ok('battery_test_save', {
    projectId, id: null, expectedRevision: 0, doc: { date: '2026-03-02', enregistrements: [{ points: [[0, 12.5, 3, 4]] }], zNotes: 'A', ...stamp },
  });
  await ok('safety_save', { projectId, id: null, expectedRevision: 0, doc: { kind: 'briefing', date: '2026-03-02', participants: ['Léa'] } });
  await ok('map_feature_save', {
    projectId, id: null, expectedRevision: 0,
    event: { kind: 'zone', title: 'Zone A', coordinates: [[2.47, 49.26], [2.48, 49.26], [2.48, 49.27]], ...stamp },
  });
  const file = join(served.home, 'Plan-de-prevention.pdf');
  writeFileSync(file, tiny_pdf());
  await ok('management_import', { projectId, sectionCode: '105.02', path: file, documentId: null, title: 'Plan de prévention', person: null, group: null, centre: null, indice: null, date: '2026-03-04' });
  const book = JSON.parse(readFileSync(join(SOURCE, 'tests/fixtures/cahier_vt/book.json'), 'utf8'));
  // The fixture book without reserves nor what cites them.
  book.reserves = [];
  for (const f of book.fiches) {
    f.records = {};
    for (const row of f.installations ?? []) row.cells = {};
  }
  book.header.number = '31';
  await ok('cahier_vt_create', { projectId, cahier: book });
  await ok('geo_save', {
    plan: { schema: 1, id: PLAN, projectId, name: 'Situation A', shared: false, revision: 0, objects: [], sources: [], centre: 'libre' },
    operationId: '7b2f8d4f-4c8f-4d2a-8b66-1b1b1b1b1b21',
  });
  const firstFa = sql(`SELECT id FROM fiches_anomalie WHERE project_id='${projectId}' ORDER BY rowid LIMIT 1`);
  sql(
    [
      `UPDATE fiches_anomalie SET payload=${CUT} WHERE id='${firstFa}';`,
      ...['planning_events', 'maintenance_sheets', 'fiches_travail', 'cable_lives', 'battery_tests', 'safety_documents', 'map_features', 'project_documents', 'cahiers_vt']
        .map((t) => `UPDATE ${t} SET payload=${CUT} WHERE project_id='${projectId}';`),
      `UPDATE geo_plans SET document_json=${CUT} WHERE project_id='${projectId}';`,
      `UPDATE installations SET fields_json=${CUT} WHERE id='${lost}';`,
      `UPDATE projects SET details_json=${CUT} WHERE id='${damagedProject}';`,
    ].join('\n'),
  );
  await page.reload();
  await expect(page.getByRole('navigation', { name: 'Navigation principale' })).toBeVisible();
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

/** The notice naming the unreadable rows: "<count> <kind> :" then each refusal with its reference. */
async function names_unreadable(notice: Locator, count: string, refusal: string) {
  await expect(notice).toBeVisible();
  await expect(notice).toContainText(`${count} :`);
  await expect(notice).toContainText(refusal);
  await expect(notice).toContainText('réf. ');
}

/** Nothing under a list whose row does not read says there is none, counts 0, or still loads. */
async function no_empty_look(where: Locator, empties: (string | RegExp)[]) {
  for (const e of empties) await expect(where.getByText(e)).toHaveCount(0);
  await expect(where.getByText(/Chargement/)).toHaveCount(0);
}

test('a damaged project is listed with its refusal and the others open; the damaged poste is named in the input data', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  const held = page.getByTestId('project-card-held');
  await expect(held).toContainText(DAMAGED.number);
  await expect(held).toContainText('Données illisibles.');
  // The other project's card counts the sheet that does not read among its sheets, and its FA as a floor.
  const card = page.getByRole('button', { name: new RegExp(HEAD.number) });
  await expect(card.getByTitle('Fiches de maintenance')).toHaveText('1 Maintenance');
  await expect(card.getByTestId('project-card-fa')).toHaveText('au moins 1 FA en cours');
  await open_project_folder(page, HEAD, /Données d’entrée/);
  const content = page.locator('#content');
  await names_unreadable(content.getByRole('alert').filter({ hasText: 'poste illisible' }), '1 poste illisible', 'Données illisibles.');
  await expect(content.getByRole('heading', { name: 'PN 4' })).toBeVisible();
});

test('the anomaly register names the sheet it cannot read and counts the other as a floor; "Nouvelle FA" names the poste it cannot offer', async () => {
  await open_project_folder(page, HEAD, /Fiches d’anomalie/);
  const content = page.locator('#content');
  await names_unreadable(content.getByTestId('fa-unreadable'), '1 FA illisible', 'FA locale illisible.');
  await expect(content.getByText('Câble dénudé')).toBeVisible();
  await expect(content.getByText(/au moins 1/).first()).toBeVisible();
  await content.getByRole('button', { name: 'Nouvelle FA' }).click();
  const dialog = page.getByRole('dialog');
  await names_unreadable(dialog.getByTestId('fa-postes-unreadable'), '1 poste illisible, non proposé', 'Données illisibles.');
  const offered = await dialog.getByLabel('Poste').locator('option').allTextContents();
  expect(offered).toContain('PN 4');
  expect(offered.filter((o) => o.trim() === '')).toEqual([]);
  // With a poste unknown, none is chosen for the user.
  await expect(dialog.getByLabel('Poste')).toHaveValue('');
  await page.keyboard.press('Escape');
});

test('the cable sheets name the sheet and the poste they cannot read: no "0 câble", no "create a base first"', async () => {
  await open_project_folder(page, HEAD, /Fiches câbles/);
  const content = page.locator('#content');
  await names_unreadable(content.getByTestId('cable-unreadable'), '1 fiche câble illisible', 'Fiche câble locale illisible.');
  await names_unreadable(content.getByTestId('cable-records-unreadable'), '1 base ou poste illisible', 'Données illisibles.');
  await expect(content.getByText('1 câble dont — à compléter')).toBeVisible();
  await no_empty_look(content, [/0 câble/, /Aucune base sur ce chantier/, /Aucun poste sur ce chantier/]);
  await expect(content.getByRole('button', { name: 'Nouveau câble' })).toBeEnabled();
});

test('each panel of the project names its one row that does not read, with no empty state under it', async () => {
  const panels: [RegExp, string, string, string, (string | RegExp)[]][] = [
    [/Fiches de maintenance/, 'maintenance-unreadable', '1 fiche de maintenance illisible', 'Fiche de maintenance locale illisible.', [/Aucune fiche/]],
    [/Fiches de travaux/, 'work-sheets-unreadable', '1 fiche de travail illisible', 'Fiche de travail locale illisible.', [/Aucune fiche/]],
    [/Planning/, 'planning-unreadable', '1 événement illisible', 'Événement local illisible.', []],
    [/Management/, 'management-unreadable', '1 document illisible', 'Document local illisible.', [/Aucun document/]],
  ];
  for (const [folder, testid, count, refusal, empties] of panels) {
    await open_project_folder(page, HEAD, folder);
    const content = page.locator('#content');
    await names_unreadable(content.getByTestId(testid), count, refusal);
    await no_empty_look(content, empties);
  }
  // The safety and battery panels share their card list.
  for (const [folder, count, refusal] of [
    [/Sécurité/, '1 document de sécurité illisible', 'Document de sécurité local illisible.'],
    [/Décharges batteries/, '1 essai de décharge illisible', 'Essai de décharge local illisible.'],
  ] as const) {
    await open_project_folder(page, HEAD, folder);
    const content = page.locator('#content');
    await names_unreadable(content.getByRole('alert').filter({ hasText: count }), count, refusal);
    await no_empty_look(content, [/^Aucun/]);
  }
});

test('the map, the VT books and the plans name their row that does not read', async () => {
  await open_project_folder(page, HEAD, /Planning/);
  await page.locator('.page-back').getByRole('button', { name: HEAD.name }).click();
  await page.getByRole('button', { name: 'Ouvrir la carte' }).click();
  const side = page.getByRole('complementary', { name: 'Éléments de la carte' });
  await names_unreadable(side.getByTestId('map-unreadable'), '1 élément illisible', 'Repère local illisible.');
  await expect(side.getByText('au moins 0 élément')).toHaveCount(0);
  await expect(side.getByText(/^0 élément/)).toHaveCount(0);

  await page.locator('.page-back').getByRole('button', { name: HEAD.name }).click();
  await page.locator('#content').getByRole('button', { name: /Cahiers VT \/ Contrôles/ }).click();
  const books = page.locator('#content');
  await names_unreadable(books.getByTestId('vt-books-unreadable'), '1 cahier illisible', 'Cahier VT local illisible.');
  await expect(books.getByRole('button', { name: 'Tous (1)' })).toBeVisible();
  await no_empty_look(books, ['Aucun cahier sur ce chantier', 'Tous (0)']);

  // Back in "Chantiers", the project's page stands where it was left.
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.locator('#content').getByRole('button', { name: /^Plans/ }).click();
  await names_unreadable(page.getByTestId('geo-plans-unreadable'), '1 situation illisible', 'Plan illisible.');
});

test('the dashboard counts the anomaly sheets it could read as a floor', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Tableau de bord' }).click();
  const counters = page.getByRole('list', { name: 'Compteurs des chantiers ouverts' });
  await expect(counters.getByRole('listitem').filter({ hasText: 'FA en cours' })).toContainText('au moins 1');
  await expect(counters.getByRole('listitem').filter({ hasText: 'Fiches de maintenance' }).locator('.counter-value')).toHaveText('1');
  await expect(page.getByText(/fiches? d’anomalie en cours/)).toContainText('au moins 1');
});
