// A cable's route against the real core: sections and junction boxes typed key by key, the diagram and the
// review following them, the rows reordered and saved, and the sheet's history; then a live bench reading
// taken up after an hour on the bench, whose hourly alert opens the element voltages of its palier; and a
// safety document sent to the print pipeline, which under `serve` (no window, no print dialog) offers the
// PDF for download instead, and with a window whose pages cannot be drawn opens no print dialog. Screens
// are photographed at tablet and laptop sizes and checked by axe-core.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { serve, page_ipc, type Served } from './server';
import { child_scope } from './children';
import { create_admin_and_sign_in, open_project_folder, project_with_installation, pty_bench, send_frames, shots as photograph } from './field_setup';
import { PRINT_BY_DOWNLOAD, PRINT_UNAVAILABLE } from '../../../web/src/pdf/print_texts';
import { asked_before_drawing, print_failing_to_draw, print_with_window, watch } from './print';

const ADMIN = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'terrain-poste-77-2026' };
const PROJECT = { name: 'Poste 77 Vémars', number: 'VEM-77', line: 'Paris à Lille' };

let served: Served;
let page: Page;
let projectId = '';
// The bench and its writers of each test, ended by its hook whatever became of it.
const benches = child_scope();

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

const shots = (name: string) => photograph(page, `field-route-${name}`);

const openFolder = (name: RegExp | string) => open_project_folder(page, PROJECT, name);

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  page = await context.newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, PROJECT, { name: 'Base Nord' }, {
    name: 'PRS 77', centres: JSON.stringify([{ id: 'c1', n: 'Centre 1', pk: '', de: '', a: '' }]),
  });
});

test.afterEach(() => benches.end());

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

