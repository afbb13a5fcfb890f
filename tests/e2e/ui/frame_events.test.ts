// The frame and the events of the core, against the real core with the event stream written by the test: the
// identity card's note, mission notices (four at most, the newest kept, closed by hand or after twelve seconds, pressed to open the user's
// work), a project whose access is withdrawn let go by the geographic view and the project documents search, the
// companies' removal question, a save the disk kept although it reported an error, the team panel keeping the answer to its latest read, and the terrain layout's
// back button and quick navigation.
import { test, expect, type Browser, type Page, type Route } from '@playwright/test';
import { serve, page_ipc, type Served } from './server';
import { play_core_events, type CoreEvents } from './core_events';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const NO_ACCESS_GEO = 'L’accès à ce chantier a été retiré ou doit être actualisé. Vos saisies enregistrées sont conservées.';
const NO_ACCESS_SEARCH = 'L’accès à ce chantier a été retiré ou doit être actualisé. Les données sont conservées.';

let served: Served;
let page: Page;
let events: CoreEvents;
let projectId = '';

test.describe.configure({ mode: 'serial' });

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const nav = (name: string) => page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name, exact: true });
const breadcrumb = () => page.locator('.breadcrumb-current');

async function signed_in(p: Page) {
  const workspace = p.locator('.workspace');
  await expect(workspace.or(p.getByLabel('Identifiant'))).toBeVisible();
  if (await workspace.isVisible()) return;
  await p.getByLabel('Identifiant').fill(ADMIN.username);
  await p.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await p.getByRole('button', { name: 'Se connecter' }).click();
  await expect(workspace).toBeVisible();
}

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  events = await play_core_events(page);
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  await page.reload();
  await signed_in(page);
  const project = await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste de Creil', number: 'CR-2026-04', companyId: null, status: 'active', details: {} },
  });
  projectId = project.ok;
  expect(projectId).toBeTruthy();
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

test('mission notices: four at most, the newest kept, closed by hand or after twelve seconds, pressed to open the dashboard', async () => {
  await page.getByRole('button', { name: 'Ouvrir mon profil' }).click();
  await expect(breadcrumb()).toHaveText('Paramètres');
  // A local administrator, as anybody but a central one, is told who manages the names.
  await expect(page.getByRole('article').filter({ hasText: 'Votre identité' })).toContainText(
    'Ces informations sont gérées par votre administrateur. Contactez-le pour les faire corriger.',
  );
  const region = page.getByRole('region', { name: 'Nouvelles des missions' });
  const notices = region.getByRole('status');
  const pairs = (from: number, n: number) => Array.from({ length: n }, (_, i) => [`Mission n° ${from + i}`, `Fiches confiées : ${from + i}`]);
  // A delivery of six shows its first four; a second of two pushes the two oldest out.
  events.send('mission-notices', pairs(1, 6));
  await expect(notices.locator('strong')).toHaveText(['Mission n° 1', 'Mission n° 2', 'Mission n° 3', 'Mission n° 4']);
  events.send('mission-notices', [...pairs(7, 2), 'illisible', [1, 2]]);
  await expect(notices.locator('strong')).toHaveText(['Mission n° 3', 'Mission n° 4', 'Mission n° 7', 'Mission n° 8']);
  await expect(notices.nth(2)).toContainText('Fiches confiées : 7');
  // Closed by hand: nothing else moves.
  await notices.filter({ hasText: 'Mission n° 3' }).getByRole('button', { name: 'Fermer' }).click();
  await expect(notices.locator('strong')).toHaveText(['Mission n° 4', 'Mission n° 7', 'Mission n° 8']);
  // Pressed: the notice goes and the user's work opens (the dashboard outside the terrain layout).
  await notices.filter({ hasText: 'Mission n° 7' }).getByRole('button', { name: /Mission n° 7/ }).click();
  await expect(breadcrumb()).toHaveText('Tableau de bord');
  await expect(notices.locator('strong')).toHaveText(['Mission n° 4', 'Mission n° 8']);
  // Twelve seconds after it came, a notice goes by itself.
  await expect(notices).toHaveCount(0, { timeout: 20_000 });
  events.send('mission-notices', pairs(20, 1));
  await expect(notices).toHaveCount(1);
  await page.waitForTimeout(9_000);
  await expect(notices).toHaveCount(1);
  await expect(notices).toHaveCount(0, { timeout: 8_000 });
  expect(await page.locator('.toast').count()).toBe(0);
});

