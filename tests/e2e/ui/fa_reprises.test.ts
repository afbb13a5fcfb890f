// A lifted reserve whose rework sheet cannot be stored (the project is completed) is listed by the anomaly
// register apart, with its reserve, book, lift date and subject; once the project is open again, the next
// opening of the register files the sheet and the waiting list is gone. Once the book reopens the reserve, the
// sheet opens as a sheet to decide (no repair ticked, no closure), shows the poste and centre it holds, and its
// PDF prints that, at 390, 1024 under a finger and 1366.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { page_ipc, serve, type Served } from './server';
import { faults_at_sizes } from './checks';
import type { CahierVt } from '../../../web/src/cahier_vt/model';
import { create_admin_and_sign_in, open_project_folder, project_with_installation } from './field_setup';
import { add_reserve, lift_reserve, new_book } from '../../../web/src/cahier_vt/model';

const ADMIN = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'poste-vemars-77-ok' };
const HEAD = { name: 'Poste 77 Vémars', number: 'VEM-77', line: 'Paris à Lille' };

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
// A completed project is not in the default list of projects: its register is opened by its address.
const to = (hash: string) => page.evaluate((h) => (window.location.hash = h), hash);

async function set_status(status: string) {
  const projects = (await ipc('list_projects')).ok as { id: string; revision: number; name: string; number: string; companyId: string | null; details: Record<string, string> }[];
  const p = projects.find((x) => x.id === projectId)!;
  const saved = await ipc('save_project', { input: { id: p.id, revision: p.revision, name: p.name, number: p.number, companyId: p.companyId ?? null, status, details: p.details } });
  expect(saved.error).toBeUndefined();
}

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  page = await (await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'fr-FR', bypassCSP: true })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Vémars' }, { name: 'PRS Vémars', line: HEAD.line, order: '1' });
  const me = (await ipc('cahier_vt_list', { projectId })).ok.me as string;
  const stamp = { me, fullName: 'Hélène Fabre', name: 'FABRE', function: 'Responsable VT', visa: 'HFA', date: '2026-03-01', at: new Date().toISOString() };
  let cahier = new_book({
    kind: 'vt', me, myName: 'Hélène Fabre', title: 'Poste 77', number: '77', indice: '0', establishment: 'Infrapôle',
    establishmentId: null, logoHash: null, chantier: 'Poste 77 Vémars', uo: '', location: 'Gare de Vémars', line: '', perimeter: '',
    externalControl: false, preparationName: 'Fabre',
  });
  expect((await ipc('cahier_vt_create', { projectId, cahier })).error).toBeUndefined();
  // A new book starts without reserves: the lifted one comes with the next save.
  const stored = (await ipc('cahier_vt_list', { projectId })).ok.items[0];
  const added = add_reserve(stored.cahier, 'Torche absente', true);
  cahier = lift_reserve(added.book, added.reserve.id, stamp, 'Torche posée');
  const saved = await ipc('cahier_vt_save', { id: stored.id, expectedRevision: stored.revision, cahier, seenActs: null });
  expect(saved.error).toBeUndefined();
  await set_status('completed');
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

test('the register lists the reworks it cannot file, and files them once the project is open again', async () => {
  await to(`#/chantiers/${projectId}/fa`);
  const waiting = page.getByRole('region', { name: 'Reprises en attente' });
  await expect(waiting).toBeVisible();
  await expect(waiting.getByRole('heading')).toHaveText('Reprises en attente (1)');
  await expect(waiting.getByRole('listitem')).toHaveText(['Réserve R1 · Cahier VT Poste 77 · levée le 01/03/2026 : Torche absente']);
  const listed = (await ipc('fa_list', { projectId })).ok;
  expect(listed.items).toEqual([]);
  expect(listed.reprises).toHaveLength(1);
  // The checks register has none.
  await page.getByRole('tab', { name: /contrôles/i }).click();
  await expect(waiting).toHaveCount(0);

  await set_status('active');
  await open_project_folder(page, HEAD, /Fiches d’anomalie/);
  await expect(page.getByRole('list', { name: 'Fiches d’anomalie' })).toContainText('FA VT n°1');
  await expect(page.getByRole('region', { name: 'Reprises en attente' })).toHaveCount(0);
  const filed = (await ipc('fa_list', { projectId })).ok;
  expect(filed.reprises).toEqual([]);
  expect(filed.items.map((i: { fa: { reprise: boolean; subject: string } }) => [i.fa.reprise, i.fa.subject])).toEqual([[true, 'Torche absente']]);
});

