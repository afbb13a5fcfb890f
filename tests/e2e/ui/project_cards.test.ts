// The project cards against the real core: a project this workstation holds back (granted, but its stored
// authorisation does not hold now, the core's listing giving its refusal) is shown on the Chantiers screen and the
// dashboard with its refusal in place of its figures and never opens, and the choosers leave it out with one line
// that says how many are held back and why; a card whose anomaly sheets cannot be listed says they are not
// counted, in the failure's words, never "0 FA en cours".
import { test, expect, type Page, type Route } from '@playwright/test';
import { serve, page_ipc, sign_in_to_dashboard, type Served } from './server';

const ADMIN = { firstName: 'Élodie', lastName: 'Łukasiewicz', username: 'elukasiewicz', password: 'aiguillage-sud-2026' };
const OPEN = { name: 'Poste de Laon', number: 'PC-2026-001' };
const HELD = { name: 'Poste de Reims-Groß', number: 'PC-2026-002' };
// The words the core's gate answers for a clock running days ahead of the platform's.
const CLOCK =
  'L’horloge de ce poste avance de 4 jours 1 h sur l’heure de la plateforme. Remettez-la à l’heure : l’accès ' +
  'reprend à la prochaine vérification de la connexion. Données conservées.';

let served: Served;
let page: Page;
let heldId = '';
/** The commands the page sent for the held project while it was held back: none may be. */
const sentForHeld: string[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

/** The core's listing as it answers, the held project carrying the gate's refusal as a held-back one does. */
const holding = async (route: Route) => {
  const body = route.request().postDataJSON() as { command?: string; args?: Record<string, unknown> } | null;
  if (body?.args && Object.values(body.args).includes(heldId)) sentForHeld.push(body.command ?? '');
  if (body?.command !== 'list_projects') return route.continue();
  const response = await route.fetch();
  const answer = (await response.json()) as { ok?: { id: string; refusal: string | null }[] };
  for (const p of answer.ok ?? []) if (p.id === heldId) p.refusal = CLOCK;
  await route.fulfill({ response, json: answer });
};

/** Answers one command with a refusal in the core's words, every other as the core does. */
const refuse = (command: string, message: string) => async (route: Route) => {
  const body = route.request().postDataJSON() as { command?: string } | null;
  if (body?.command === command) await route.fulfill({ json: { error: { code: 'Internal', message } } });
  else await route.continue();
};

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 }, bypassCSP: true });
  await page.goto(served.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  for (const p of [OPEN, HELD]) {
    const saved = await page_ipc(page, 'save_project', {
      input: { id: null, revision: null, name: p.name, number: p.number, companyId: null, status: 'active', details: {} },
    });
    expect(saved.ok, JSON.stringify(saved.error)).toBeTruthy();
    if (p === HELD) heldId = saved.ok;
    if (p !== OPEN) continue;
    // One sheet to send and one closed: one in progress out of two.
    for (const status of ['a_envoyer', 'cloturee']) {
      const sheet = await page_ipc(page, 'fa_save', {
        projectId: saved.ok,
        id: null,
        expectedRevision: 0,
        fa: {
          number: 0, status, origin: 'VT', poste: 'Poste de Laon', subject: `Gaine fendue (${status})`, blocking: false,
          createdBy: 'elukasiewicz', createdAt: '2026-03-02T08:00:00+00:00',
          ...(status === 'cloturee'
            ? { closure: { observation: 'Gaine remplacée', signature: { name: 'Paul DURAND', function: 'Chef de chantier', date: '2026-03-02', account: 'x' } } }
            : {}),
        },
      });
      expect(sheet.error, JSON.stringify(sheet.error)).toBeUndefined();
    }
  }
  // The core lists every project with no refusal on a local workstation.
  const listed = (await page_ipc(page, 'list_projects')).ok as { refusal: unknown }[];
  expect(listed.map((p) => p.refusal)).toEqual([null, null]);
  await sign_in_to_dashboard(page, ADMIN);
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

const nav = () => page.getByRole('navigation', { name: 'Navigation principale' });
/** The line of the projects held back on the screen shown (a screen left may stay mounted, hidden). */
const heldLine = () => page.getByTestId('projects-held-back').filter({ visible: true });
const to = async (hash: string) => page.evaluate((h) => (window.location.hash = h), hash);

test('a held-back project is shown with its refusal, never opened, and the choosers say it is held back', async () => {
  await page.route('**/ipc', holding);
  await nav().getByRole('button', { name: 'Chantiers' }).click();
  await expect(page.getByRole('heading', { name: 'Chantiers', level: 1 })).toBeVisible();
  // Looked for as a person does: the number typed in the search field.
  await page.getByLabel('Rechercher un chantier').click();
  await page.keyboard.type('002', { delay: 90 });
  const held = page.getByTestId('project-card-held');
  await expect(held).toHaveCount(1);
  await expect(held).toContainText(HELD.name);
  await expect(held).toContainText(HELD.number);
  await expect(held).toContainText(CLOCK);
  // From here on every screen has the listing that holds it back (the dashboard's day, read before, is no part).
  sentForHeld.length = 0;
  // Its figures and its way in are not there.
  await expect(held.getByRole('button')).toHaveCount(0);
  await expect(held).not.toContainText('FA en cours');
  await page.screenshot({ path: test.info().outputPath('held-card.png') });
  // Its address opens no project page: the refusal stands in its place.
  await to(`#/chantiers/${heldId}`);
  await expect(page.getByRole('alert').filter({ hasText: CLOCK })).toBeVisible();
  await expect(page.getByRole('heading', { name: HELD.name, level: 1 })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Modifier le chantier' })).toHaveCount(0);
  await expect(page.getByText('Dossiers du chantier')).toHaveCount(0);
  // Nor does its form's: no project form opens in its name, nor a new one in its place.
  await to(`#/chantiers/${heldId}/modifier`);
  await expect(page.getByRole('alert').filter({ hasText: CLOCK })).toBeVisible();
  await expect(page.getByLabel('Numéro / référence du projet *')).toHaveCount(0);
  await page.getByRole('button', { name: 'Retour aux chantiers' }).click();

  // The dashboard: listed with its refusal, and the day gets no all-clear.
  await nav().getByRole('button', { name: 'Tableau de bord' }).click();
  const dashboardHeld = page.getByTestId('dashboard-project-held');
  await expect(dashboardHeld).toContainText(`${HELD.number} · ${HELD.name}`);
  await expect(dashboardHeld).toContainText(CLOCK);
  await expect(page.getByText('Rien d’urgent : bonne journée sur les voies.')).toHaveCount(0);
  await expect(page.getByText('Tout est à jour')).toHaveCount(0);
  await expect(page.getByRole('list', { name: 'Compteurs des chantiers ouverts' }).getByRole('listitem').filter({ hasText: 'Chantiers ouverts' })).toContainText('1');

  // The VT books' choice, even asked for the held project: not offered, told in one line.
  await to(`#/cahiers-vt/${heldId}`);
  await expect(page.getByRole('heading', { name: 'Cahiers VT / Contrôles', level: 1 })).toBeVisible();
  await expect(heldLine()).toHaveText(`1 chantier inaccessible sur ce poste : ${CLOCK}`);
  const choices = page.getByRole('list', { name: 'Chantiers' });
  await expect(choices.getByRole('button', { name: new RegExp(OPEN.number) })).toHaveCount(1);
  await expect(choices.getByRole('button', { name: new RegExp(HELD.number) })).toHaveCount(0);

  // The plans' chooser.
  await to('#/situations-geographiques');
  const select = page.getByLabel('Sélectionner un chantier');
  await expect(select.getByRole('option', { name: new RegExp(OPEN.number) })).toHaveCount(1);
  await expect(select.getByRole('option', { name: new RegExp(HELD.number) })).toHaveCount(0);
  await expect(heldLine()).toHaveText(`1 chantier inaccessible sur ce poste : ${CLOCK}`);

  // An NS1 material request's project.
  await nav().getByRole('button', { name: 'Catalogue NS1' }).click();
  await page.getByRole('button', { name: 'Commande de relais' }).click();
  await expect(page.getByRole('heading', { name: 'Demande de matériel NS1', level: 1 })).toBeVisible();
  await page.getByText('Chantier et informations complémentaires').click();
  const attached = page.getByLabel('Chantier existant');
  await expect(attached.getByRole('option', { name: new RegExp(OPEN.number) })).toHaveCount(1);
  await expect(attached.getByRole('option', { name: new RegExp(HELD.number) })).toHaveCount(0);
  await expect(heldLine()).toHaveText(`1 chantier inaccessible sur ce poste : ${CLOCK}`);

  // The assistant's search of a project's documents.
  await nav().getByRole('button', { name: 'O.S.T.R.E.L' }).click();
  await page.getByRole('tab', { name: 'Documents du chantier' }).click();
  const consulted = page.getByLabel('Chantier à consulter');
  await expect(consulted.getByRole('option', { name: new RegExp(OPEN.number) })).toHaveCount(1);
  await expect(consulted.getByRole('option', { name: new RegExp(HELD.number) })).toHaveCount(0);
  await expect(heldLine()).toHaveText(`1 chantier inaccessible sur ce poste : ${CLOCK}`);

  // Mon travail, in the terrain layout: the held project's work is not read, and the line says why.
  const terrain = await page.context().browser()!.newPage({ viewport: { width: 768, height: 1024 }, bypassCSP: true });
  await terrain.route('**/ipc', holding);
  await terrain.goto(served.address + '&terrain=1');
  await expect(terrain.getByRole('heading', { name: 'Mon travail', level: 1 })).toBeVisible();
  await expect(terrain.getByTestId('projects-held-back')).toHaveText(`1 chantier inaccessible sur ce poste : ${CLOCK}`);
  await terrain.close();
  // No screen sent a command for it: none opened it nor read its work.
  expect(sentForHeld).toEqual([]);
  await page.unroute('**/ipc', holding);

  // Reachable again, it opens as any other.
  await nav().getByRole('button', { name: 'Chantiers' }).click();
  await to('#/chantiers');
  await expect(page.getByTestId('project-card-held')).toHaveCount(0);
  await expect(page.getByRole('button', { name: new RegExp(HELD.name) })).toHaveCount(1);
});

test('a card whose anomaly sheets cannot be listed says they are not counted, never 0', async () => {
  const sheets = refuse('fa_list', 'FA locale illisible.');
  await page.route('**/ipc', sheets);
  await to('#/chantiers');
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Chantiers', level: 1 })).toBeVisible();
  const card = page.getByRole('listitem').filter({ hasText: OPEN.number });
  await expect(card.getByTestId('project-card-fa-failed')).toHaveText('Fiches d’anomalie non comptées : FA locale illisible.');
  await expect(card.getByTestId('project-card-fa')).toHaveText('— FA en cours');
  await page.unroute('**/ipc', sheets);
  await page.reload();
  const counted = page.getByRole('listitem').filter({ hasText: OPEN.number });
  await expect(counted.getByTestId('project-card-fa')).toHaveText('1 FA en cours');
  await expect(counted.getByTestId('project-card-fa')).toHaveAttribute('title', 'Fiches d’anomalie : 1 en cours sur 2');
  await expect(counted.getByTestId('project-card-fa-failed')).toHaveCount(0);
});