test('a save the disk kept although it reported an error is told done, with the advice to back up', async () => {
  const message =
    'Enregistrement effectué, mais le disque a signalé une erreur pendant l’écriture. Sauvegardez vos données dès que possible et faites vérifier ce disque.';
  events.send('storage-warning', { message });
  const toast = page.getByRole('alert').filter({ hasText: message });
  await expect(toast).toBeVisible();
  await expect(toast.getByRole('heading', { name: 'Enregistrement effectué' })).toBeVisible();
  await toast.getByRole('button', { name: 'Fermer la notification' }).click();
  await expect(toast).toHaveCount(0);
});

test('a save a power cut can still undo is told with the title the core gives, never done', async () => {
  const message =
    'Enregistrement écrit, mais pas encore sécurisé sur le disque : le disque n’a pas confirmé l’écriture, et une coupure de courant pourrait encore l’annuler. Laissez l’appareil allumé et branché, copiez vos données sur un autre support dès que possible, puis faites vérifier ce disque.';
  events.send('storage-warning', { message, title: 'Enregistrement non sécurisé' });
  const toast = page.getByRole('alert').filter({ hasText: message });
  await expect(toast).toBeVisible();
  await expect(toast.getByRole('heading', { name: 'Enregistrement non sécurisé' })).toBeVisible();
  await expect(toast.getByRole('heading', { name: 'Enregistrement effectué' })).toHaveCount(0);
  await toast.getByRole('button', { name: 'Fermer la notification' }).click();
  await expect(toast).toHaveCount(0);
});

test('the geographic view lets go of a project whose access is withdrawn; a change that spares it changes nothing', async () => {
  await page.evaluate((id) => (window.location.hash = `#/situations-geographiques/${id}`), projectId);
  await expect(page.getByRole('heading', { name: 'Situations géographiques', level: 1 })).toBeVisible();
  const choice = page.getByLabel('Sélectionner un chantier');
  await expect(choice).toHaveValue(projectId);
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await page.getByLabel('Nom de la situation').fill('Situation en cours');
  await page.getByLabel('Nom de la situation').press('Tab');
  // Another project denied, an empty list: the open project stays.
  events.send('project-access-changed', { deniedProjectIds: ['00000000-0000-4000-8000-000000000000'] });
  events.send('project-access-changed', { deniedProjectIds: [] });
  await page.waitForTimeout(500);
  await expect(choice).toHaveValue(projectId);
  await expect(page.getByText(NO_ACCESS_GEO)).toHaveCount(0);
  // No list: the core is asked, and answers that the local project is still allowed.
  const asked = page.waitForRequest((r) => r.url().endsWith('/ipc') && (r.postData() ?? '').includes('"project_knowledge_access"'));
  events.send('project-access-changed', {});
  expect((await asked).postDataJSON()).toEqual({ command: 'project_knowledge_access', args: { projectId } });
  await page.waitForTimeout(500);
  await expect(choice).toHaveValue(projectId);
  // Denied: the plan on screen goes, the message says why, the project is chosen again from a list read again.
  const listed = page.waitForRequest((r) => r.url().endsWith('/ipc') && (r.postData() ?? '').includes('"list_projects"'));
  events.send('project-access-changed', { deniedProjectIds: [projectId] });
  await expect(page.getByRole('alert').filter({ hasText: NO_ACCESS_GEO })).toBeVisible();
  await expect(choice).toHaveValue('');
  await expect(page.getByLabel('Nom de la situation')).toHaveCount(0);
  await listed;
  // Chosen again, the project's plans are read and the message goes; the unsaved work was kept as a copy.
  await choice.selectOption(projectId);
  await expect(page.getByRole('button', { name: 'Nouvelle situation' })).toBeVisible();
  await expect(page.getByText(NO_ACCESS_GEO)).toHaveCount(0);
  await expect(page.getByRole('region', { name: 'Saisies à récupérer' })).toContainText('Situation en cours');
});

