// A cable sheet's "Journal des interventions" in the browser: the first intervention is the laying, later ones
// repairs, each taking the agent and the entity of the project's cable settings; every field is edited in the
// table, newest first; an intervention is removed; the saved sheet holds what the table shows; a sheet
// without interventions says what to record. Its checks: a new check takes the project's cable settings, the
// first is the laying check and later ones verifications; every field is typed; the matrix is filled with the
// admissible insulation, sets the two insulation values while it holds entries and is cleared; the latest
// check shows first; a check is removed; the lacking junction boxes are placed at their PK; the printed life
// sheet carries the line, the station and the establishment, and the added sections in a block of their own.
import { execFileSync } from 'node:child_process';
import { test, expect, type Page } from '@playwright/test';
import { artifact, page_ipc, serve, type Served } from './server';
import { create_admin_and_sign_in, first_installation_id, project_with_installation } from './field_setup';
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
  served = await serve({ exportDir: true });
  page = await (await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'fr-FR', bypassCSP: true })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Lille' }, { name: 'PRS Lille', line: HEAD.line, order: '1' });
  const posteId = await first_installation_id(page, projectId);
  const settings = (await ipc('cable_list', { projectId })).ok.settings;
  const ours = {
    ...settings, agent: 'Paul DURAND', entity: 'Infrapôle Nord', temperature: 'Tempéré', humidity: 'Sec', continuity: 'OK', witnessPair: 'Paire 1',
    lineFrom: 'Lille', lineTo: 'Douai', station: 'Lille-Flandres', establishment: 'Infrapôle Nord-Pas-de-Calais',
  };
  expect((await ipc('cable_settings_save', { projectId, settings: ours })).error).toBeUndefined();
  for (const name of ['CAB-7 PRS Lille', 'CAB-9 PRS Lille']) {
    const cable = { ...new_cable({ id: posteId, name: 'PRS Lille' }, null, {}), name };
    expect((await ipc('cable_save', { projectId, id: null, expectedRevision: 0, cable })).error).toBeUndefined();
  }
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
  const saved = (await ipc('cable_list', { projectId })).ok.items.find((i: { cable: { name: string } }) => i.cable.name === 'CAB-7 PRS Lille').cable;
  expect(saved.events.map((e: Record<string, string>) => [e.kind, e.date, e.description, e.agent, e.entity])).toEqual([
    ['pose', '2024-03-01', 'Pose en caniveau', 'Paul DURAND', 'Infrapôle Nord'],
    ['raccordement', '2025-06-12', '', 'Léa PETIT', 'Infrapôle Nord'],
  ]);
});

