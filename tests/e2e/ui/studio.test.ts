// A new workstation walked through its work screens against the real core: the first
// administrator, a company and its logo, a project with its records, its map and a shared-map
// import, the dashboard, the PDF reader, a second local user, the journal and the storage card.
// Each screen is photographed at two laptop/tablet sizes in both themes and checked by axe-core.
import { test, expect, type Page, type Route } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import { join } from 'node:path';
import { serve, artifact, type Served, reload_signed_out } from './server';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const TECH = { firstName: 'Lucas', lastName: 'Marchand', username: 'l.marchand', password: 'relais-de-voie-2026' };
const FIXTURES = join(process.env.QV_SOURCE_DIR ?? join(__dirname, '../../..'), 'tests/fixtures/ui');
// The national base map is out of reach offline: its failed tile requests are expected noise.
const TILE_HOST = 'data.geopf.fr';

let served: Served;
let page: Page;
const consoleErrors: string[] = [];

test.describe.configure({ mode: 'serial' });

test.beforeAll(async ({ browser }) => {
  served = await serve();
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  page = await context.newPage();
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    if ((m.location().url ?? '').includes(TILE_HOST) || m.text().includes(TILE_HOST)) return;
    consoleErrors.push(`${m.text()} (${m.location().url})`);
  });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

const nav = () => page.getByRole('navigation', { name: 'Navigation principale' });
const toast = () => page.locator('#error-notifications [role="alert"]');
const heading = (name: string | RegExp) => page.getByRole('heading', { name, level: 1 });

async function theme(value: 'light' | 'dark') {
  await page.evaluate((v) => {
    localStorage.setItem('theme', v);
    document.documentElement.setAttribute('data-theme', v);
  }, value);
}

/** Screenshots at 1366×768 and 1024×768 in both themes, and no serious axe violation. */
async function record(name: string) {
  for (const t of ['light', 'dark'] as const) {
    await theme(t);
    for (const [w, h] of [
      [1366, 768],
      [1024, 768],
    ]) {
      await page.setViewportSize({ width: w, height: h });
      await page.screenshot({ path: artifact(`studio-${name}-${w}x${h}-${t}.png`) });
    }
    const axe = await new AxeBuilder({ page }).exclude('.maplibregl-canvas').analyze();
    const serious = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), `${name} (${t})`).toEqual([]);
  }
  await theme('light');
  await page.setViewportSize({ width: 1366, height: 768 });
}

async function choosePath(title: string, file: string) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.getByLabel(/Chemin du fichier/).fill(join(FIXTURES, file));
  await dialog.getByRole('button', { name: 'Choisir ce fichier' }).click();
  await expect(dialog).toBeHidden();
}