test('a cable’s sections and boxes are typed, drawn, reviewed, reordered, saved and found in its history', async () => {
  await openFolder(/Fiches câbles/);
  await page.getByRole('button', { name: 'Nouveau câble' }).click();
  await page.getByRole('dialog', { name: 'Nouveau câble' }).getByRole('button', { name: 'Créer la fiche' }).click();
  await page.getByRole('dialog', { name: 'Nouveau câble' }).getByLabel('Nom du câble').fill('C21');
  const c = page.getByRole('dialog', { name: 'C21' });
  await c.getByLabel('Type de câble').selectOption({ label: 'ZPFU 2P 1 mm²' });
  // A decimal length typed key by key keeps its comma until the field is left.
  await c.getByLabel('Longueur (m)', { exact: true }).first().pressSequentially('600,5');
  await expect(c.getByLabel('Longueur (m)', { exact: true }).first()).toHaveValue('600,5');
  await c.getByLabel('Longueur (m)', { exact: true }).first().press('Tab');
  await c.getByLabel('PK', { exact: true }).first().fill('12+1');
  await c.getByLabel('PK', { exact: true }).first().press('Tab');
  await c.getByLabel('Destination · centre').fill('Centre 1');

  const diagram = c.getByTestId('cable-diagram');
  await expect(diagram).toContainText('raccordement ?');
  await expect(diagram).toContainText('PK 12+001');
  await expect(diagram).toContainText('600,5 m');
  await c.getByRole('button', { name: 'Ajouter un tronçon' }).click();
  await c.getByRole('button', { name: 'Ajouter un tronçon' }).click();
  const t1 = c.getByRole('group', { name: 'Tronçon 1' });
  const t2 = c.getByRole('group', { name: 'Tronçon 2' });
  // Typed one key at a time: the row keeps its focus while the sheet changes under it.
  await t1.getByLabel('Fabricant').pressSequentially('Nexans');
  await expect(t1.getByLabel('Fabricant')).toHaveValue('Nexans');
  await t1.getByLabel('Longueur (m)').pressSequentially('250');
  await t1.getByLabel('Longueur (m)').press('Tab');
  await t2.getByLabel('Longueur (m)').pressSequentially('300');
  await t2.getByLabel('Longueur (m)').press('Tab');
  await t2.getByLabel('Raccordement').fill('RLE');
  await expect(diagram.getByTestId('cable-diagram-segment')).toHaveCount(2);
  await expect(diagram.getByTestId('cable-diagram-junction')).toHaveText('BJ ?');
  await expect(c.getByTestId('cable-junctions-lacking')).toHaveText('2 tronçons demandent 1 boîte de jonction : 1 à saisir.');
  // The core's review of the route: the sections do not add up to the cable.
  await expect(c.getByTestId('cable-review')).toContainText(/Les tronçons totalisent 550 m pour un câble de 60[01] m\./);

  await c.getByRole('button', { name: 'Ajouter les BJ manquantes' }).click();
  const bj = c.getByRole('group', { name: 'BJ 1' });
  // Placed at the sheet's PK plus the first section, then typed over.
  await expect(bj.getByLabel('PK')).toHaveValue('12+251');
  await bj.getByLabel('PK').clear();
  await bj.getByLabel('PK').pressSequentially('12+34');
  await bj.getByLabel('PK').press('Tab');
  await expect(bj.getByLabel('PK')).toHaveValue('12+034');
  await bj.getByLabel('Monteur').pressSequentially('Léa Petit');
  await expect(bj.getByLabel('Monteur')).toHaveValue('Léa Petit');
  await expect(diagram.getByTestId('cable-diagram-junction')).toHaveText('BJ 112+034');
  await t2.getByLabel('Longueur (m)').fill('350,5');
  await t2.getByLabel('Longueur (m)').press('Tab');
  await expect(c.getByTestId('cable-review')).not.toContainText('Les tronçons totalisent');

  // The insulation matrix keeps its cell while a value is typed.
  await c.getByRole('button', { name: 'Ajouter une vérification' }).click();
  const cell = c.getByRole('group', { name: 'Matrice d’isolement' }).getByLabel('2/1');
  await cell.pressSequentially('>500');
  await expect(cell).toHaveValue('>500');
  await shots('matrix');
  await diagram.scrollIntoViewIfNeeded();
  await shots('diagram');

  await c.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « C21 » enregistré');
  let stored = (await ipc('cable_list', { projectId })).ok.items[0];
  expect(stored.cable.lengthM).toBe(600.5);
  expect(stored.cable.segments.map((s: { lengthM: number; manufacturer: string }) => [s.lengthM, s.manufacturer])).toEqual([[250, 'Nexans'], [350.5, '']]);
  expect(stored.cable.junctions.map((j: { pkKm: number; fitter: string }) => [j.pkKm, j.fitter])).toEqual([[12.034, 'Léa Petit']]);

  // Reopened: the second section goes first and gets a lot; saved again, the history lists both revisions.
  await page.getByRole('button', { name: 'C21' }).click();
  const again = page.getByRole('dialog', { name: 'C21' });
  await again.getByRole('group', { name: 'Tronçon 2' }).getByRole('button', { name: 'Monter' }).click();
  await expect(again.getByRole('group', { name: 'Tronçon 1' }).getByLabel('Longueur (m)')).toHaveValue('350,5');
  await again.getByRole('group', { name: 'Tronçon 1' }).getByLabel('Lot de fabrication').fill('L-2026-07');
  await expect(again.getByTestId('cable-diagram')).toContainText('T1 · 350,5 m');
  await again.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « C21 » enregistré');
  stored = (await ipc('cable_list', { projectId })).ok.items[0];
  expect(stored.cable.segments.map((s: { lengthM: number; lot: string }) => [s.lengthM, s.lot])).toEqual([[350.5, 'L-2026-07'], [250, '']]);

  await page.getByRole('button', { name: 'C21' }).click();
  await page.getByRole('dialog', { name: 'C21' }).getByRole('button', { name: 'Historique de la fiche' }).click();
  const history = page.getByRole('dialog', { name: 'Historique de la fiche' });
  const versions = history.getByRole('list', { name: 'Versions de la fiche' }).locator(':scope > li');
  await expect(versions).toHaveCount(2);
  await expect(versions.nth(0)).toContainText(/^Révision 2 · \d{2}\/\d{2}\/\d{4} à \d{2}:\d{2}/);
  await expect(versions.nth(0)).toContainText('Tronçons : 1 modifié(s)');
  await expect(versions.nth(1)).toContainText('Fiche créée');
  await shots('history');
  await history.getByRole('button', { name: 'Fermer' }).click();
  await page.getByRole('dialog', { name: 'C21' }).getByRole('button', { name: 'Fermer' }).click();
});

function frame(state: number, volts: number, hours: number, minutes: number): string {
  const p = (n: number, w: number) => String(n).padStart(w, '0');
  return `${state}000000${p(20, 3)}0500${p(420, 4)}000${p(Math.round(volts * 10), 4)}0${hours}${p(minutes, 2)}${p(0, 4)}0X`;
}