test('checks take the settings, fill and clear their matrix, show the latest first and are removed', async () => {
  await to(`#/chantiers/${projectId}/cables`);
  await page.getByRole('button', { name: 'CAB-9 PRS Lille' }).first().click();
  const sheet = page.getByRole('dialog', { name: 'CAB-9 PRS Lille' });
  await sheet.getByLabel('Type de câble').selectOption({ label: 'ZPFU 2P 1 mm²' });
  await sheet.getByLabel('Longueur (m)').first().fill('600');
  await sheet.getByLabel('Longueur (m)').first().press('Tab');

  await sheet.getByRole('button', { name: 'Ajouter une vérification' }).click();
  const checks = sheet.getByRole('group', { name: /^Vérification (Pose|Mise en service|Vérification|Intervention)/ });
  await expect(checks).toHaveCount(1);
  const first = checks.nth(0);
  await expect(first.getByLabel('Nature')).toHaveValue('pose');
  await expect(first.getByLabel('Date')).toHaveValue('');
  for (const [label, value] of [['Agent', 'Paul DURAND'], ['Entité', 'Infrapôle Nord'], ['Température', 'Tempéré'], ['Hygrométrie', 'Sec'], ['Continuité', 'OK'], ['Paire témoin', 'Paire 1']]) {
    await expect(first.getByLabel(label, { exact: true })).toHaveValue(value);
  }
  await expect(sheet.getByTestId('cable-check-latest')).toHaveCount(0);

  // The fill action writes the admissible insulation into every cell; the values then follow the matrix.
  const matrix = first.getByRole('group', { name: 'Matrice d’isolement' });
  await expect(first.getByLabel('Valeur de remplissage (MΩ)')).toHaveValue('166,7');
  await first.getByRole('button', { name: 'Remplir les cases vides' }).click();
  for (const cell of ['2/1', '1/terre', '2/terre']) await expect(matrix.getByLabel(cell)).toHaveValue('166,7');
  const wires = first.getByLabel('Isolement entre conducteurs (MΩ)');
  const earth = first.getByLabel('Isolement par rapport à la terre (MΩ)');
  await expect(wires).toHaveValue('166,7');
  await expect(wires).toHaveAttribute('readonly', '');
  // Said beside them: they are the matrix's minima, no longer typed.
  await expect(first.getByTestId('cable-check-minima')).toContainText('Isolements tirés de la matrice');
  // A cell typed one key at a time keeps its focus and every key, its blanks as typed until it is left.
  await matrix.getByLabel('2/1').fill('');
  await matrix.getByLabel('2/1').click();
  await page.keyboard.type('2 000 ', { delay: 80 });
  await expect(matrix.getByLabel('2/1')).toBeFocused();
  await expect(matrix.getByLabel('2/1')).toHaveValue('2 000 ');
  await matrix.getByLabel('2/1').press('Tab');
  await expect(matrix.getByLabel('2/1')).toHaveValue('2 000');
  await matrix.getByLabel('1/terre').fill('8,5');
  await matrix.getByLabel('1/terre').press('Tab');
  await expect(wires).toHaveValue('2000');
  await expect(earth).toHaveValue('8,5');
  // Cleared: the cells are empty, the values stay and can be typed again.
  await first.getByRole('button', { name: 'Vider la matrice' }).click();
  for (const cell of ['2/1', '1/terre', '2/terre']) await expect(matrix.getByLabel(cell)).toHaveValue('');
  await expect(wires).toHaveValue('2000');
  await expect(wires).not.toHaveAttribute('readonly', '');
  await wires.fill('1500');
  await wires.press('Tab');
  await first.getByLabel('Observations').fill('Mesure à 500 V');
  await first.getByLabel('Date').fill('2024-01-10');

  // A second check is a verification; dated later, it shows first and is marked as the latest.
  await sheet.getByRole('button', { name: 'Ajouter une vérification' }).click();
  await expect(checks).toHaveCount(2);
  await expect(checks.nth(0).getByLabel('Date')).toHaveValue('2024-01-10');
  await expect(checks.nth(1).getByLabel('Nature')).toHaveValue('verification');
  await checks.nth(1).getByLabel('Date').fill('2025-05-02');
  await expect(checks.nth(0).getByLabel('Date')).toHaveValue('2025-05-02');
  await expect(checks.nth(0).getByTestId('cable-check-latest')).toHaveText('Dernière vérification');
  await expect(checks.nth(1).getByTestId('cable-check-latest')).toHaveCount(0);
  await checks.nth(0).getByLabel('Continuité').fill('Défaut paire 2');

  await sheet.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « CAB-9 PRS Lille » enregistré');
  let stored = (await ipc('cable_list', { projectId })).ok.items.find((i: { cable: { name: string } }) => i.cable.name === 'CAB-9 PRS Lille').cable;
  expect(stored.checks.map((c: { kind: string; date: string }) => [c.kind, c.date])).toEqual([['pose', '2024-01-10'], ['verification', '2025-05-02']]);
  expect(stored.checks[0]).toMatchObject({ insulationWiresMohm: 1500, insulationEarthMohm: 8.5, observations: 'Mesure à 500 V', witnessPair: 'Paire 1' });
  expect('matrix' in stored.checks[0]).toBe(false);
  expect(stored.checks[1]).toMatchObject({ continuity: 'Défaut paire 2', entity: 'Infrapôle Nord' });

  // The older check is removed.
  await page.getByRole('button', { name: 'CAB-9 PRS Lille' }).first().click();
  const again = page.getByRole('dialog', { name: 'CAB-9 PRS Lille' });
  const listed = again.getByRole('group', { name: /^Vérification (Pose|Mise en service|Vérification|Intervention)/ });
  await listed.nth(1).getByRole('button', { name: 'Retirer la vérification' }).click();
  await expect(listed).toHaveCount(1);
  await again.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « CAB-9 PRS Lille » enregistré');
  stored = (await ipc('cable_list', { projectId })).ok.items.find((i: { cable: { name: string } }) => i.cable.name === 'CAB-9 PRS Lille').cable;
  expect(stored.checks.map((c: { kind: string }) => c.kind)).toEqual(['verification']);
});