test('the first administrator opens a dashboard with no project yet', async () => {
  await page.goto(served.address);
  await page.getByLabel('Prénom').fill(ADMIN.firstName);
  await page.getByLabel('Nom', { exact: true }).fill(ADMIN.lastName);
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByLabel('Confirmer le mot de passe').fill(ADMIN.password);
  await page.getByRole('button', { name: 'Créer mon espace' }).click();
  await expect(heading('Tableau de bord')).toBeVisible();
  await expect(page.locator('.greeting')).toHaveText(/^(Bonjour|Bonsoir) Camille$/);
  await expect(page.getByText('Rien d’urgent : bonne journée sur les voies.')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Tout est à jour' })).toBeVisible();
});

test('a company is created with a PNG logo; a blank name is refused', async () => {
  await nav().getByRole('button', { name: 'Entreprises' }).click();
  await expect(heading('Entreprises')).toBeVisible();
  await page.getByRole('button', { name: 'Ajouter une entreprise' }).click();
  const form = page.getByRole('dialog', { name: 'Nouvelle entreprise' });
  await form.getByRole('button', { name: 'Enregistrer l’entreprise' }).click();
  await expect(form.getByText('Renseignez le nom de l’entreprise.')).toBeVisible();

  await form.getByLabel('Nom de l’entreprise *').fill('Signalisation Nord Services');
  await form.getByRole('button', { name: 'Ajouter un logo' }).click();
  await choosePath('Choisir le logo de l’entreprise', 'logo-signalisation.png');
  await expect(form.getByRole('img', { name: 'Logo Signalisation Nord Services' })).toBeVisible();
  await form.getByRole('button', { name: 'Enregistrer l’entreprise' }).click();
  await expect(form).toBeHidden();

  const card = page.locator('.company-card', { hasText: 'Signalisation Nord Services' });
  await expect(card.getByRole('img', { name: 'Logo Signalisation Nord Services' })).toBeVisible();
  await expect(card).toContainText('0 chantier');
  await record('entreprises');
});

test('a project is generated with its company after the required fields are checked', async () => {
  await nav().getByRole('button', { name: 'Chantiers' }).click();
  await expect(page.getByRole('heading', { name: 'Votre premier chantier' })).toBeVisible();
  await page.getByRole('button', { name: 'Créer mon premier chantier' }).click();
  await expect(heading('Nouveau chantier')).toBeVisible();
  // A local workstation promises no agents by e-mail: it says how a team is managed instead.
  await expect(page.getByText('En mode local, ce poste travaille seul : l’équipe du chantier et ses agents se gèrent avec un compte central.')).toBeVisible();
  await expect(page.getByText(/par e-mail/)).toHaveCount(0);
  await page.getByLabel('Nom du projet *').fill('Renouvellement PRCI Vémars');
  await page.getByRole('button', { name: 'Générer le chantier' }).click();
  await expect(page.getByText('Renseignez le nom et le numéro du projet.')).toBeVisible();
  // The sentence stands at the missing field, which takes the focus.
  await expect(page.getByLabel('Numéro / référence du projet *')).toBeFocused();
  await expect(page.getByLabel('Numéro / référence du projet *')).toHaveAttribute('aria-invalid', 'true');

  await page.getByLabel('Numéro / référence du projet *').fill('VEM-2026-014');
  await page.getByLabel('Entreprise', { exact: true }).selectOption({ label: 'Signalisation Nord Services' });
  await page.getByLabel('Statut').selectOption('active');
  await page.getByLabel('Ligne', { exact: true }).fill('Paris-Nord – Lille');
  await page.getByLabel('Client / MOE', { exact: true }).fill('SNCF Réseau');
  await record('formulaire-chantier');
  await page.getByRole('button', { name: 'Générer le chantier' }).click();

  await expect(heading('Renouvellement PRCI Vémars')).toBeVisible();
  await expect(page.locator('.project-header')).toContainText('Signalisation Nord Services');
  await expect(page.locator('.project-header').getByRole('img', { name: 'Logo Signalisation Nord Services' })).toBeVisible();
  await expect(page.getByText('SNCF Réseau')).toBeVisible();
  // A local workstation has no platform to search agents on: it is told what that means, not the refusal.
  const team = page.getByRole('article', { name: 'Équipe VT' });
  await team.getByRole('button', { name: 'Ajouter un agent VT' }).click();
  const propose = page.getByRole('dialog', { name: 'Proposer un agent VT' });
  await propose.getByLabel('Rechercher un technicien').fill('Camille');
  await expect(propose.getByRole('alert')).toHaveText('En mode local, ce poste travaille seul : l’équipe du chantier et ses agents se gèrent avec un compte central.');
  await page.keyboard.press('Escape');
  await expect(propose).toHaveCount(0);
  await expect(team).not.toContainText('Session centrale');
  // Every folder of the project opens its screen.
  await expect(page.getByRole('button', { name: /^Plans/ })).toBeEnabled();
  await expect(page.getByRole('button', { name: /Fiches de travaux/ })).toBeEnabled();
  await expect(page.getByRole('button', { name: /Fiches câbles/ })).toBeEnabled();
  await expect(page.getByRole('button', { name: /Planning/ })).toBeEnabled();
  await record('page-chantier');
});

test('a base and a poste are recorded; a map link gives the poste its position', async () => {
  await page.getByRole('button', { name: /Données d’entrée/ }).click();
  await expect(heading('Données d’entrée')).toBeVisible();
  await page.getByRole('button', { name: 'Ajouter une base' }).click();
  let dialog = page.getByRole('dialog', { name: 'Ajouter une base' });
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(dialog.getByText('Renseignez la désignation.')).toBeVisible();
  await dialog.getByLabel('Désignation *').fill('Base de Vémars');
  await dialog.getByLabel('Responsable / contact').fill('J. Lefort');
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(dialog).toBeHidden();
  await expect(page.locator('.record-list').first()).toContainText('Base de Vémars');

  await page.getByRole('button', { name: 'Ajouter un poste' }).click();
  dialog = page.getByRole('dialog', { name: 'Ajouter un poste' });
  await dialog.getByLabel('Désignation *').fill('PSP 3');
  await dialog.getByLabel('Type de Poste').selectOption('PRS');
  await dialog.getByLabel('Base de rattachement').selectOption({ label: 'Base de Vémars' });
  // Only digits, "+", "," and "." are kept in a PK.
  await dialog.getByLabel('PK', { exact: true }).pressSequentially('24+3a50');
  await expect(dialog.getByLabel('PK', { exact: true })).toHaveValue('24+350');
  const position = dialog.getByLabel('Position GPS');
  await position.fill('pas une position');
  await position.press('Enter');
  await expect(dialog.getByText(/Lien ou coordonnées illisibles/)).toBeVisible();
  await position.fill('https://www.google.com/maps/place/Vemars/@49.0703,2.5661,15z');
  await position.press('Enter');
  await expect(position).toHaveValue('49.070300,2.566100');
  // Offline, the embedded map says it is unavailable; the provider's links stay offered.
  await expect(dialog.getByText('Carte indisponible hors ligne ou non configurée.')).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Itinéraire' })).toBeVisible();
  // A link the system cannot open says so.
  const refuse = (route: Route) =>
    (route.request().postDataJSON() as { command?: string }).command === 'maps_open'
      ? route.fulfill({ contentType: 'application/json', body: '{"error":{"code":"Validation","message":"Ouverture de Google Maps impossible."}}' })
      : route.continue();
  await page.route('**/ipc', refuse);
  await dialog.getByRole('button', { name: 'Itinéraire' }).click();
  await expect(dialog.getByRole('alert').filter({ hasText: 'Ouverture de Google Maps impossible.' })).toBeVisible();
  await page.unroute('**/ipc', refuse);
  await record('saisie-poste');
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(dialog).toBeHidden();
  await expect(page.locator('.record-list').nth(1)).toContainText('PRS · Base de Vémars · PK 24+350');
  await page.getByRole('button', { name: 'Renouvellement PRCI Vémars' }).click();
});

test('the map page draws features without its base map, and a KML import adds its layers', async () => {
  await page.getByRole('button', { name: 'Ouvrir la carte' }).click();
  await expect(heading('Carte du chantier')).toBeVisible();
  await expect(page.getByText('Fond IGN inaccessible. Les éléments enregistrés restent disponibles dans la liste.')).toBeVisible();
  await expect(page.locator('.map-side')).toContainText('0 élément');

  await page.getByRole('button', { name: 'Repère' }).click();
  await expect(page.getByRole('heading', { name: 'Ajouter · Repère' })).toBeVisible();
  await page.getByLabel('Nom').fill('Armoire de coupure');
  await page.getByRole('button', { name: 'Saisir des coordonnées' }).click();
  await expect(page.getByRole('button', { name: 'Saisir des coordonnées' })).toBeDisabled();
  await page.getByLabel('Latitude').fill('49.0695');
  await page.getByLabel('Latitude').press('Tab');
  await page.getByLabel('Longitude').fill('2.5655');
  await page.getByLabel('Longitude').press('Tab');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByRole('article', { name: 'Fiche de l’élément' })).toContainText('Armoire de coupure');
  await expect(page.locator('.map-side')).toContainText('1 élément');

  await page.getByRole('button', { name: 'Importer une carte My Maps / KML' }).click();
  const dialog = page.getByRole('dialog', { name: 'Importer une carte Google My Maps' });
  // A document type with entity declarations is refused, whatever it holds.
  await dialog.getByLabel(/Lien de la carte/).fill(join(FIXTURES, 'carte-entites.kml'));
  await dialog.getByRole('button', { name: 'Charger' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Fichier KML illisible.');
  await dialog.getByRole('button', { name: 'Choisir un fichier KML / KMZ' }).click();
  await choosePath('Carte KML / KMZ', 'carte-chantier.kml');
  await expect(dialog.getByRole('checkbox', { name: 'Accès chantier' })).toBeChecked();
  await expect(dialog.getByRole('checkbox', { name: 'Signalisation' })).toBeChecked();
  // An itinerary of line strings only is listed, not importable.
  await expect(dialog.getByRole('checkbox', { name: 'Itinéraire vers la base' })).toBeDisabled();
  await expect(dialog).toContainText('1 tracé non importé');
  await expect(dialog.getByRole('status').first()).toHaveText('1 poste · 1 accès · 1 signal · 1 zone de travaux');
  // The poste "PSP 3" has no position and no matching code here: nothing to fill in.
  await expect(dialog.getByText(/Renseigner la position GPS/)).toHaveCount(0);
  await record('import-kml');
  await dialog.getByRole('button', { name: 'Importer 4 éléments' }).click();
  await expect(dialog).toBeHidden();

  const side = page.locator('.map-side');
  await expect(side).toContainText('5 éléments');
  const expected: [string, string][] = [
    ['PRCI-12 Nord', 'Poste'],
    ['PN 14', 'Accès'],
    ['Repère', 'Signal'],
    ['Zone de dépôt', 'Zone de travaux'],
  ];
  for (const [title, kind] of expected) {
    await expect(side.getByRole('button', { name: new RegExp(`^${title}\\s*${kind}`) })).toBeVisible();
  }
  await side.getByRole('button', { name: /^PN 14/ }).click();
  const card = page.getByRole('article', { name: 'Fiche de l’élément' });
  await expect(card).toContainText('Accès · Accès chantier');
  await expect(card).toContainText('Accès : Portail vert');
  await expect(card).not.toContainText('Calque My Maps');

  // The same file again: everything is already on the map.
  await page.getByRole('button', { name: 'Importer une carte My Maps / KML' }).click();
  await dialog.getByLabel(/Lien de la carte/).fill(join(FIXTURES, 'carte-chantier.kml'));
  await dialog.getByRole('button', { name: 'Charger' }).click();
  await expect(dialog.getByRole('status').first()).toHaveText('Aucun élément à importer · 4 déjà sur la carte');
  await expect(dialog.getByRole('button', { name: 'Importer 0 élément' })).toBeDisabled();
  await dialog.getByRole('button', { name: 'Fermer' }).click();

  // Removing one imported layer deletes its features only, after a warning.
  await page.getByRole('button', { name: 'Supprimer un import' }).click();
  const removal = page.getByRole('dialog', { name: 'Supprimer un import' });
  await removal.getByRole('checkbox', { name: 'Signalisation' }).check();
  await removal.getByRole('button', { name: 'Supprimer 2 éléments' }).click();
  await expect(removal.getByRole('alert')).toHaveText(
    '2 éléments seront retirés de la carte pour toute l’équipe après synchronisation. Les postes des Données d’entrée ne sont pas touchés.',
  );
  await removal.getByRole('button', { name: 'Confirmer la suppression' }).click();
  await expect(removal).toBeHidden();
  await expect(side).toContainText('3 éléments');
  await expect(side.getByRole('button', { name: /^Zone de dépôt/ })).toHaveCount(0);
  await reload_signed_out(page);
  // What was deleted stays deleted for the core.
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await nav().getByRole('button', { name: 'Chantiers' }).click();
  await page.getByRole('button', { name: /VEM-2026-014/ }).click();
  await page.getByRole('button', { name: 'Ouvrir la carte' }).click();
  await expect(page.locator('.map-side')).toContainText('3 éléments');
  // The map still loads its own layers on the plain background.
  await expect(page.locator('.map-frame')).toHaveAttribute('data-ready', 'true');

  // A work zone is drawn by clicking its vertices on the map, right of the form.
  await page.getByRole('button', { name: 'Zone de travaux' }).click();
  await page.getByLabel('Nom').fill('Zone de coupure');
  const canvas = page.locator('.map-canvas canvas');
  const box = (await canvas.boundingBox())!;
  for (const [x, y] of [[0.6, 0.3], [0.85, 0.35], [0.75, 0.7]]) {
    await page.mouse.click(box.x + box.width * x, box.y + box.height * y);
  }
  await expect(page.getByText('3 points', { exact: true })).toBeVisible();
  await expect(page.locator('.map-marker')).toHaveText(['1', '2', '3']);
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByRole('article', { name: 'Fiche de l’élément' })).toContainText('Zone de coupure');
  await expect(page.locator('.map-side')).toContainText('4 éléments');
  await record('carte');
});

test('the dashboard counts the open project and offers it', async () => {
  await nav().getByRole('button', { name: 'Tableau de bord' }).click();
  const counters = page.getByRole('list', { name: 'Compteurs des chantiers ouverts' });
  await expect(counters.locator('.counter', { hasText: 'Chantiers ouverts' })).toContainText('1');
  await expect(page.getByRole('button', { name: 'VEM-2026-014 · Renouvellement PRCI Vémars' })).toBeVisible();
  // Offline, the weather falls back to the poste's position and shows the forecast's failure.
  await expect(page.getByLabel('Lieu de la météo')).toContainText('PSP 3 · VEM-2026-014');
  await expect(page.locator('#weather-title')).toHaveText('Météo · PSP 3');
  await expect(page.locator('.weather-card .notice')).toBeVisible();
  // Without a forecast the safety briefing gives no all-clear: it says the vigilance is unread and to check it.
  const briefing = page.getByRole('article', { name: 'Briefing sécurité' });
  await expect(briefing.getByRole('status')).toHaveText(
    'Vigilance météo non lue : aucune prévision n’a pu être obtenue. Vérifiez la vigilance météo avant d’aller sur les voies.',
  );
  await expect(briefing).not.toContainText('Pas de vigilance météo particulière');
  await record('tableau-de-bord');
  await page.getByRole('button', { name: 'VEM-2026-014 · Renouvellement PRCI Vémars' }).click();
  await expect(heading('Renouvellement PRCI Vémars')).toBeVisible();
});

test('the weather card shows the condition by night, the rain of the next 3 hours, the sun’s hours and three days', async () => {
  const today = new Date();
  const date = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const day = (n: number) => date(new Date(today.getFullYear(), today.getMonth(), today.getDate() + n));
  // The sun rises two hours from now, whatever the hour the story runs at, so that the page's own clock reads night.
  const hm = (d: Date) => `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  const minute = (d: Date) => `${date(d)}T${hm(d)}`;
  const rise = new Date(today.getTime() + 2 * 3600_000);
  const set = new Date(rise.getTime() + 10 * 3600_000);
  const forecast = {
    place: 'Vémars',
    current: { temperature_2m: 6.4, apparent_temperature: 3.2, weather_code: 0, wind_speed_10m: 14, wind_gusts_10m: 31, is_day: 0 },
    hourly: { weather_code: [0, 1, 2], temperature_2m: [6, 5, 5], wind_gusts_10m: [30, 28, 25], precipitation_probability: [5, 42, 17, 90] },
    daily: {
      time: [day(0), day(1), day(2), day(3)],
      weather_code: [0, 61, 3, 71],
      temperature_2m_max: [11, 12.4, 9.6, 4],
      temperature_2m_min: [2, 5, 3.4, -2],
      sunrise: [minute(rise), `${day(1)}T07:39`],
      sunset: [minute(set), `${day(1)}T18:14`],
    },
  };
  let answer: object = forecast;
  const handler = (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    if (body.command === 'weather_forecast') return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: answer }) });
    return route.fallback();
  };
  await page.route('**/ipc', handler);
  await nav().getByRole('button', { name: 'Tableau de bord' }).click();
  await page.getByRole('button', { name: 'Actualiser la météo' }).click();
  const card = page.locator('.weather-card');
  await expect(page.locator('#weather-title')).toHaveText('Météo · Vémars');
  await expect(card.locator('.weather-condition [data-icon]')).toHaveAttribute('data-icon', 'clear-night');
  await expect(card).toContainText('Ciel dégagé');
  await expect(card).toContainText('Ressenti 3° · 2° / 11°');
  await expect(card).toContainText('42 % pluie 3 h');
  await expect(card).toContainText(`Lever du soleil ${hm(rise)}`);
  await expect(card).toContainText(`Coucher du soleil ${hm(set)}`);
  const days = card.getByRole('list', { name: 'Trois prochains jours' }).getByRole('listitem');
  await expect(days).toHaveCount(3);
  const weekday = (n: number) => new Intl.DateTimeFormat('fr-FR', { weekday: 'short', timeZone: 'UTC' }).format(new Date(`${day(n)}T12:00:00Z`));
  await expect(days.nth(0)).toContainText(weekday(1));
  await expect(days.nth(0).locator('[data-icon]')).toHaveAttribute('data-icon', 'rain');
  await expect(days.nth(0)).toContainText('12° 5°');
  await expect(days.nth(2).locator('[data-icon]')).toHaveAttribute('data-icon', 'snow');
  await expect(days.nth(2)).toContainText('4° -2°');
  const briefing = page.getByRole('article', { name: 'Briefing sécurité' });
  await expect(briefing.getByRole('heading', { name: 'Intervention de nuit' })).toBeVisible();
  await record('tableau-de-bord-meteo');
  // A calm day's forecast is the only case for the all-clear.
  answer = {
    place: 'Vémars',
    current: { temperature_2m: 14, apparent_temperature: 13, weather_code: 1, wind_speed_10m: 10, wind_gusts_10m: 20, is_day: 1 },
    hourly: { weather_code: [1, 2, 2], temperature_2m: [14, 15, 16], wind_gusts_10m: [20, 22, 25], precipitation_probability: [5, 10, 10] },
    daily: { time: [day(0)], weather_code: [2], temperature_2m_max: [18], temperature_2m_min: [8] },
  };
  await page.getByRole('button', { name: 'Actualiser la météo' }).click();
  await expect(card).toContainText('Plutôt ensoleillé');
  await expect(briefing).toContainText('Pas de vigilance météo particulière aujourd’hui.');
  await expect(briefing.getByRole('status')).toHaveCount(0);
  // A refresh that fails hides the last forecast and takes back its all-clear.
  const offline = (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    if (body.command !== 'weather_forecast') return route.fallback();
    const failure = { code: 'unavailable', message: 'Météo indisponible : une connexion est nécessaire.' };
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ error: failure }) });
  };
  await page.unroute('**/ipc', handler);
  await page.route('**/ipc', offline);
  await page.getByRole('button', { name: 'Actualiser la météo' }).click();
  await expect(card.locator('.notice')).toHaveText('Météo indisponible : une connexion est nécessaire.');
  await expect(briefing.getByRole('status')).toContainText('Vigilance météo non lue');
  await expect(briefing).not.toContainText('Pas de vigilance météo particulière');
  await page.unroute('**/ipc', offline);
});

test('a PDF opens in the reader with its thumbnails and finds a word', async () => {
  await nav().getByRole('button', { name: 'Outils' }).click();
  await page.locator('input[type="file"]').setInputFiles(join(FIXTURES, 'consignes-de-visite.pdf'));
  const viewer = page.getByRole('dialog', { name: /^Lecteur PDF/ });
  await expect(viewer).toBeVisible();
  await expect(viewer.getByRole('button', { name: 'Fermer le lecteur PDF' })).toBeFocused();
  await expect(viewer.getByText('Page 1 sur 3 · Défilement vertical · Copie locale vérifiée')).toBeVisible();
  const thumbs = viewer.getByRole('group', { name: 'Vignettes des pages' });
  await expect(thumbs.getByRole('button')).toHaveText(['Page 1', 'Page 2', 'Page 3']);
  await expect(thumbs.locator('img')).toHaveCount(3);

  await page.keyboard.press('Control+f');
  const search = viewer.getByPlaceholder('Rechercher un mot dans le PDF…');
  await expect(search).toBeFocused();
  await search.fill('relais');
  await expect(viewer.locator('.pdf-result')).toHaveText(/^1 \/ 4 occurrences$/);
  await search.press('Enter');
  await expect(viewer.locator('.pdf-result')).toHaveText('2 / 4 occurrences');
  await search.fill('aiguilleur');
  await expect(viewer.locator('.pdf-result')).toHaveText('Aucun résultat');

  await thumbs.getByRole('button', { name: 'Afficher la page 3' }).click();
  await expect(viewer.getByText('Page 3 sur 3 · Défilement vertical · Copie locale vérifiée')).toBeVisible();
  const zoom = viewer.getByLabel('Zoom', { exact: true });
  await zoom.fill('400');
  await zoom.press('Enter');
  await expect(viewer.getByText('Saisissez un zoom compris entre 25 et 300 %.')).toBeVisible();
  await zoom.fill('33,5 %');
  await zoom.press('Enter');
  await expect(zoom).toHaveValue('33,5 %');
  await record('lecteur-pdf');
  await page.keyboard.press('Escape');
  await expect(viewer).toBeHidden();
});

test('a second local user is created after the form is checked', async () => {
  await nav().getByRole('button', { name: 'Utilisateurs' }).click();
  await expect(page.getByText('1 utilisateur')).toBeVisible();
  await page.getByRole('button', { name: 'Créer un utilisateur' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvel utilisateur' });
  await dialog.getByLabel('Prénom *').fill(TECH.firstName);
  await dialog.getByLabel('Nom *', { exact: true }).fill(TECH.lastName);
  const cases: [string, string, string, string][] = [
    ['l marchand', TECH.password, TECH.password, 'Le format du champ « Identifiant * » est invalide.'],
    [TECH.username, 'court', 'court', 'Le champ « Mot de passe * » doit contenir au moins 12\u00a0caractères.'],
    [TECH.username, TECH.password, TECH.password + '!', 'Les mots de passe ne correspondent pas.'],
  ];
  for (const [username, password, confirmation, message] of cases) {
    await dialog.getByLabel('Identifiant *').fill(username);
    await dialog.getByLabel('Mot de passe *', { exact: true }).fill(password);
    await dialog.getByLabel('Confirmer le mot de passe *').fill(confirmation);
    await dialog.getByRole('button', { name: 'Créer le compte' }).click();
    await expect(dialog.getByRole('alert')).toHaveText(message.replace(/« /g, '«\u202f').replace(/ »/g, '\u202f»'));
  }
  await dialog.getByLabel('Confirmer le mot de passe *').fill(TECH.password);
  await expect(dialog.getByLabel('Rôle *')).toHaveValue('technician');
  await dialog.getByLabel('E-mail').fill('lucas.marchand@example.fr');
  await dialog.getByRole('button', { name: 'Créer le compte' }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByText(`Compte « ${TECH.username} » créé. L’utilisateur peut se connecter sur cette installation.`)).toBeVisible();
  const row = page.getByRole('row', { name: /Lucas Marchand/ });
  await expect(row).toContainText('Technicien');
  await expect(row).toContainText('lucas.marchand@example.fr');
  await expect(page.getByText('2 utilisateurs')).toBeVisible();
  await record('utilisateurs');
});

test('the technician signs in and works on the project without the administration areas', async () => {
  await reload_signed_out(page);
  await page.getByLabel('Identifiant').fill(TECH.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(TECH.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.locator('.greeting')).toHaveText(/^(Bonjour|Bonsoir) Lucas$/);
  for (const area of ['Entreprises', 'Utilisateurs', 'Historique']) {
    await expect(nav().getByRole('button', { name: area })).toHaveCount(0);
  }
  await nav().getByRole('button', { name: 'Chantiers' }).click();
  await expect(page.getByRole('button', { name: /VEM-2026-014/ })).toBeVisible();
  await record('chantiers-technicien');
});

test('the administrator reads the journal, changes the password and reads the storage card', async () => {
  await reload_signed_out(page);
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await nav().getByRole('button', { name: 'Historique' }).click();
  const table = page.getByRole('table');
  for (const label of ['Création de l’administrateur', 'Enregistrement de l’entreprise', 'Enregistrement du chantier', 'Connexion']) {
    await expect(table.getByRole('cell', { name: label, exact: true }).first()).toBeVisible();
  }
  await record('historique');

  await nav().getByRole('button', { name: 'Paramètres' }).click();
  const password = page.locator('form', { has: page.getByLabel('Mot de passe actuel') });
  await password.getByLabel('Mot de passe actuel').fill(ADMIN.password);
  await password.getByLabel('Nouveau mot de passe', { exact: true }).fill('poste-de-vemars-2027');
  await password.getByLabel('Confirmer le nouveau mot de passe').fill('poste-de-vemars-2028');
  await password.getByRole('button', { name: 'Changer mon mot de passe' }).click();
  await expect(password.getByRole('alert')).toHaveText('Les nouveaux mots de passe ne correspondent pas.');
  await password.getByLabel('Confirmer le nouveau mot de passe').fill('poste-de-vemars-2027');
  await password.getByRole('button', { name: 'Changer mon mot de passe' }).click();
  await expect(password.getByText('Mot de passe modifié. Utilisez le nouveau à la prochaine connexion.')).toBeVisible();
  const changed = await page.evaluate(() =>
    fetch('/ipc', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ command: 'audit_history', args: {} }) }).then((r) => r.json()),
  );
  expect(changed.ok.some((e: { action: string }) => e.action === 'password_changed')).toBe(true);
  const storage = page.getByRole('article', { name: 'Stockage' });
  await expect(storage).toContainText('au total');
  await expect(storage).toContainText(/Aucune ancienne sauvegarde à supprimer|Libérer/);
  await record('parametres-stockage');
  expect(consoleErrors).toEqual([]);
});
