// A core started again under an open page. By hand, it has a new per-launch secret: the page tells that from a
// core that does not answer, says what to do, keeps what was typed, and once the new address is opened offers
// the kept copy back with every object. By the program's own restart (after an update), it is handed the
// address and the secret of the one it replaces: the page finds it again by itself.
import { test, expect, type Page } from '@playwright/test';
import type { ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { child_scope, end_child } from './children';
import { create_admin_and_sign_in, project_with_installation } from './field_setup';
import { page_ok } from './server';
import { CATALOGUE, new_sheet } from '../../../web/src/maintenance/catalogue';

const ADMIN = { firstName: 'Inès', lastName: 'Morel', username: 'imorel', password: 'poste-de-creil-2026' };
const HEAD = { name: 'Poste de Creil', number: 'CR-2026-004', line: 'Paris à Creil' };
const PYTHON = '/usr/bin/python3';

// What the program's restart does before exec, as a launcher: the record of the front it replaces in a sealed
// memory file left open, named by the variable the new program reads.
const HAND_OVER = `
import fcntl, os, sys
port, launch, secret = sys.argv[1:4]
fd = os.memfd_create('quentrovia-serve-handover', os.MFD_ALLOW_SEALING)
os.write(fd, f'quentrovia-serve-handover-1 {port} {launch} {secret}\\n'.encode())
fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SEAL | fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW | fcntl.F_SEAL_WRITE)
os.set_inheritable(fd, True)
os.environ['QUENTROVIA_SERVE_HANDOVER_FD'] = str(fd)
os.execv(sys.argv[4], sys.argv[4:])
`;

let home = '';
let port = 0;
let core: ChildProcess | null = null;
// Every core this file starts (the hand-over's launcher execs the program in its place), ended by the file's end.
const cores = child_scope();
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

async function free_port(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port: p } = server.address() as { port: number };
  await new Promise((resolve) => server.close(resolve));
  return p;
}

/** Starts the core on the same data and port; answers the address it prints. */
async function start(handover?: { launch: string; secret: string }): Promise<string> {
  const binary = process.env.QV_BINARY!;
  const args = ['serve', '--legacy-migration', '--port', String(port)];
  const env = { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
  core = handover
    ? cores.start(PYTHON, ['-c', HAND_OVER, String(port), handover.launch, handover.secret, binary, ...args], { env, stdio: ['ignore', 'pipe', 'inherit'] })
    : cores.start(binary, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: core.stdout! });
  const child = core;
  return new Promise<string>((resolve, reject) => {
    lines.on('line', (line) => line.startsWith('http') && resolve(line));
    child.once('exit', (code) => reject(new Error(`serve exited with ${code}`)));
  });
}

async function stop() {
  if (core) await end_child(core);
  core = null;
}

/** The copies of unsaved plan work kept in the web view's storage, by plan id. */
function kept(p: Page): Promise<Record<string, { value: { name: string; objects: unknown[] } }>> {
  return p.evaluate(() => {
    const out: Record<string, unknown> = {};
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i) ?? '';
      if (key.startsWith('quentrovia.draft:') && key.includes(':geo:')) out[key.split(':').pop()!] = JSON.parse(localStorage.getItem(key)!);
    }
    return out;
  }) as never;
}

async function draw(name: string, tracks: number) {
  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await page.getByLabel('Nom de la situation').fill(name);
  await page.getByLabel('Nom de la situation').press('Tab');
  const palette = page.getByRole('navigation', { name: 'Palette' });
  for (let i = 0; i < tracks; i++) await palette.getByRole('button', { name: 'Voie', exact: true }).click();
  await expect.poll(async () => Object.values(await kept(page)).some((c) => c.value.name === name && c.value.objects.length === tracks)).toBe(true);
}

const pill = () => page.getByTestId('connection-pill');
const banner = () => page.getByRole('alert').filter({ hasText: /^Service local/ });

async function sign_in() {
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('navigation', { name: 'Navigation principale' })).toBeVisible();
}

async function take_back_and_save(name: string, objects: number) {
  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  const offered = page.getByRole('region', { name: 'Saisies à récupérer' });
  await expect(offered).toContainText(`${name} · conservée le`);
  await offered.getByRole('listitem').filter({ hasText: name }).getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByLabel('Nom de la situation')).toHaveValue(name);
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByTestId('geo-note')).toHaveText('Enregistré localement · révision 1');
  const plans = (await page.evaluate(async (projectId) => (await (await fetch('/ipc', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ command: 'geo_list', args: { projectId } }),
  })).json()).ok.items, projectId)) as { name: string; objects: unknown[] }[];
  expect(plans.find((p) => p.name === name)?.objects).toHaveLength(objects);
}

