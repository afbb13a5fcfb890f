// The field label scanner on a phone in the terrain layout, at 390×844: the agent entrusted with a relay survey
// opens it from the survey; without a camera it says so, and its row of buttons (the dialogs' own row) starts
// at the left edge under the status, each button a 44 px target whose words read, nothing scrolling sideways;
// "Fermer" closes it.
import { test, expect } from '@playwright/test';
import { serve, artifact, type Served } from './server';
import { axe, overflow, small_targets } from './checks';
import { entrusted_book, open_phone } from './terrain_setup';
import { new_survey } from '../../../web/src/cahier_vt/creation';
import { new_line } from '../../../web/src/cahier_vt/survey';
import { FIELD_SCAN } from '../../../web/src/scan/field_scan';

let served: Served;

test.describe.configure({ mode: 'serial' });
test.setTimeout(150_000);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  await entrusted_book(browser, served, { name: 'Poste de Creil', number: 'CR-2026-06', line: 'Paris à Amiens' }, 'Relais du poste', 'VT-15', (book, me) => {
    const survey = { ...new_survey('vt', 'Relais NS1', 'Poste 12 salle relais', me), material: [new_line()] };
    book.fiches.push(survey);
    return { book, fiche: survey.id };
  });
});

test.afterAll(() => served?.stop());

test('a phone at 390×844 without a camera: the scanner says so, its row starts at the left edge, every button a 44 px target', async ({ browser }) => {
  const page = await open_phone(browser, served, true);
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
