// The field label scanner on a phone in the terrain layout, at 390×844: the agent entrusted with a relay survey
// opens it from the survey; without a camera it says so, and its row of buttons (the dialogs' own row) starts
// at the left edge under the status, each button a 44 px target whose words read, nothing scrolling sideways;
// "Fermer" closes it.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { serve, artifact, page_ipc, type Served } from './server';
import { PHONE_AGENT, axe, overflow, small_targets } from './checks';
import { save_project } from './field_setup';
import { new_book } from '../../../web/src/cahier_vt/model';
import { new_survey } from '../../../web/src/cahier_vt/creation';
import { new_line } from '../../../web/src/cahier_vt/survey';
import { FIELD_SCAN } from '../../../web/src/scan/field_scan';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const LEA = { firstName: 'Léa', lastName: 'Petit', username: 'lpetit', password: 'pointage-terrain-77', email: '', phone: '', role: 'technician' };
const MISSION = '4a2b6a10-5c4d-4e8f-9a1b-2c3d4e5f6a7b';

let served: Served;

test.describe.configure({ mode: 'serial' });
test.setTimeout(150_000);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  const page = await browser.newPage();
  await page.goto(served.address);
  for (const [command, input] of [['create_admin', ADMIN], ['create_user', LEA]] as const) expect((await page_ipc(page, command, { input })).error).toBeUndefined();
  const projectId = await save_project(page, { name: 'Poste de Creil', number: 'CR-2026-06', line: 'Paris à Amiens' });
  const me = (await page_ipc(page, 'current_user')).ok.id as string;
  const book = new_book({
    kind: 'vt', me, myName: 'Camille Roussel', title: 'Relais du poste', number: 'VT-15', indice: '0', establishment: 'Infrapôle Nord',
    establishmentId: null, logoHash: null, chantier: 'Creil', uo: '', location: 'Creil', line: '', perimeter: '', externalControl: false, preparationName: 'Roussel',
  });
  const survey = { ...new_survey('vt', 'Relais NS1', 'Poste 12 salle relais', me), material: [new_line()] };
  book.fiches.push(survey);
  const created = await page_ipc(page, 'cahier_vt_create', { projectId, cahier: book });
  expect(created.error).toBeUndefined();
  await page.close();
  // The survey entrusted to Léa, written in the database as the mission command tests write it.
  const db = join(served.dataHome, readdirSync(served.dataHome, { recursive: true }).map(String).find((f) => f.endsWith('quentrovia.sqlite'))!);
  const sqlite = (...statement: string[]) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, ...statement], { encoding: 'utf8' }).trim();
  const lea = sqlite("SELECT id FROM users WHERE username='lpetit'");
  const at = '2026-03-01T10:00:00+00:00';
  const mission = JSON.stringify({
    number: 1, assignee: lea, assigneeName: 'Léa Petit', targets: [{ cahierId: created.ok.id, fiche: survey.id }], state: 'attribuee',
    createdBy: me, createdByName: 'Camille Roussel', createdAt: at, updatedAt: at,
  });
  sqlite(`INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES('${MISSION}','${projectId}',json('${mission.replace(/'/g, "''")}'),NULL,'${at}')`);
});

test.afterAll(() => served?.stop());

async function open_phone(browser: import('@playwright/test').Browser): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, userAgent: PHONE_AGENT, locale: 'fr-FR', bypassCSP: true,
  });
  const page = await context.newPage();
  await page.goto(served.address);
  await page_ipc(page, 'lock_session');
  await page.reload();
  await page.getByLabel('Identifiant').fill(LEA.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(LEA.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('heading', { name: 'Mon travail', level: 1 })).toBeVisible();
  return page;
}

test('a phone at 390×844 without a camera: the scanner says so, its row starts at the left edge, every button a 44 px target', async ({ browser }) => {
  const page = await open_phone(browser);
  await page.getByRole('button', { name: /mission n° 1\b/ }).click();
  await page.getByRole('button', { name: /Poste 12 salle relais/ }).click();
  await page.getByRole('button', { name: 'Scanner l’étiquette', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Scanner l’étiquette' });
  await expect(dialog.getByTestId('field-scanner-status')).toHaveText(FIELD_SCAN.cameraFailed);
  const row = dialog.locator('.dialog-actions');
  await expect(row).toHaveCount(1);
  await expect(row).toContainText(FIELD_SCAN.photo);
  const [rowBox, photoBox, statusBox] = await Promise.all([
    row.boundingBox(),
    row.locator('.file-button').boundingBox(),
    dialog.getByTestId('field-scanner-status').boundingBox(),
  ]);
  expect(photoBox!.x).toBe(rowBox!.x);
  expect(rowBox!.y).toBeGreaterThanOrEqual(statusBox!.y + statusBox!.height);
  expect(await small_targets(page, 44)).toEqual([]);
  // Its buttons' words read: not in the scanner's white on a button's own light ground.
  expect(await axe(page)).toEqual([]);
  const colours = await row.locator('.button').evaluateAll((es) => es.map((e) => [getComputedStyle(e).color, getComputedStyle(e).backgroundColor]));
  for (const [text, ground] of colours) expect(text).not.toBe(ground);
  expect(await overflow(page)).toBe(0);
  await page.screenshot({ path: artifact('terrain-scanner-390-no-camera.png') });
  await dialog.getByRole('button', { name: 'Fermer' }).click();
  await expect(dialog).toBeHidden();
  await page.context().close();
});
