// Typed work of the dialogs kept from the first key, against the real core: typed as a person types (a tap, then a
// key every 90 ms), the page reloaded at once, the dialog's input is offered back above its screen and taken back as
// typed; a failed read is told where its result would stand, with "Réessayer", never as an empty list, a
// zero or an all-clear.
import { test, expect, type Page, type Route } from '@playwright/test';
import { serve, page_ipc, reload_answering, sign_in_to_dashboard, type Served } from './server';

const ADMIN = { firstName: 'Élodie', lastName: 'Łukasiewicz', username: 'elukasiewicz', password: 'aiguillage-sud-2026' };
const NUMBER = 'TD-2026-011';
const TYPED = 'Câble coupé à l’entrée du poste — Groß-Cœur';

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await browser.newPage({ viewport: { width: 1024, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  const project = await page_ipc(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Laon', number: NUMBER, companyId: null, status: 'active', details: {} },
  });
  projectId = project.ok;
  await sign_in_to_dashboard(page, ADMIN);
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

const open_panel = async (panel: string, heading: string) => {
  await page.evaluate((to) => (window.location.hash = to), `#/chantiers/${projectId}/${panel}`);
  await expect(page.getByRole('heading', { name: heading, level: 1 })).toBeVisible();
};

/** A tap in the field, then the text one key at a time, as a person types; the field keeps its focus. */
const type_in = async (field: ReturnType<Page['getByLabel']>, text: string) => {
  await field.click();
  await page.keyboard.type(text, { delay: 90 });
  await expect(field).toBeFocused();
  await expect(field).toHaveValue(text);
};

const DIALOGS = [
  { what: 'a new anomaly sheet’s Objet', panel: 'fa', heading: 'Fiches d’anomalie', open: 'Nouvelle FA', field: 'Objet *', dialog: /FA/ },
  { what: 'a planning event’s Intitulé', panel: 'planning', heading: 'Planning', open: 'Nouvel événement', field: 'Intitulé *', dialog: /événement/i },
  { what: 'a poste’s Désignation', panel: 'donnees', heading: 'Données d’entrée', open: 'Ajouter un poste', field: 'Désignation *', dialog: /poste/i },
];

for (const d of DIALOGS) {
  test(`${d.what}, typed and reloaded at once, is offered back and taken back as typed; closed by hand, it still waits`, async () => {
    await open_panel(d.panel, d.heading);
    await page.getByRole('button', { name: d.open, exact: true }).click();
    const dialog = page.getByRole('dialog', { name: d.dialog });
    await type_in(dialog.getByLabel(d.field, { exact: true }), TYPED);
    // Reloaded while the field still has the focus, and at once.
    await reload_answering(page);
    await expect(page.getByRole('heading', { name: d.heading, level: 1 })).toBeVisible();
    const offered = page.getByRole('region', { name: 'Saisies non enregistrées' });
    await expect(offered).toContainText(TYPED);
    await offered.getByRole('button', { name: 'Reprendre' }).click();
    await expect(page.getByRole('dialog', { name: d.dialog }).getByLabel(d.field, { exact: true })).toHaveValue(TYPED);
    await page.keyboard.press('Escape');
    await expect(offered).toContainText(TYPED);
  });
}

test('the project form’s Description, typed and reloaded at once, is offered back in the form and taken back', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.evaluate(() => (window.location.hash = '#/chantiers'));
  await page.getByRole('button', { name: 'Nouveau chantier' }).click();
  const description = page.getByLabel('Description', { exact: true });
  await type_in(description, TYPED);
  await reload_answering(page);
  // The reload comes back to the form, its address, which offers the input before it is typed over.
  const offer = page.getByRole('region', { name: 'Saisie non enregistrée' });
  await expect(offer).toBeVisible();
  await offer.getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(page.getByLabel('Description', { exact: true })).toHaveValue(TYPED);
});

test('the assistant’s question, typed and reloaded at once, is back in its field', async () => {
  const nav = page.getByRole('navigation', { name: 'Navigation principale' });
  await nav.getByRole('button', { name: 'O.S.T.R.E.L' }).click();
  const text = 'Que veut dire « DBC » sur le poste de Groß-Cœur ?';
  await type_in(page.getByLabel('Votre question'), text);
  // The reload comes back to the assistant, its address.
  await reload_answering(page);
  await expect(page.getByLabel('Votre question')).toHaveValue(text);
  await expect(page.getByText('Question reprise de la saisie non envoyée sur cet appareil.')).toBeVisible();
});

/** Answers one command with a refusal in the core's words, every other as the core does. */
const refuse = (command: string, message: string) => async (route: Route) => {
  const body = route.request().postDataJSON() as { command?: string } | null;
  if (body?.command === command) await route.fulfill({ json: { error: { code: 'Internal', message } } });
  else await route.continue();
};

test('a read that fails is told in its words where its result would stand, and asked again by “Réessayer”', async () => {
  // The planning: its listing refused, the panel says so instead of loading for ever.
  const planning = refuse('planning_list', 'Événement local illisible.');
  await page.route('**/ipc', planning);
  await open_panel('planning', 'Planning');
  const told = page.getByTestId('planning-read-failed');
  await expect(told).toContainText('Planning non lu : Événement local illisible.');
  await expect(page.getByText('Chargement du planning…')).toHaveCount(0);
  await page.unroute('**/ipc', planning);
  await told.getByRole('button', { name: 'Réessayer' }).click();
  await expect(told).toHaveCount(0);

  // The dashboard: the anomaly sheets refused, their count is not 0 and the day gets no all-clear.
  const sheets = refuse('fa_list', 'FA locale illisible.');
  await page.route('**/ipc', sheets);
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Tableau de bord' }).click();
  const unread = page.getByRole('region', { name: 'Lectures impossibles' });
  await expect(unread).toContainText(`${NUMBER} · Fiches d’anomalie : FA locale illisible.`);
  await expect(page.getByText('Rien d’urgent : bonne journée sur les voies.')).toHaveCount(0);
  await expect(page.getByText('Tout est à jour')).toHaveCount(0);
  const faCounter = page.getByRole('list', { name: 'Compteurs des chantiers ouverts' }).getByRole('listitem').filter({ hasText: 'FA en cours' });
  await expect(faCounter).toContainText('—');
  await expect(faCounter).toContainText('Non compté : lecture impossible');
  await page.unroute('**/ipc', sheets);
  await unread.getByRole('button', { name: 'Réessayer' }).click();
  await expect(unread).toHaveCount(0);
  await expect(faCounter).toContainText('0');

  // The projects: the list refused, the screen says so, not "Votre premier chantier" nor "n’existe plus".
  const projects = refuse('list_projects', 'Données illisibles.');
  await page.route('**/ipc', projects);
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  const listTold = page.getByRole('alert').filter({ hasText: 'Liste des chantiers non lue : Données illisibles.' });
  await expect(listTold).toBeVisible();
  await expect(page.getByText('Votre premier chantier')).toHaveCount(0);
  await expect(page.getByText('Ce chantier n’existe plus sur ce poste.')).toHaveCount(0);
  await page.unroute('**/ipc', projects);
  await listTold.getByRole('button', { name: 'Réessayer' }).click();
  await expect(listTold).toHaveCount(0);

  // The plans: the list refused while the account opens again is told, then asked again by itself.
  await page.route('**/ipc', projects);
  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  const geoTold = page.getByTestId('geo-projects-failed');
  await expect(geoTold).toContainText('Liste des chantiers non lue : Données illisibles.');
  await page.unroute('**/ipc', projects);
  await expect(geoTold).toHaveCount(0);
  await expect(page.getByLabel('Sélectionner un chantier').getByRole('option', { name: new RegExp(NUMBER) })).toHaveCount(1);
});
