// The web UI from first launch to a locked and reopened session, against the real core.
import { test, expect, type Page, type Request } from '@playwright/test';
import { serve, artifact, type Served, page_ipc, reload_signed_out } from './server';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };

let served: Served;
let page: Page;

test.describe.configure({ mode: 'serial' });

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await browser.newPage();
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

const shot = (name: string) => page.screenshot({ path: artifact(name), fullPage: false });
const toast = () => page.locator('#error-notifications [role="alert"]');

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

async function signIn(username: string, password: string) {
  await expect(page.getByRole('heading', { name: 'Heureux de vous retrouver.' })).toBeVisible();
  await page.getByLabel('Identifiant').fill(username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
}

test('first launch asks for the administrator and checks the form before sending', async () => {
  await page.goto(served.address);
  await expect(page.getByRole('heading', { name: 'Bienvenue à bord.' })).toBeVisible();
  await expect(page.getByText('PREMIER LANCEMENT')).toBeVisible();
  await shot('01-premier-lancement.png');

  const cases: [string, string, string][] = [
    ['court-11car', 'court-11car', 'Le champ « Mot de passe » doit contenir au moins 12 caractères.'],
    [ADMIN.password, ADMIN.password + 'x', 'Les mots de passe ne correspondent pas.'],
  ];
  // Sent empty, the form says so in the toast.
  await page.getByRole('button', { name: 'Créer mon espace' }).click();
  await expect(toast()).toContainText('Action non effectuée');
  await page.getByLabel('Prénom').fill(ADMIN.firstName);
  await page.getByLabel('Nom', { exact: true }).fill(ADMIN.lastName);
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  for (const [password, confirmation, message] of cases) {
    await page.getByLabel('Mot de passe', { exact: true }).fill(password);
    await page.getByLabel('Confirmer le mot de passe').fill(confirmation);
    await page.getByRole('button', { name: 'Créer mon espace' }).click();
    await expect(toast()).toContainText('Action non effectuée');
    await expect(toast()).toContainText(message);
  }
  await shot('02-controle-du-formulaire.png');
  // Nothing was sent: the workstation still has no administrator.
  const boot = await ipc('bootstrap');
  expect(boot.ok.needsSetup).toBe(true);
  // The last refusal is still told when the account is then made (the next story).
  await expect(toast()).toHaveCount(1);
});

test('creating the administrator opens the workspace with the areas an administrator may enter', async () => {
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByLabel('Confirmer le mot de passe').fill(ADMIN.password);
  await page.getByRole('button', { name: 'Créer mon espace' }).click();

  const nav = page.getByRole('navigation', { name: 'Navigation principale' });
  await expect(nav).toBeVisible();
  // The refusals of the form are no longer true: their toast goes with the first screen, not 10 s later.
  await expect(toast()).toHaveCount(0, { timeout: 2_000 });
  await expect(page.locator('.breadcrumb')).toHaveText('Votre espace / Tableau de bord');
  const groups = {
    'ESPACE DE TRAVAIL': ['Tableau de bord', 'Chantiers', 'Entreprises'],
    'BIBLIOTHÈQUE': ['Référentiels', 'Catalogue NS1', 'Glossaire', 'Mémos', 'Modes opératoires', 'Outils'],
    GESTION: ['Utilisateurs', 'Historique', 'Sauvegardes', 'Aide', 'Sécurité', 'Paramètres'],
  };
  for (const [group, areas] of Object.entries(groups)) {
    await expect(nav.getByRole('group', { name: group }).getByRole('button')).toHaveText(areas);
  }
  await expect(nav.getByRole('button', { name: 'O.S.T.R.E.L' })).toBeVisible();
  await expect(page.getByTestId('connection-pill')).toHaveText('Mode local historique');
  await expect(page.getByRole('button', { name: 'Ouvrir mon profil' }).locator('.avatar')).toHaveText('CR');
  await shot('03-espace-de-travail.png');

  // An area without its screens says so, and shows no data.
  await nav.getByRole('button', { name: 'Sauvegardes' }).click();
  await expect(page.locator('.breadcrumb')).toHaveText('Votre espace / Sauvegardes');
  await expect(page.getByRole('heading', { name: 'Fonctionnalité en préparation' })).toBeVisible();
  await expect(page.getByText('Bientôt disponible')).toBeVisible();
  await page.getByRole('button', { name: 'Retour au tableau de bord' }).click();
  await expect(page.locator('.breadcrumb')).toHaveText('Votre espace / Tableau de bord');
});

test('quick navigation lists the allowed areas matching the text', async () => {
  await page.keyboard.press('Control+k');
  const dialog = page.getByRole('dialog', { name: 'Navigation rapide' });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByPlaceholder('Rechercher une page…')).toBeFocused();
  await page.keyboard.type('contr');
  await expect(dialog.locator('.quick-nav-item')).toHaveText(['Cahiers VT / Contrôles']);
  await shot('04-navigation-rapide.png');
  await dialog.getByPlaceholder('Rechercher une page…').fill('travail');
  await expect(dialog.locator('.quick-nav-item')).toHaveCount(0);
  await dialog.getByPlaceholder('Rechercher une page…').fill('para');
  await dialog.getByRole('option', { name: 'Paramètres' }).click();
  await expect(dialog).toBeHidden();
  await expect(page.locator('.breadcrumb')).toHaveText('Votre espace / Paramètres');
});