test('a reading taken up after an hour on the bench raises the hourly alert, which opens that palier’s element voltages', async () => {
  const { port, feed } = await pty_bench(benches, join(served.home, 'bench'));
  await openFolder(/Décharges batteries/);
  await page.getByRole('button', { name: 'Nouvel essai' }).click();
  const d = page.getByRole('dialog', { name: /Test autonomie batterie/ });
  await d.getByLabel('Port série').fill(port);
  await d.getByRole('button', { name: 'Lire le banc' }).click();
  await expect(d.getByTestId('bench-status')).toBeVisible();
  await send_frames(benches, feed, frame(2, 52.1, 0, 0), 3);
  await expect(d.getByTestId('bench-status')).toContainText('Décharge en cours · 52,1 V · 20 A');
  await d.getByRole('button', { name: 'Arrêter la lecture' }).click();
  await expect(d.getByTestId('battery-doc-note')).toHaveText('Essai enregistré sur ce poste — envoyé au serveur à la fin de la décharge.');

  // Taken up again while the bench says 1 h 02 min: the curve goes on from there and the hour's reading is due.
  await d.getByRole('button', { name: 'Reprendre' }).click();
  await expect(d.getByTestId('bench-status')).toBeVisible();
  await send_frames(benches, feed, frame(2, 50.2, 1, 2), 3);
  const hourly = d.getByTestId('bench-hourly');
  await expect(hourly).toContainText('1 h de décharge : relevé des éléments');
  await expect(hourly).toContainText('(palier « Après 1 heure de décharge »)');
  await shots('hourly');
  await hourly.getByRole('button', { name: 'Ouvrir les tensions des éléments' }).click();
  await expect(hourly).toHaveCount(0);
  await expect(d.getByLabel('Palier', { exact: true })).toHaveValue('1');
  await expect(d.getByRole('group', { name: 'Branche 1 · Après 1 heure de décharge' })).toBeVisible();
  await expect(d.getByLabel('Branche 1 élément 1', { exact: true })).toBeFocused();
  await d.getByRole('button', { name: 'Arrêter la lecture' }).click();
  await expect(d.getByRole('button', { name: 'Reprendre' })).toBeVisible();
  // Saved on this workstation with the curve taken up at the bench's time.
  await expect.poll(async () => {
    const saved = (await ipc('battery_test_list', { projectId })).ok.items[0]?.doc;
    return (saved?.enregistrements?.[0]?.points as number[][] | undefined)?.at(-1)?.[0] ?? 0;
  }).toBeGreaterThanOrEqual(3720);
  await d.getByRole('button', { name: 'Fermer' }).click();
});

test('a safety document goes through the print pipeline; with no print dialog under serve its PDF is offered for download', async () => {
  await openFolder(/Sécurité/);
  await page.getByRole('button', { name: 'Nouveau document' }).click();
  await page.getByRole('dialog', { name: 'Nouveau document de sécurité' }).getByRole('button', { name: 'Installation en service' }).click();
  const d = page.getByRole('dialog', { name: /Installation en service/ });
  await watch(page);
  await d.getByRole('button', { name: 'Imprimer' }).click();
  const fallback = d.getByTestId('print-fallback');
  // No window under serve: the page says so once, in French, beside the download; no toast, no English.
  await expect(fallback).toHaveText(`${PRINT_UNAVAILABLE} ${PRINT_BY_DOWNLOAD} Télécharger le PDF`);
  await expect(page.locator('#error-notifications [role="alert"]')).toHaveCount(0);
  await expect(page.getByText('WebviewWindow')).toHaveCount(0);
  // The download is a whole button, not a line of text.
  expect((await fallback.getByRole('link', { name: 'Télécharger le PDF' }).boundingBox())!.height).toBeGreaterThanOrEqual(36);
  // The window was asked before anything was drawn, and nothing is left.
  await asked_before_drawing(page);
  await shots('print-fallback');
  const [download] = await Promise.all([page.waitForEvent('download'), fallback.getByRole('link', { name: 'Télécharger le PDF' }).click()]);
  expect(download.suggestedFilename()).toMatch(/^Poste 77 Vémars - Installation en service.*\.pdf$/);
  const file = join(served.home, 'printed.pdf');
  await download.saveAs(file);
  execFileSync('qpdf', ['--check', file], { stdio: 'pipe' });
  // With a window that can print, its dialog opens on the landscape page drawn.
  const at = await print_with_window(page, d.getByRole('button', { name: 'Imprimer' }));
  expect(at.sizes[0]).toBe('297mm 210mm qv-print-0');
  expect(at.rules).toContain('@page qv-print-0 { size: 297.00mm 210.00mm; margin: 0; }');
  // With a window that can print but a page that cannot be drawn, its dialog does not open.
  await print_failing_to_draw(page, d, d.getByRole('button', { name: 'Imprimer' }));
  await d.getByRole('button', { name: 'Fermer' }).click();
});