test('a repair open in the editor when a synchronisation reopens its reserve prints as its book holds it now', async () => {
  await to(`#/chantiers/${projectId}/fa`);
  await page.getByRole('list', { name: 'Fiches d’anomalie' }).getByRole('button', { name: 'FA VT n°1' }).click();
  const dialog = page.getByRole('dialog', { name: 'FA VT n°1' });
  // Opened while the book still holds the reserve lifted: a repair done.
  await expect(dialog.getByLabel('Reprise déjà réalisée par nos équipes')).toBeChecked();
  await expect(dialog).not.toContainText('La réserve R1 est encore ouverte dans le cahier.');
  // Another workstation reopens the reserve; the synchronisation brings the book and tells the screens.
  const stored = (await ipc('cahier_vt_list', { projectId })).ok.items[0] as { id: string; revision: number; cahier: CahierVt };
  const reopened = { ...stored.cahier, reserves: stored.cahier.reserves.map((r) => ({ ...r, lift: null })) };
  expect((await ipc('cahier_vt_save', { id: stored.id, expectedRevision: stored.revision, cahier: reopened, seenActs: null })).error).toBeUndefined();
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-business-synced')));
  await expect(dialog).toContainText('La réserve R1 est encore ouverte dans le cahier.');
  await dialog.getByRole('button', { name: 'PDF', exact: true }).click();
  await expect(dialog.getByRole('status')).toContainText('PDF enregistré : ');
  const pdf = readdirSync(served.exportDir!).find((f) => f.endsWith('.pdf'))!;
  const text = execFileSync('pdftotext', [join(served.exportDir!, pdf), '-']).toString();
  expect(text).not.toContain('REPRISE');
  expect(text).not.toContain('Repris VT');
  rmSync(join(served.exportDir!, pdf));
  // Closed unsaved: the register still holds the repair, which the next opening offers to decide.
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
});

test('a repair whose reserve the book reopened opens as a sheet to decide, shows what it holds, and its PDF prints that', async ({ browser }) => {
  const stored = (await ipc('cahier_vt_list', { projectId })).ok.items[0] as { id: string; revision: number; cahier: CahierVt };
  const reopened = { ...stored.cahier, reserves: stored.cahier.reserves.map((r) => ({ ...r, lift: null })) };
  expect((await ipc('cahier_vt_save', { id: stored.id, expectedRevision: stored.revision, cahier: reopened, seenActs: null })).error).toBeUndefined();
  // The register was left open while the project was completed: the page reads the project open again.
  await page.reload();
  await to(`#/chantiers/${projectId}/fa`);
  await page.getByRole('list', { name: 'Fiches d’anomalie' }).getByRole('button', { name: 'FA VT n°1' }).click();
  const dialog = page.getByRole('dialog', { name: 'FA VT n°1' });
  await expect(dialog).toContainText('La réserve R1 a été rouverte dans le cahier : la FA n’est plus une reprise réalisée. Enregistrez-la pour le garder.');
  await expect(dialog).toContainText('La réserve R1 est encore ouverte dans le cahier.');
  await expect(dialog.getByLabel('Reprise déjà réalisée par nos équipes')).not.toBeChecked();
  await expect(dialog.getByText(/^Clôture :/)).toHaveCount(0);
  // The poste and the centre the core took from the book, as the sheet holds them.
  await expect(dialog.getByLabel('Poste')).toHaveValue('77');
  await expect(dialog.getByLabel('Centre')).toHaveValue('Gare de Vémars');
  await expect(dialog.locator('#fa-centre option:checked')).toHaveText('Gare de Vémars');
  await dialog.getByRole('button', { name: 'PDF', exact: true }).click();
  await expect(dialog.getByRole('status')).toContainText('PDF enregistré : ');
  const pdf = readdirSync(served.exportDir!).find((f) => f.endsWith('.pdf'))!;
  const text = execFileSync('pdftotext', [join(served.exportDir!, pdf), '-']).toString();
  expect(text).toContain('Poste : 77');
  expect(text).toContain('Centre : Gare de Vémars');
  expect(text).not.toContain('REPRISE');
  expect(text).not.toContain('Repris VT');
  // Saved, the register holds it as the book does.
  await dialog.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(dialog.getByRole('status')).toHaveText('FA VT n°1 enregistrée.');
  const fa = (await ipc('fa_list', { projectId })).ok.items[0].fa as { reprise: boolean; closure?: unknown; status: string };
  expect([fa.reprise, fa.closure ?? null, fa.status]).toEqual([false, null, 'a_envoyer']);
  // The dialog at each size: targets, no sideways scroll, no serious finding, no page error.
  const faults = await faults_at_sizes(browser, served.address, async (p) => {
    await p.evaluate((h) => (window.location.hash = h), `#/chantiers/${projectId}/fa`);
    await p.getByRole('list', { name: 'Fiches d’anomalie' }).getByRole('button', { name: 'FA VT n°1' }).click();
    await expect(p.getByRole('dialog', { name: 'FA VT n°1' })).toBeVisible();
  });
  expect(faults).toEqual([]);
});