test.beforeAll(async ({ browser }) => {
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  home = mkdtempSync(join(base, 'e2e-restart-'));
  port = await free_port();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' })).newPage();
  await page.goto(await start());
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Creil' }, { name: 'PRS Creil' });
});

test.afterAll(async () => {
  await page?.context().close();
  await stop();
  await cores.end();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test('started again by hand: a refused secret is told apart from a silent core, and the new address brings the copy back', async () => {
  // A maintenance sheet open beside the plan, typed over.
  const poste = (await page_ok(page, 'list_project_records', { projectId }) as { id: string; kind: string }[]).find((r) => r.kind === 'installation')!;
  const sheet = new_sheet(CATALOGUE.find((t) => t.id === 'dbc')!, { id: poste.id, name: 'PRS Creil', track: '', pk: '', line: '', lineName: HEAD.line }, HEAD.line);
  const sheetId = (await page_ok(page, 'maintenance_save', { projectId, id: null, expectedRevision: 0, sheet: { ...sheet, repere: 'Est 2' } }) as { id: string }).id;
  const beside = await page.context().newPage();
  await beside.goto(page.url().split('#')[0]);
  await beside.evaluate((to) => (window.location.hash = to), `#/chantiers/${projectId}/maintenance/${sheetId}`);
  await beside.getByLabel('Observations générales').fill('Coffret à reprendre');
  await draw('Faisceau de Creil', 3);
  await stop();
  // The sheet's save fails while the core is stopped: its card says so.
  await beside.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(beside.locator('.card.field-error')).toContainText('Impossible de joindre le service local');
  await page.bringToFront();
  // Stopped: the core does not answer.
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(pill()).toContainText('Service local injoignable');
  await expect(banner()).toContainText('Service local injoignable.');
  const address = await start();
  // Started again: it answers, but not to this page; waiting would not help, and the page says what to do.
  await banner().getByRole('button', { name: 'Réessayer' }).click();
  await expect(pill()).toContainText('Service local redémarré');
  await expect(banner()).toContainText('Service local redémarré.');
  await expect(banner()).toContainText('Ouvrez l’adresse qu’il vient d’afficher ; sur le même port, vos saisies conservées sur cet appareil vous y seront proposées.');
  await expect(banner()).not.toContainText('injoignable');
  // The failure told while it was stopped is no longer true: nothing on the page still says it cannot be reached,
  // nor on the sheet's page once it has asked the core again by itself.
  await expect(page.getByText('Impossible de joindre le service local')).toHaveCount(0);
  await expect(beside.locator('.card.field-error')).toContainText('Le service local a redémarré avec un nouveau secret de lancement', { timeout: 20_000 });
  await expect(beside.getByText('Impossible de joindre le service local')).toHaveCount(0);
  await expect(beside.getByLabel('Observations générales')).toHaveValue('Coffret à reprendre');
  await beside.close();
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByRole('alert').filter({ hasText: 'Le service local a redémarré avec un nouveau secret de lancement' }).first()).toBeVisible();
  // Nothing typed is lost: on screen, and in its copy.
  await expect(page.getByLabel('Nom de la situation')).toHaveValue('Faisceau de Creil');
  expect(Object.values(await kept(page)).map((c) => c.value.name)).toEqual(['Faisceau de Creil']);
  // The new address: a sign-in (the session did not outlive the core), then the copy with every object.
  page.once('dialog', (d) => void d.accept());
  await page.goto(address);
  await sign_in();
  await take_back_and_save('Faisceau de Creil', 3);
});

test('started again by the program itself: the page finds the core again by itself, and the copy comes back', async () => {
  await draw('Raccordement de Creil', 2);
  const cookie = (await page.context().cookies()).find((c) => c.name.startsWith('qv_secret_'))!;
  await stop();
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(pill()).toContainText('Service local injoignable');
  await start({ launch: cookie.name.slice('qv_secret_'.length), secret: cookie.value });
  // No address to open, no click: the page asks again by itself and is let in; the session did not outlive the
  // core it replaced, so the sign-in shows at once, and what was typed waits in its copy.
  await expect(page.getByLabel('Identifiant')).toBeVisible({ timeout: 30_000 });
  await expect(banner()).toHaveCount(0);
  expect(Object.values(await kept(page)).map((c) => c.value.name)).toEqual(['Raccordement de Creil']);
  await sign_in();
  await take_back_and_save('Raccordement de Creil', 2);
});