test('theme and display size are applied and kept across a reload', async () => {
  await expect(page.getByRole('heading', { name: 'Paramètres', level: 1 })).toBeVisible();
  // The whole card is the choice: its radio covers it.
  await page.getByRole('radio', { name: /Sombre/ }).click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await page.getByLabel('Taille de l’affichage').selectOption('110');
  await expect(page.locator('html')).toHaveCSS('zoom', '1.1');
  await shot('05-parametres-sombre-110.png');
  expect(await page.evaluate(() => [localStorage.getItem('theme'), localStorage.getItem('quentrovia.display-scale')])).toEqual([
    'dark',
    '110',
  ]);

  await page.reload();
  // While the core keeps the session, a reload comes back to the same screen, looking the same.
  await expect(page.getByRole('heading', { name: 'Paramètres', level: 1 })).toBeVisible();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await expect(page.locator('html')).toHaveCSS('zoom', '1.1');
  // Once the core's session is closed the page asks who works, and still looks the same.
  await reload_signed_out(page);
  await expect(page.getByRole('heading', { name: 'Heureux de vous retrouver.' })).toBeVisible();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await expect(page.locator('html')).toHaveCSS('zoom', '1.1');
  await shot('06-connexion-apres-rechargement.png');
});

test('a refused sign-in shows the core’s message in the error toast', async () => {
  const refused = await ipc('login', { username: ADMIN.username, password: 'pas-le-bon-mot-de-passe' });
  expect(refused.error.code).toBe('Authentication');
  await signIn(ADMIN.username, 'encore-un-mauvais-mot');
  await expect(toast()).toContainText('Action non effectuée');
  await expect(toast()).toContainText(refused.error.message);
  await expect(page.getByRole('heading', { name: 'Heureux de vous retrouver.' })).toBeVisible();
  await shot('07-connexion-refusee.png');
});

test('signing in again finds the display preferences; locking and unlocking return to the same screen', async () => {
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.locator('.breadcrumb')).toHaveText('Votre espace / Tableau de bord');
  await page.getByRole('button', { name: 'Ouvrir mon profil' }).click();
  await expect(page.getByLabel('Taille de l’affichage')).toHaveValue('110');
  await expect(page.getByRole('radio', { name: /Sombre/ })).toBeChecked();
  // Back to the light theme and the default size for the remaining screenshots.
  await page.getByRole('button', { name: 'Changer de thème' }).click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
  await page.getByLabel('Taille de l’affichage').selectOption('100');
  await expect(page.locator('html')).toHaveCSS('zoom', '1');
  await shot('08-parametres-clair.png');

  await page.getByRole('button', { name: 'Verrouiller la session' }).click();
  await expect(page.getByRole('heading', { name: 'Session verrouillée.' })).toBeVisible();
  await expect(page.getByText('La session de Camille Roussel (croussel) est verrouillée.')).toBeVisible();
  // The core's session is closed too.
  const current = await ipc('current_user');
  expect(current.error.code).toBe('Session');
  await shot('09-session-verrouillee.png');

  await expect(page.getByLabel('Identifiant')).toHaveValue(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByRole('button', { name: 'Déverrouiller' }).click();
  await expect(page.locator('.breadcrumb')).toHaveText('Votre espace / Paramètres');
  await shot('10-reconnexion.png');
});

test('thirty minutes without a key or pointer press lock the session; activity postpones it', async ({ browser }) => {
  const idle = await browser.newPage();
  try {
    await idle.clock.install();
    await idle.goto(served.address);
    // The session open in the other page is closed first: this page signs in itself.
    await reload_signed_out(idle);
    await idle.getByLabel('Identifiant').fill(ADMIN.username);
    await idle.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
    await idle.getByRole('button', { name: 'Se connecter' }).click();
    const breadcrumb = idle.locator('.breadcrumb');
    await expect(breadcrumb).toHaveText('Votre espace / Tableau de bord');

    await idle.clock.fastForward('29:00');
    // The activity check of this key press is held until the idle lock below has closed the session: its
    // late refusal must leave the lock screen, and the workspace behind it, as they are.
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let heldCheck: Request | undefined;
    await idle.route('**/ipc', async (route) => {
      if (!heldCheck && (route.request().postData() ?? '').includes('"current_user"')) {
        heldCheck = route.request();
        await held;
      }
      await route.continue();
    });
    await idle.keyboard.press('Shift');
    await expect.poll(() => heldCheck !== undefined).toBe(true);
    await idle.clock.fastForward('02:00');
    await idle.clock.runFor(10_000);
    await expect(breadcrumb).toBeVisible();

    await idle.clock.fastForward('29:00');
    await idle.clock.runFor(20_000);
    await expect(idle.getByRole('heading', { name: 'Session verrouillée.' })).toBeVisible();
    release();
    expect((await (await heldCheck!.response())!.json()).error.code).toBe('Session');
    await idle.unroute('**/ipc');
    await idle.waitForTimeout(300);
    await expect(idle.getByRole('heading', { name: 'Session verrouillée.' })).toBeVisible();
    // Typing on the lock screen minutes later is no activity to check: the lock screen stays.
    const checks: string[] = [];
    idle.on('request', (r) => {
      if (r.url().endsWith('/ipc') && (r.postData() ?? '').includes('"current_user"')) checks.push(r.url());
    });
    await idle.clock.fastForward('02:00');
    await idle.getByLabel('Mot de passe', { exact: true }).press('a');
    await idle.clock.runFor(1_000);
    await idle.waitForTimeout(300);
    expect(checks).toEqual([]);
    await expect(idle.getByRole('heading', { name: 'Session verrouillée.' })).toBeVisible();
    const current = await idle.evaluate(() =>
      fetch('/ipc', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ command: 'current_user', args: {} }),
      }).then((r) => r.json()),
    );
    expect(current.error.code).toBe('Session');
    await idle.screenshot({ path: artifact('11-verrouillage-inactivite.png') });
  } finally {
    await idle.close();
  }
});
