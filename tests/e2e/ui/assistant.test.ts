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
const refused: string[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

/** The platform's answers, played at the page's transport; every other command reaches the core. */
async function platform(route: Route) {
  const body = route.request().postDataJSON() as { command?: string; args?: Record<string, unknown> };
  const ok = (value: unknown) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: value }) });
  switch (body.command) {
    case 'ostrel_explain': {
      // The core checks the discussion first: a context it refuses is answered as it answers it.
      const core = await route.fetch();
      const checked = (await core.json()) as { error?: { message?: string } };
      if (checked.error?.message?.startsWith('Contexte')) {
        refused.push(checked.error.message);
        return route.fulfill({ response: core });
      }
      const query = String(body.args?.query ?? '');
      if (query.startsWith('Question longue')) {
        const passage = { number: 1, version: 'corpus-7', proof: { fileId, sourceSha: sha, page: 2, bounds: [30, 400, 400, 470], text: 'Relais NS1-BM 24.', method: 'native' } };
        // Over 800 bytes in UTF-8, under 1000 UTF-16 units: the length the page once cut on.
        const text = `${query} — ${'é'.repeat(460)} [1].`;
        return ok({ passages: [passage], model: body.args?.sourcesOnly ? null : 'local:test', answer: body.args?.sourcesOnly ? null : { text, citations: [1], status: 'sourced' } });
      }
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
    case 'project_knowledge_remote':
      return ok(remote(body.args ?? {}));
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

/** The platform's copy of the project's shared sheets and plans, as `project_knowledge_remote` answers it. */
function remote(args: Record<string, unknown>): unknown {
  const sha64 = 'c'.repeat(64);
  switch (args.action) {
    case 'prepare':
      return { done: true, prepared: 1, remaining: 0 };
    case 'search':
      return {
        items: [{ id: 'r1', sourceKind: 'remoteVersion', versionId: 'rv-1', documentNumber: 'Version figée ITE', revision: 4, createdAt: '2026-03-07T09:15:00Z', locator: '/inputs/termination', sourceSha: sha64, extractionSha: sha64, text: 'Terminaison CIT 1400CT1 du CdV de la voie 2.' }],
        indexedArchives: 3, totalArchives: 3, partial: false, limitations: ['Versions partagées lues en ligne ; rien de ce poste n’est envoyé.'],
      };
    case 'geo_search':
      return {
        items: [{ id: 'g1', sourceKind: 'geoPlan', geoPlanId: 'plan-1', geoObjectId: 'obj-7', documentNumber: 'Plan de voies Creil', revision: 2, createdAt: '2026-03-05T08:00:00Z', locator: '/objects/7/label', sourceSha: sha64, extractionSha: sha64, text: 'CIT voie 2 · PK 12+340', decision: 'accepted' }],
        indexedArchives: 1, totalArchives: 1, partial: false, limitations: [],
      };
    case 'geo_plan':
      return { objects: [{ id: 'obj-7', label: 'CIT voie 2', decision: 'accepted', warnings: ['Implantation relevée sur un plan ancien.'], evidence: [{ sourceId: 's1', page: 3, raw: 'CIT V2 12+340' }] }] };
    case 'version':
      return {
        versionId: 'rv-1', sourceSha: sha64, pipeline: 'ite-record-fields-1', links: [], limitations: [],
        state: { revision: 4, authorName: 'Marc Durand', payload: { data: { inputs: { termination: 'CIT 1400CT1' }, result: { status: 'VÉRIFIÉ' }, version: { createdAt: '2026-03-07T09:15:00Z' } } } },
      };
    default:
      return null;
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

test('a seventh question after six long answers (each over 800 bytes) gets an answer', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'O.S.T.R.E.L' }).click();
  await page.getByRole('button', { name: 'Nouvelle conversation' }).click();
  // The core refuses an answer over 800 bytes in the context, before it asks anyone.
  const direct = await ipc('ostrel_explain', {
    query: 'Quel relais ?', requestId: crypto.randomUUID(), sourcesOnly: true,
    discussion: { turns: [{ question: 'Avant', answer: 'é'.repeat(401) }], documents: [] },
  });
  expect(direct.error?.message).toBe('Contexte limité à six échanges et 6000 octets');
  refused.length = 0;
  const q = page.getByLabel('Votre question');
  for (let i = 1; i <= 7; ++i) {
    await q.fill(`Question longue n° ${i} sur le relais de la planche 2 ?`);
    await q.press('Enter');
    await expect(answers().last()).toHaveAttribute('data-status', 'complete');
    await expect(answers().last()).toContainText(`Question longue n° ${i} sur le relais de la planche 2 ? — éé`);
    expect(new TextEncoder().encode((await answers().last().locator('p.pre-line').textContent()) ?? '').length).toBeGreaterThan(800);
  }
  expect(refused).toEqual([]);
  await expect(answers()).toHaveCount(7);
});

test('each source of a project’s documents is prepared, searched, and a result opened', async () => {
  // A verified ITE sheet of the project, frozen and published: a version and an archived PDF on this workstation.
  const inputs = {
    projectId, line: 'Ligne 1', post: 'Poste A', zone: 'Voie 1', electrification: '1,5KV', mounting: 'Ligne', technology: 'Birail', frequency: 'F2',
    termination: 'CIT 1400CT1', betType: 'N.S1-BET-24-CC-4F', length: '40', resistanceEmission: '3', resistanceReception: '10', measured_uvePlus: '60',
    measured_uveMinus: '10', measured_uvrPlus: '90', measured_uvrMinus: '12', measured_u1: '8', measured_u2: '57', measured_cadence: '189', shunt: 'Fait',
    technicalVisa: 'Validé par agent qualifié', visaAgent: 'L. Petit', visaDate: '2026-03-07',
  };
  const sheet = await ipc('save_ite_sheet', { id: null, revision: null, inputs, snapshot: true });
  expect(sheet.error).toBeUndefined();
  expect((await ipc('publish_ite_document', { sheetId: sheet.ok.id, revision: sheet.ok.revision })).error).toBeUndefined();

  await page.getByRole('tab', { name: 'Documents du chantier' }).click();
  await page.getByLabel('Chantier à consulter').selectOption({ label: 'PL-2026-011 · Poste de Creil' });
  const sources = page.getByRole('group', { name: 'Source de la recherche' });
  const results = page.getByTestId('pk-result');
  const opened = page.getByTestId('pk-opened');
  const search = async (text: string) => {
    await page.getByLabel('Recherche dans ce chantier').fill(text);
    await page.getByRole('button', { name: 'Rechercher', exact: true }).click();
  };

  // This workstation's documents: its sheet versions prepared and found.
  await page.getByRole('button', { name: 'Préparer la recherche' }).click();
  await expect(page.getByText('Pages privées préparées sur ce poste. Les pages sans texte restent à contrôler ; aucun document téléversé.', { exact: true })).toBeVisible();
  await search('Birail');
  await expect(page.getByTestId('pk-summary')).toHaveText('1 / 1 dernières fiches indexées · Index disponible pour ce périmètre');
  await expect(results.first()).toContainText('Données de fiche · PDF non fourni par cette source · Version conservée localement');
  await results.first().getByRole('button', { name: 'Consulter la version et ses liaisons' }).click();
  await expect(opened.getByText(/^Version historique figée le .* · révision 1 · /)).toBeVisible();
  await opened.getByText('Champs de la version').click();
  await expect(opened.getByText('CIT 1400CT1')).toBeVisible();
  await page.screenshot({ path: artifact('ostrel-04-documents-version.png') });
  expect(await axe(page)).toEqual([]);
  await opened.getByRole('button', { name: 'Fermer' }).click();

  // The archived PDFs: prepared in batches, found, the archived sheet opened in the reader.
  await sources.getByLabel('PDF archivés présents sur ce poste').check();
  await page.getByRole('button', { name: 'Préparer la recherche' }).click();
  await expect(page.getByText(/^Préparation terminée pour cette source\. Les sources sélectionnées sont prêtes/)).toBeVisible();
  await search('Birail');
  await expect(page.getByTestId('pk-summary')).toHaveText('1 / 1 dernières archives indexées · Index disponible pour ce périmètre');
  await expect(results.first()).toContainText('Archive PDF locale · Version conservée localement');
  await results.first().getByRole('button', { name: 'Ouvrir la fiche archivée' }).click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer).toBeVisible();
  await viewer.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();

  // The frozen versions alone.
  await sources.getByLabel('Fiches enregistrées sur ce poste').check();
  await search('1400CT1');
  await expect(results).toHaveCount(1);
  await results.first().getByRole('button', { name: 'Consulter la version et ses liaisons' }).click();
  await expect(opened.getByText('Liaisons documentaires du chantier')).toBeVisible();
  await opened.getByRole('button', { name: 'Fermer' }).click();

  // The server's shared sheets and plans, read online.
  await sources.getByLabel('Fiches et plans partagés sur le serveur').check();
  await search('CIT');
  await expect(results).toHaveCount(2);
  await expect(results.nth(0)).toContainText('En ligne');
  await expect(results.nth(0)).toContainText('Version partagée sur le serveur');
  await expect(results.nth(1)).toContainText('Revue du repère : Accepté dans le plan. Implantation à vérifier sur le plan source.');
  await results.nth(1).getByRole('button', { name: 'Consulter le repère et ses preuves' }).click();
  await expect(opened.getByText('État du repère dans le plan : Accepté dans le plan. Ce statut porte sur le repère et son implantation géographique.')).toBeVisible();
  await expect(opened.getByText('Page 3 : CIT V2 12+340')).toBeVisible();
  await page.screenshot({ path: artifact('ostrel-05-documents-serveur.png') });
  expect(await axe(page)).toEqual([]);
  await opened.getByRole('button', { name: 'Fermer' }).click();
  await results.nth(0).getByRole('button', { name: 'Consulter la version et ses liaisons' }).click();
  await expect(opened.getByText(/· révision 4 · Marc Durand$/)).toBeVisible();
  await expect(opened.getByText('Aucune liaison explicite disponible ; aucun effet technique ne peut en être déduit.')).toBeVisible();
  await opened.getByRole('button', { name: 'Fermer' }).click();
  await page.getByRole('tab', { name: 'Discussion' }).click();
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
