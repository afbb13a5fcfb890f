// A cable sheet's "Journal des interventions" in the browser: the first intervention is the laying, later ones
// repairs, each taking the agent and the entity of the project's cable settings; every field is edited in the
// table, newest first; an intervention is removed; the saved sheet holds what the table shows; a sheet
// without interventions says what to record.
import { test, expect, type Page } from '@playwright/test';
import { artifact, page_ipc, serve, type Served } from './server';
import { create_admin_and_sign_in, project_with_installation } from './field_setup';
import { new_cable } from '../../../web/src/cables/rules';

const ADMIN = { firstName: 'Éloïse', lastName: 'Lemaire', username: 'elemaire', password: 'poste-lille-flandres-7' };
const HEAD = { name: 'Poste de Lille-Flandres', number: '7-0', line: 'Lille à Douai' };

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const to = (hash: string) => page.evaluate((h) => (window.location.hash = h), hash);

test.beforeAll(async ({ browser }) => {
  served = await serve({});
  page = await (await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'fr-FR', bypassCSP: true })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Lille' }, { name: 'PRS Lille', line: HEAD.line, order: '1' });
  const records = (await ipc('list_project_records', { projectId })).ok as { id: string; kind: string }[];
  const posteId = records.find((r) => r.kind === 'installation')!.id;
  const settings = (await ipc('cable_list', { projectId })).ok.settings;
  expect((await ipc('cable_settings_save', { projectId, settings: { ...settings, agent: 'Paul DURAND', entity: 'Infrapôle Nord' } })).error).toBeUndefined();
  const cable = { ...new_cable({ id: posteId, name: 'PRS Lille' }, null, {}), name: 'CAB-7 PRS Lille' };
  expect((await ipc('cable_save', { projectId, id: null, expectedRevision: 0, cable })).error).toBeUndefined();
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

test('interventions are added with their defaults, edited newest first, removed, and saved as shown', async () => {
  await to(`#/chantiers/${projectId}/cables`);
  await page.getByRole('button', { name: 'CAB-7 PRS Lille' }).first().click();
  const sheet = page.getByRole('dialog', { name: 'CAB-7 PRS Lille' });
  const journal = sheet.getByRole('group', { name: 'Journal des interventions' });
  await expect(journal).toContainText('Aucune intervention : pose, raccordement, réparation, modification ou dépose, avec la date et l’agent.');

  await journal.getByRole('button', { name: 'Intervention', exact: true }).click();
  const table = journal.getByRole('table', { name: 'Journal des interventions' });
  await expect(table.getByRole('columnheader')).toHaveText(['Date', 'Nature', 'Description', 'Agent', 'Entité', 'Actions']);
  const rows = table.locator('tbody tr');
  await expect(rows).toHaveCount(1);
  await expect(rows.nth(0).getByLabel('Nature de l’intervention')).toHaveValue('pose');
  await expect(rows.nth(0).getByLabel('Date de l’intervention')).toHaveValue('');
  await expect(rows.nth(0).getByLabel('Agent de l’intervention')).toHaveValue('Paul DURAND');
  await expect(rows.nth(0).getByLabel('Entité de l’intervention')).toHaveValue('Infrapôle Nord');
  await expect(rows.nth(0).getByLabel('Description de l’intervention')).toHaveAttribute('maxlength', '4000');
  await expect(rows.nth(0).getByLabel('Agent de l’intervention')).toHaveAttribute('maxlength', '120');
  await rows.nth(0).getByLabel('Date de l’intervention').fill('2024-03-01');
  await rows.nth(0).getByLabel('Description de l’intervention').fill('Pose en caniveau');

  // The second is a repair; dated later, it comes first.
  await journal.getByRole('button', { name: 'Intervention', exact: true }).click();
  await expect(rows).toHaveCount(2);
  const undated = rows.nth(1);
  await expect(undated.getByLabel('Nature de l’intervention')).toHaveValue('reparation');
  await undated.getByLabel('Agent de l’intervention').fill('Léa PETIT');
  await undated.getByLabel('Nature de l’intervention').selectOption({ label: 'Raccordement' });
  await undated.getByLabel('Date de l’intervention').fill('2025-06-12');
  await expect(rows.nth(0).getByLabel('Agent de l’intervention')).toHaveValue('Léa PETIT');
  await expect(rows.nth(1).getByLabel('Description de l’intervention')).toHaveValue('Pose en caniveau');

  // A third, removed again.
  await journal.getByRole('button', { name: 'Intervention', exact: true }).click();
  await expect(rows).toHaveCount(3);
  await rows.nth(2).getByRole('button', { name: 'Retirer l’intervention' }).click();
  await expect(rows).toHaveCount(2);
  await page.screenshot({ path: artifact('cable-interventions.png') });

  await sheet.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(sheet).toHaveCount(0);
  const saved = (await ipc('cable_list', { projectId })).ok.items[0].cable;
  expect(saved.events.map((e: Record<string, string>) => [e.kind, e.date, e.description, e.agent, e.entity])).toEqual([
    ['pose', '2024-03-01', 'Pose en caniveau', 'Paul DURAND', 'Infrapôle Nord'],
    ['raccordement', '2025-06-12', '', 'Léa PETIT', 'Infrapôle Nord'],
  ]);
});