test('the project documents search lets go of a project whose access must be refreshed', async () => {
  await nav('O.S.T.R.E.L').click();
  await page.getByRole('tab', { name: 'Documents du chantier' }).click();
  const choice = page.getByLabel('Chantier à consulter');
  await choice.selectOption(projectId);
  events.send('project-access-changed', { deniedProjectIds: [] });
  await page.waitForTimeout(500);
  await expect(choice).toHaveValue(projectId);
  events.send('project-access-changed', { refreshRequired: true });
  await expect(page.getByText(NO_ACCESS_SEARCH)).toBeVisible();
  await expect(choice).toHaveValue('');
});

test('removing a company asks with the count of its projects, plural only above one', async () => {
  const company = async (name: string) => (await ipc('save_company', { id: null, revision: null, name, logoHash: null })).ok?.id as string;
  expect(await company('Caténaires Sud')).toBeTruthy();
  const used = await company('Signalisation Nord');
  expect(used).toBeTruthy();
  for (const number of ['CR-2026-05', 'CR-2026-06']) {
    const r = await ipc('save_project', { input: { id: null, revision: null, name: `Chantier ${number}`, number, companyId: used, status: 'active', details: {} } });
    expect(r.error).toBeUndefined();
  }
  await nav('Entreprises').click();
  await expect(page.getByRole('heading', { name: 'Entreprises', level: 1 })).toBeVisible();
  const cases: [string, string][] = [
    ['Caténaires Sud', 'Les 0 chantier déjà associés resteront conservés.'],
    ['Signalisation Nord', 'Les 2 chantiers déjà associés resteront conservés.'],
  ];
  for (const [name, sentence] of cases) {
    await page.locator('.company-card', { hasText: name }).getByRole('button', { name: `Retirer ${name}` }).click();
    const ask = page.getByRole('alertdialog', { name: `Retirer « ${name} » du répertoire ?` });
    await expect(ask).toContainText(`L’entreprise ne sera plus proposée pour les nouveaux chantiers. ${sentence}`);
    await ask.getByRole('button', { name: 'Annuler' }).click();
    await expect(ask).toHaveCount(0);
  }
});

test('the team panel applies the answer to its latest read only, an older one arriving before it is dropped', async () => {
  const team = (name: string) => ({
    role: 'responsable', offline: false, pendingSync: false,
    members: [{ id: name, name, role: 'agent', state: 'active', photo: null }], requests: [],
  });
  const held: (() => void)[] = [];
  const handler = async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    if (body.command !== 'project_team') return route.fallback();
    const n = held.length + 1;
    await new Promise<void>((resolve) => held.push(resolve));
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: team(n === 1 ? 'Ancien Agent' : 'Nouvel Agent') }) });
  };
  await page.route('**/ipc', handler);
  await page.evaluate((id) => (window.location.hash = `#/chantiers/${id}`), projectId);
  const panel = page.getByRole('article', { name: 'Équipe VT' });
  await expect(panel).toBeVisible();
  await expect.poll(() => held.length).toBe(1);
  // A second read (the window gets the focus again) is asked before the first one answers.
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await expect.poll(() => held.length).toBe(2);
  held[0]();
  await page.waitForTimeout(500);
  await expect(panel).not.toContainText('Ancien Agent');
  held[1]();
  await expect(panel).toContainText('Nouvel Agent');
  await page.unroute('**/ipc', handler);
});

