// The assistant O.S.T.R.E.L and the team panel against the real core: the greeting and a cable question are
// answered offline by the page's own layers; a 199-character question over 200 bytes is refused; a sourced
// answer cites a page of a PDF of the reference library, which opens in the reader. The central platform's
// answers (sourced explanation, the project's team) are played by the test at the page's transport, since
// the local mode reaches no platform. Screenshots at 1366×768 and 768×1024, axe-core on each.
import { test, expect, type Page, type Route } from '@playwright/test';
import { readFileSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { serve, artifact, page_ipc, sign_in_to_dashboard, type Served } from './server';
import { axe } from './checks';
import { catalogue_pages, catalogue_pdf } from './ns1_fixture';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const source = process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..');

let served: Served;
let page: Page;
let fileId = '';
let sha = '';
let projectId = '';
const requests: Record<string, unknown>[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

/** The platform's answers, played at the page's transport; every other command reaches the core. */
async function platform(route: Route) {
  const body = route.request().postDataJSON() as { command?: string; args?: Record<string, unknown> };
  const ok = (value: unknown) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: value }) });
  switch (body.command) {
    case 'ostrel_explain': {
      const passage = {
        number: 1,
        version: 'corpus-7',
        proof: { fileId, sourceSha: sha, page: 2, bounds: [30, 400, 400, 470], text: 'Relais NS1-BM 24, repère 1.', method: 'native' },
      };
      return ok({
        passages: [passage],
        model: body.args?.sourcesOnly ? null : 'local:test',
        answer: body.args?.sourcesOnly ? null : { text: 'Le repère 1 de la planche 2 porte le relais NS1-BM 24 [1].', citations: [1], status: 'sourced' },
      });
    }
    case 'project_team':
      return ok({
        role: 'responsable',
        pendingSync: false,
        members: [{ id: 'u1', name: 'Camille Roussel', role: 'responsable', state: 'active', photo: null }],
        requests: requests.map((r, i) => ({ id: `q${i}`, name: 'Yanis Benali', accountId: r.accountId, email: null, status: 'pending' })),
      });
    case 'project_team_candidates':
      return ok({ items: body.args?.query === 'Ya' ? [{ id: 'a-yanis', name: 'Yanis Benali', pending: false }] : [] });
    case 'project_team_request':
      requests.push(body.args ?? {});
      return ok(null);
    default:
      return route.fallback();
  }
}

test.beforeAll(async ({ browser }) => {
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  const work = mkdtempSync(join(base, 'ostrel-'));
  served = await serve();
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  const font = readFileSync(join(source, 'web', 'public', 'fonts', 'LiberationSans-Regular.ttf'));
  const path = join(work, 'MT00001-source.pdf');
  writeFileSync(path, await catalogue_pdf(catalogue_pages([{ board: 2, rows: [{ marker: '1', cells: { 1: 'NS1-BM 24' } }] }]), font));
  const imported = await ipc('change_reference', {
    change: { action: 'importPdf', id: null, revision: null, data: { number: 'MT00001', title: 'Référentiel d’essai', label: '1', path } },
  });
  expect(imported.error).toBeUndefined();
  const library = (await ipc('reference_library')).ok;
  const file = library.documents[0].editions[0].files[0];
  fileId = file.id;
  sha = file.sha256;
  projectId = (await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste de Creil', number: 'PL-2026-011', companyId: null, status: 'active', details: {} },
  })).ok;
  await page.route('**/ipc', platform);
  await sign_in_to_dashboard(page, ADMIN);
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

const answers = () => page.getByTestId('assistant-answer');

test('the assistant greets, answers a cable question offline and refuses a question over 200 bytes', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'O.S.T.R.E.L' }).click();
  await expect(page.getByRole('heading', { name: 'O.S.T.R.E.L', level: 1 })).toBeVisible();
  const q = page.getByLabel('Votre question');
  await q.fill('Bonjour !');
  await q.press('Enter');
  await expect(answers().last()).toContainText('Bonjour ! Je suis O.S.T.R.E.L, votre assistant documentaire ferroviaire.');
  await q.fill('couleur du conducteur 10 en ZUG-S 12 paires');
  await q.press('Enter');
  await expect(answers().last()).toContainText('ZUG-S 12p — Épanouissement câbles');
  await expect(answers().last()).toContainText('Paire 5 · Conducteur 10 : Bleu');
  const long = `${'é'.repeat(2)}${'a'.repeat(197)}`;
  expect([...long].length).toBe(199);
  await q.fill(long);
  await q.press('Enter');
  await expect(page.getByRole('alert').filter({ hasText: 'Question trop longue : raccourcissez-la avant l’envoi.' })).toBeVisible();
  await expect(answers()).toHaveCount(2);
  await page.screenshot({ path: artifact('ostrel-01-discussion-1366.png') });
  expect(await axe(page)).toEqual([]);
});

test('a sourced answer opens its cited page', async () => {
  const q = page.getByLabel('Votre question');
  await q.fill('Quel relais porte le repère 1 de la planche 2 ?');
  await q.press('Enter');
  await expect(answers().last()).toContainText('Le repère 1 de la planche 2 porte le relais NS1-BM 24 [1].');
  await answers().last().getByRole('button', { name: 'Ouvrir la page 2' }).click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer.getByRole('heading', { name: 'Page citée' })).toBeVisible();
  await expect(viewer.locator('.card-note').getByText('Page 2', { exact: true })).toBeVisible();
  await page.screenshot({ path: artifact('ostrel-02-page-citee.png') });
  await viewer.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await page.setViewportSize({ width: 768, height: 1024 });
  await page.screenshot({ path: artifact('ostrel-03-discussion-768.png') });
  expect(await axe(page)).toEqual([]);
  await page.setViewportSize({ width: 1366, height: 768 });
});

test('the team panel proposes an agent found by name; one character searches nothing', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.getByRole('button', { name: /PL-2026-011/ }).click();
  const panel = page.getByRole('article', { name: 'Équipe VT' });
  await expect(panel.getByText('Vous êtes responsable vt sur ce chantier.')).toBeVisible();
  await expect(panel.getByText('Camille Roussel')).toBeVisible();
  await panel.getByRole('button', { name: 'Ajouter un agent VT' }).click();
  const dialog = page.getByRole('dialog', { name: 'Proposer un agent VT' });
  await dialog.getByLabel('Rechercher un technicien').fill('Y');
  await page.waitForTimeout(400);
  await expect(dialog.getByText('Yanis Benali')).toHaveCount(0);
  await dialog.getByLabel('Rechercher un technicien').fill('Ya');
  await dialog.getByRole('button', { name: 'Proposer' }).click();
  await expect(dialog).toHaveCount(0);
  expect(requests).toEqual([{ projectId, accountId: 'a-yanis', email: null, displayName: null, note: null }]);
  await expect(panel.getByText(/Yanis Benali · En attente de l’administrateur/)).toBeVisible();
  await page.screenshot({ path: artifact('equipe-01-panneau-1366.png') });
  expect(await axe(page)).toEqual([]);
  await page.setViewportSize({ width: 768, height: 1024 });
  await page.screenshot({ path: artifact('equipe-02-panneau-768.png') });
  expect(await axe(page)).toEqual([]);
});
