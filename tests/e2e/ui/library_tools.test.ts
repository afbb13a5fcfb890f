// The field calculators, the memos and the help centre in the browser without any network: every request
// outside the local service is refused, and the screens send no command to the core (the session's activity
// check aside). The Part's edge cases answered on screen, inputs kept on the workstation, copies to the
// clipboard, what is not written marked "à compléter". Screenshots at 1366×768 and 768×1024; axe-core.
import { test, expect, type BrowserContext, type Page } from '@playwright/test';
import { serve, artifact, page_ipc, reload_signed_out, type Served } from './server';
import { axe } from './checks';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const NB = '\u00a0';

let served: Served;
let context: BrowserContext;
let page: Page;
/** The commands the page sent since the network was cut. */
const commands: string[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  context = await browser.newContext({ viewport: { width: 1366, height: 768 }, bypassCSP: true, locale: 'fr-FR' });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(served.address).origin });
  page = await context.newPage();
  await page.goto(served.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  await reload_signed_out(page);
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
  // From here on nothing but the local service answers, and the commands sent are noted.
  const origin = new URL(served.address).origin;
  await context.route('**/*', (route) => (route.request().url().startsWith(origin) ? route.continue() : route.abort('internetdisconnected')));
  page.on('request', (r) => {
    if (r.url().endsWith('/ipc')) commands.push((r.postDataJSON() as { command?: string })?.command ?? '?');
  });
});

test.afterAll(async () => {
  await context?.close();
  await served?.stop();
});

const crumb = (name: string) => page.getByRole('navigation', { name: 'Fil d’Ariane de la page' }).getByRole('button', { name });
const nav = (name: string) => page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name, exact: true });