async function open_terrain(browser: Browser): Promise<{ page: Page; events: CoreEvents }> {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, locale: 'fr-FR' });
  const terrainPage = await context.newPage();
  const terrainEvents = await play_core_events(terrainPage);
  await terrainPage.goto(`${served.address}&terrain=1`);
  await signed_in(terrainPage);
  await expect(terrainPage.getByRole('navigation', { name: 'Navigation terrain' })).toBeVisible();
  return { page: terrainPage, events: terrainEvents };
}

test('terrain layout: the back button leaves a dialog, then a tool, then goes to the first entry of the bar; a mission notice opens it too', async ({ browser }) => {
  const { page: t, events: e } = await open_terrain(browser);
  const bar = t.getByRole('navigation', { name: 'Navigation terrain' });
  const current = t.locator('.breadcrumb-current');
  await bar.getByRole('button', { name: 'Outils' }).click();
  await expect(current).toHaveText('Outils');
  await t.getByRole('button', { name: 'Ouvrir l’outil Calcul d’isolement' }).click();
  await expect(t.getByRole('heading', { name: 'Calcul d’isolement', level: 1 })).toBeVisible();
  // The quick navigation open over the tool: the back button closes it first.
  await t.getByRole('button', { name: 'Rechercher une page' }).click();
  const quick = t.getByRole('dialog', { name: 'Navigation rapide' });
  await expect(quick).toBeVisible();
  e.send('back-button', null);
  await expect(quick).toBeHidden();
  await expect(t.getByRole('heading', { name: 'Calcul d’isolement', level: 1 })).toBeVisible();
  // Then the tool's own way back, then, with none left, the first entry of the terrain bar.
  e.send('back-button', null);
  await expect(t.getByRole('heading', { name: 'Outils', level: 1 })).toBeVisible();
  e.send('back-button', null);
  await expect(current).toHaveText('Mon travail');
  // A mission notice pressed in the terrain layout opens "Mon travail", wherever the user was.
  await bar.getByRole('button', { name: 'Outils' }).click();
  await expect(current).toHaveText('Outils');
  e.send('mission-notices', [['Mission n° 30', 'Fiches confiées : 2']]);
  // Under a finger, the notice's body and its close button are 44 px targets.
  const notice = t.getByRole('region', { name: 'Nouvelles des missions' });
  for (const target of [notice.getByRole('button', { name: /Mission n° 30/ }), notice.getByRole('button', { name: 'Fermer' })]) {
    const box = (await target.boundingBox())!;
    expect([Math.round(box.width) >= 44, Math.round(box.height) >= 44]).toEqual([true, true]);
  }
  await t.getByRole('region', { name: 'Nouvelles des missions' }).getByRole('button', { name: /Mission n° 30/ }).click();
  await expect(current).toHaveText('Mon travail');
  await t.context().close();
});

test('terrain layout: the quick navigation offers its areas without "Mon travail", by case but not by accent', async ({ browser }) => {
  const { page: t } = await open_terrain(browser);
  await t.getByRole('button', { name: 'Rechercher une page' }).click();
  const dialog = t.getByRole('dialog', { name: 'Navigation rapide' });
  const search = dialog.getByRole('combobox', { name: 'Rechercher une page…' });
  await expect(dialog.getByRole('option')).toHaveText(['Mémos', 'Outils', 'Modes opératoires', 'Paramètres']);
  const cases: [string, string[]][] = [['travail', []], ['MÉMO', ['Mémos']], ['memo', []], ['para', ['Paramètres']]];
  for (const [text, offered] of cases) {
    await search.fill(text);
    if (offered.length) await expect(dialog.getByRole('option')).toHaveText(offered);
    else await expect(dialog.getByText('Aucune page ne correspond.')).toBeVisible();
  }
  await t.context().close();
});