test('the lacking junction boxes are placed at the sheet’s PK plus the sections before them', async () => {
  await page.getByRole('button', { name: 'CAB-9 PRS Lille' }).first().click();
  const sheet = page.getByRole('dialog', { name: 'CAB-9 PRS Lille' });
  await sheet.getByLabel('Destination · raccordement').fill('ER');
  // The laying day typed the French way, one key at a time; a text that is no day says the form once left.
  const laidOn = sheet.getByLabel('Posé le');
  await laidOn.click();
  await page.keyboard.type('31/02/2026', { delay: 60 });
  await expect(sheet.getByTestId('cable-laidOn-error')).toHaveCount(0);
  await laidOn.press('Tab');
  await expect(sheet.getByTestId('cable-laidOn-error')).toHaveText('Date de pose au format JJ/MM/AAAA (ex. : 30/12/2026).');
  await expect(laidOn).toHaveValue('31/02/2026');
  await laidOn.fill('');
  await laidOn.click();
  await page.keyboard.type('30/12/2026', { delay: 60 });
  await laidOn.press('Tab');
  await expect(sheet.getByTestId('cable-laidOn-error')).toHaveCount(0);
  await expect(laidOn).toHaveValue('30/12/2026');
  await sheet.getByLabel('PK', { exact: true }).first().fill('12+500');
  await sheet.getByLabel('PK', { exact: true }).first().press('Tab');
  for (const length of ['300', '450,4', '200']) {
    await sheet.getByRole('button', { name: 'Ajouter un tronçon' }).click();
    const section = sheet.getByRole('group', { name: /^Tronçon \d+$/ }).last();
    await expect(section.getByLabel('Raccordement')).toHaveValue('ER');
    await section.getByLabel('Longueur (m)').fill(length);
    await section.getByLabel('Longueur (m)').press('Tab');
    // Left, the number reads as it was typed, with its decimal comma.
    await expect(section.getByLabel('Longueur (m)')).toHaveValue(length);
  }
  await sheet.getByRole('button', { name: 'Ajouter les BJ manquantes' }).click();
  await expect(sheet.getByRole('group', { name: /^BJ \d+$/ })).toHaveCount(2);
  await expect(sheet.getByRole('group', { name: 'BJ 1' }).getByLabel('PK')).toHaveValue('12+800');
  await expect(sheet.getByRole('group', { name: 'BJ 2' }).getByLabel('PK')).toHaveValue('13+250');
  await expect(sheet.getByRole('group', { name: 'BJ 2' }).getByLabel('Entité')).toHaveValue('');
  await expect(sheet.getByRole('button', { name: 'Ajouter les BJ manquantes' })).toHaveCount(0);
  // A box added by hand takes the settings' entity.
  await sheet.getByRole('button', { name: 'Ajouter une BJ' }).click();
  await expect(sheet.getByRole('group', { name: 'BJ 3' }).getByLabel('Entité')).toHaveValue('Infrapôle Nord');
  await sheet.getByRole('group', { name: 'BJ 3' }).getByRole('button', { name: 'Retirer la BJ' }).click();
  await sheet.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « CAB-9 PRS Lille » enregistré');
  const stored = (await ipc('cable_list', { projectId })).ok.items.find((i: { cable: { name: string } }) => i.cable.name === 'CAB-9 PRS Lille').cable;
  expect(stored.junctions.map((j: { pkKm: number }) => j.pkKm)).toEqual([12.8, 13.25]);
  expect(stored.laidOn).toBe('2026-12-30');
  expect(stored.segments.map((s: { connection: string }) => s.connection)).toEqual(['ER', 'ER', 'ER']);

  // The third section was added after the laying: the printed life sheet lists it apart.
  await page.getByRole('button', { name: 'CAB-9 PRS Lille' }).first().click();
  const again = page.getByRole('dialog', { name: 'CAB-9 PRS Lille' });
  await again.getByRole('group', { name: 'Tronçon 3' }).getByLabel('Ajouté après la pose initiale').check();
  await again.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « CAB-9 PRS Lille » enregistré');
  await page.getByRole('button', { name: 'CAB-9 PRS Lille' }).first().click();
  await page.getByRole('dialog', { name: 'CAB-9 PRS Lille' }).getByRole('button', { name: 'Fiches PDF' }).click();
  const pdfs = page.getByRole('dialog', { name: 'Fiches PDF' });
  await pdfs.getByRole('button', { name: 'Enregistrer les PDF' }).click();
  await expect(pdfs.getByTestId('cable-pdf-result')).toContainText('PDF enregistré : ');
  const file = (await pdfs.getByTestId('cable-pdf-result').textContent())!.replace('PDF enregistré : ', '').trim();
  const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
  expect(text).toContain('Ligne de Lille à Douai');
  expect(text).toContain('Gare : Lille-Flandres');
  expect(text).toContain('Établissement : Infrapôle Nord-Pas-de-Calais');
  const life = text.slice(text.indexOf('FICHE DE VIE'));
  const laid = life.slice(life.indexOf('Tronçons de la pose initiale'), life.indexOf('Tronçons ajoutés après la pose'));
  const added = life.slice(life.indexOf('Tronçons ajoutés après la pose'), life.indexOf('Boîtes de jonction de la pose initiale'));
  expect(laid).toMatch(/T1\s+300/);
  expect(laid).toMatch(/T2\s+450,4/);
  expect(laid).not.toContain('T3');
  expect(added).toMatch(/T3\s+200/);
  expect(life).toMatch(/BJ 2\s+13\+250/);
  await pdfs.getByRole('button', { name: 'Fermer' }).click();
  await page.getByRole('dialog', { name: 'CAB-9 PRS Lille' }).getByRole('button', { name: 'Fermer' }).click();
});