async function shots(name: string) {
  for (const [w, h] of [
    [1366, 768],
    [768, 1024],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    expect(await axe(page), `${name} ${w}×${h}`).toEqual([]);
    await page.screenshot({ path: artifact(`library-${name}-${w}x${h}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1366, height: 768 });
  // The dark theme too.
  await page.getByRole('button', { name: 'Changer de thème' }).click();
  expect(await axe(page), `${name} dark`).toEqual([]);
  await page.screenshot({ path: artifact(`library-${name}-1366x768-dark.png`), fullPage: true });
  await page.getByRole('button', { name: 'Changer de thème' }).click();
}

test('insulation by the voltmeter method: the plus-pole fault, a dead short, the calibre note, kept on the workstation', async () => {
  await nav('Outils').click();
  await expect(page.getByRole('heading', { name: 'Outils', level: 1 })).toBeVisible();
  // What the dashboard asked on its way out is not the calculators'.
  await page.waitForTimeout(500);
  commands.length = 0;
  await expect(page.getByText('Calcul local')).toBeVisible();
  await expect(page.getByText('3 outils')).toBeVisible();
  await shots('tools');
  await page.getByRole('button', { name: 'Ouvrir l’outil Calcul d’isolement' }).click();
  await expect(page.getByRole('heading', { name: 'Calcul d’isolement', level: 1 })).toBeVisible();
  await expect(page).toHaveURL(/#\/outils\/insulation$/);
  const verdict = page.locator('#insulation-verdict');
  await expect(verdict).toHaveText('En attente des mesures');
  await page.getByLabel('Tension batterie U (V)').fill('24');
  await page.getByLabel('U+T (V)').fill('2');
  await page.getByLabel('U−T (V)').fill('20');
  await expect(verdict).toHaveText(`Défaut d’isolement · 54,55${NB}kΩ`);
  await expect(page.getByText('Fuite côté pôle + : R+ est sous le seuil.')).toBeVisible();
  await expect(page.getByText('Calibre conseillé pour U = 24 V : 30 V.')).toBeVisible();
  await shots('insulation');
  // The result copied in six lines.
  await page.getByRole('button', { name: 'Copier le résultat' }).click();
  await expect(page.getByRole('button', { name: 'Copié' })).toBeVisible();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  expect(copied.split('\n')).toHaveLength(6);
  expect(copied).toContain(`Riso = 54,55${NB}kΩ · R+ = 60${NB}kΩ · R− = 600${NB}kΩ`);
  // Readings adding up to U: a nil insulation, never "Isolement bon".
  await page.getByLabel('U+T (V)').fill('12');
  await page.getByLabel('U−T (V)').fill('12');
  await expect(verdict).toHaveText(`Défaut d’isolement · 0${NB}Ω`);
  await expect(page.getByText('Les deux pôles fuient vers la terre.')).toBeVisible();
  // A reading above the 30 V calibre.
  await page.getByLabel('Tension batterie U (V)').fill('40');
  await page.getByLabel('U+T (V)').fill('20');
  await page.getByLabel('U−T (V)').fill('15');
  await expect(page.getByText(/Une lecture dépasse le calibre 30 V/)).toBeVisible();
  // Something that is not a number is said, never computed.
  await page.getByLabel('U−T (V)').fill('quinze');
  await expect(page.getByText('Valeur non numérique : elle n’est pas prise en compte.')).toBeVisible();
  await expect(verdict).toHaveText('En attente des mesures');
  await page.getByLabel('U−T (V)').fill('15');
  // The digital multimeter is warned against.
  await page.getByRole('button', { name: /Multimètre numérique/ }).click();
  await expect(page.getByText(/Multimètre numérique à éviter/)).toBeVisible();
  // The inputs come back when the tool is opened again.
  await crumb('Outils').click();
  await page.getByRole('button', { name: 'Ouvrir l’outil Calcul d’isolement' }).click();
  await expect(page.getByLabel('Tension batterie U (V)')).toHaveValue('40');
  await page.getByRole('button', { name: 'Réinitialiser' }).click();
  await expect(page.getByLabel('Tension batterie U (V)')).toHaveValue('');
  // The cable check.
  await page.getByLabel('Lecture (MΩ)').fill('50');
  await page.getByLabel('Longueur L (km)').fill('2');
  await expect(page.getByText('Câble neuf · 100 MΩ·km ÷ 2 km = 50 MΩ')).toBeVisible();
  await expect(page.locator('.tool-lines .badge-success')).toHaveCount(2);
  await page.getByRole('button', { name: 'Méthode du voltmètre' }).click();
  await expect(page.getByRole('heading', { name: 'Couper le DDI' })).toBeVisible();
  await shots('insulation-method');
});

test('lamp transformer: 6,0 V measured on coupling I without KVB advises C, 1P5 and P2', async () => {
  await crumb('Outils').click();
  await page.getByRole('button', { name: 'Ouvrir l’outil Réglage transfo de feux' }).click();
  await page.getByLabel('Tension mesurée au feu (V)').fill('6,0');
  await expect(page.locator('#transfo-advice')).toHaveText('Mets la ligne sur 1P5 et P2 (C)');
  await expect(page.getByText(`Tension attendue au feu : 7,03${NB}V (nominale 7,20${NB}V)`)).toBeVisible();
  await expect(page.getByText(`Tension d’arrivée au primaire : 91,25${NB}V`)).toBeVisible();
  const rowC = page.getByRole('row', { name: /^C / });
  await expect(rowC).toContainText('Conseillé');
  await expect(page.getByRole('row', { name: /^D / })).toContainText('Dans la plage');
  // Two terminals of one side make no coupling.
  await page.getByRole('button', { name: 'P5', exact: true }).click();
  await page.getByRole('button', { name: 'P1', exact: true }).click();
  await expect(page.getByText('couplage impossible')).toBeVisible();
  await shots('transfo');
});

test('fault search: a Ligne fault gives its plan and causes; the report is copied; everything stays after a return', async () => {
  await crumb('Outils').click();
  await page.getByRole('button', { name: 'Ouvrir l’outil Recherche de défaut d’isolement' }).click();
  await expect(page.getByText('Renseigner l’étape 2 (tensions ou détecteur) pour obtenir le plan de recherche.')).toBeVisible();
  await page.getByLabel('Lieu').fill('Poste de Creil');
  const ligne = page.getByRole('group', { name: 'Détecteur 24 V Ligne' });
  await ligne.getByRole('button', { name: 'Défaut +' }).click();
  await expect(page.getByText('Défaut sur 24+ L')).toBeVisible();
  await expect(page.getByText('Ligne : ouvrir les barrettes des câbles')).toBeVisible();
  await expect(page.getByText('Accord avant de couper')).toBeVisible();
  await expect(page.getByText('Parafoudre de ligne claqué (après un orage)')).toBeVisible();
  await expect(page.getByText('Parafoudre ou filtre interne claqué')).toHaveCount(0);
  await page.getByLabel('Parafoudre de ligne claqué (après un orage)').check();
  await page.getByRole('button', { name: 'Ajouter une mesure' }).click();
  await page.getByLabel('Conducteur / repère').fill('C12');
  await page.getByLabel('Lecture (MΩ)').fill('3');
  await page.getByLabel('Câble (km)').fill('2');
  await expect(page.locator('.tool-line-verdict')).toHaveText('Insuffisant');
  await page.getByRole('button', { name: 'Copier le compte rendu' }).click();
  const report = await page.evaluate(() => navigator.clipboard.readText());
  expect(report.split('\n')[0]).toBe('Recherche de défaut d’isolement – Poste de Creil');
  expect(report).toContain('24 V Ligne : Défaut sur 24+ L');
  expect(report).toContain('Points vérifiés :\n  - Parafoudre de ligne claqué (après un orage)');
  await shots('fault');
  await crumb('Outils').click();
  await page.getByRole('button', { name: 'Ouvrir l’outil Recherche de défaut d’isolement' }).click();
  await expect(page.getByLabel('Lieu')).toHaveValue('Poste de Creil');
  await page.getByRole('button', { name: 'Nouvelle recherche' }).click();
  await expect(page.getByLabel('Lieu')).toHaveValue('');
});

test('memos: the search finds the lamps by DATZD; cable colours; a signal drawn by day and by night; a cut-out with its readings', async () => {
  await nav('Mémos').click();
  await expect(page.getByRole('heading', { name: 'Mémos', level: 1 })).toBeVisible();
  await expect(page.getByText('4 mémos')).toBeVisible();
  await shots('memos');
  const search = page.getByPlaceholder('Rechercher un mémo, une famille de câble…');
  await search.fill('datzd');
  await expect(page.getByRole('heading', { level: 2 })).toHaveText(['Lampes de signalisation']);
  await search.fill('');
  await page.getByRole('button', { name: 'Ouvrir le mémo Épanouissement câbles' }).click();
  await expect(page.getByRole('navigation', { name: 'Fil d’Ariane de la page' })).toContainText('Mémos / Épanouissement câbles');
  await page.getByRole('group', { name: 'Famille' }).getByRole('button', { name: 'ZUT-S' }).click();
  await page.getByRole('group', { name: 'Nombre de paires' }).getByRole('button', { name: '2 p', exact: true }).click();
  await expect(page.getByRole('row')).toHaveCount(5);
  await expect(page.getByRole('row').nth(3)).toHaveText('23Jaune');
  await shots('memo-cables');
  await crumb('Mémos').click();
  await page.getByRole('button', { name: 'Ouvrir le mémo Signaux' }).click();
  await page.getByRole('group', { name: 'Famille' }).getByRole('button', { name: 'Arrêt' }).click();
  await expect(page.locator('.memo-signal')).toHaveCount(4);
  await page.getByRole('button', { name: /Carré violet/ }).click();
  await expect(page.getByRole('img', { name: /^Carré violet, / })).toHaveCount(2);
  await expect(page.getByText('Arrêt absolu pour les manœuvres et sur les voies de service.')).toBeVisible();
  await expect(page.getByText('Affichable sur les châssis K.')).toBeVisible();
  await expect(page.getByText('à compléter')).toHaveCount(0);
  await expect(page).toHaveURL(/#\/memos\/signals\/signal\/cv$/);
  await page.getByRole('button', { name: 'Feu blanc — M', exact: true }).click();
  await expect(page).toHaveURL(/#\/memos\/signals\/signal\/m$/);
  await shots('memo-signal');
  await crumb('Mémos').click();
  await page.getByRole('button', { name: 'Ouvrir le mémo Lampes de signalisation' }).click();
  await page.getByLabel('Rechercher dans le mémo').fill('zzz');
  await expect(page.getByText('Rien ne correspond à « zzz »')).toBeVisible();
  await page.getByLabel('Rechercher dans le mémo').fill('KVB');
  await expect(page.locator('section.table-card h2')).toHaveText(['Lampes des feux (400 Hz, technologie N.S1)', 'Tolérances de réglage selon l’alimentation']);
  await crumb('Mémos').click();
  await page.getByRole('button', { name: 'Ouvrir le mémo Coupures bipolaires' }).click();
  await expect(page.getByRole('heading', { name: 'Principe et méthode générale' })).toBeVisible();
  await page.getByRole('button', { name: 'Contrôleur VCC' }).click();
  await expect(page.getByText('INS-303 § 8 · Contacts du mécanisme')).toBeVisible();
  await expect(page.getByRole('row', { name: /Verrou dégagé/ })).toContainText('12 V');
  await expect(page.getByRole('img', { name: 'Grille de lecture du contrôleur VCC (V1 / V2)' })).toBeVisible();
  await page.getByRole('button', { name: 'Mode opératoire INS-303' }).click();
  await expect(page.getByText('INS-303 n’est pas disponible dans votre bibliothèque')).toBeVisible();
  await shots('memo-cutouts');
});

test('help centre: search, steps beside the demonstration, glossary; nothing is sent', async () => {
  await nav('Aide').click();
  await expect(page.getByRole('heading', { name: 'Le centre d’aide Quentrovia.', level: 1 })).toBeVisible();
  await page.getByLabel('Que souhaites-tu faire ?').fill('rien de tel');
  await expect(page.getByText('Aucun guide trouvé. Essaie « FA », « MOE » ou « clôture ».')).toBeVisible();
  await page.getByLabel('Que souhaites-tu faire ?').fill('MOE');
  await expect(page.getByRole('heading', { name: 'Fiches d’anomalie', level: 2 })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Étape précédente' })).toBeDisabled();
  await page.getByRole('button', { name: 'Étape suivante' }).click();
  await expect(page.getByText('Étape 2 · Envoie à la MOE')).toBeVisible();
  await expect(page.getByText('Données fictives · aucune saisie réelle')).toBeVisible();
  await page.getByRole('button', { name: 'Étape suivante' }).click();
  await page.getByRole('button', { name: 'Étape suivante' }).click();
  await expect(page.getByRole('button', { name: 'Étape suivante' })).toBeDisabled();
  await expect(page.getByText('MOE — Maîtrise d’œuvre')).toBeVisible();
  await expect(page.getByText('Chaque personne signe son propre constat. Les désaccords se vérifient ; ils ne s’effacent pas.')).toBeVisible();
  await shots('help');
  // Calculators, memos and help sent nothing to the core but what the workspace itself asks on its own
  // clock: the session's activity check, the update panel's status and its own checks, the shared glossary's
  // refresh (every minute, so a slow machine sees it here); and, once, the library's own catalogue, which the
  // memo's procedure button reads to find the procedure of its reference.
  const background = new Set(['current_user', 'updates_status', 'updates_check', 'glossary_request']);
  expect(commands.filter((c) => !background.has(c))).toEqual(['procedure_catalog']);
});
