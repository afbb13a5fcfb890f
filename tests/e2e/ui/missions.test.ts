// Missions of a VT book on a profile bound to an organisation, against the real core: the manager entrusts a fiche
// to an agent, gives the mission a slot in the planning, the agent fills the fiche and hands the mission in, and the
// manager validates it, the entry merged into the book. The profile is bound as the mission command tests bind it
// (the binding row with a UUID organisation, the platform's access page allowing the project), with the project
// known to the platform and its team answer kept on the workstation: the browser story signs in to no platform.
import { test, expect, type Page } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { serve, artifact, page_ipc, type Served, next_answer } from './server';
import { new_vt_book_with_torch_fiche } from './field_setup';

const ADMIN = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'missions-poste-77-2026' };
const ORGANISATION = '66666666-6666-4666-8666-666666666666';

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

async function shots(name: string) {
  for (const [w, h] of [[768, 1024], [1366, 768]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: artifact(`missions-${name}-${w}x${h}.png`) });
  }
  const axe = await new AxeBuilder({ page }).analyze();
  const serious = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), name).toEqual([]);
}

/** The profile's database file under the data folder. */
function profile_db(): string {
  const files = readdirSync(served.dataHome, { recursive: true }).map(String).filter((f) => f.endsWith('.sqlite'));
  expect(files).toHaveLength(1);
  return join(served.dataHome, files[0]);
}

test.beforeAll(async ({ browser }) => {
  served = await serve();
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  page = await context.newPage();
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: ADMIN })).ok).toBeTruthy();
  await page.reload();
  const nav = page.getByRole('navigation', { name: 'Navigation principale' });
  await expect(nav.or(page.getByLabel('Identifiant'))).toBeVisible();
  if (!(await nav.isVisible())) {
    await page.getByLabel('Identifiant').fill(ADMIN.username);
    await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
    await page.getByRole('button', { name: 'Se connecter' }).click();
  }
  await expect(nav).toBeVisible();
  const project = await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Vémars', number: 'VEM-77', companyId: null, status: 'active', details: { line: 'Paris à Lille' } },
  });
  projectId = project.ok;
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

test('a mission is entrusted, given a slot, filled, handed in and validated into the book', async () => {
  await new_vt_book_with_torch_fiche(page, 'Poste 77 Vémars');

  // Unbound, the book offers no missions.
  await expect(page.getByRole('tab', { name: 'Page de garde' })).toBeVisible();
  await expect(page.getByRole('tab', { name: 'Missions' })).toHaveCount(0);

  const me = (await ipc('mission_list', { projectId })).ok.me as string;
  execFileSync('sqlite3', [profile_db(),
    `INSERT INTO cloud_profile_binding VALUES(1,'https://127.0.0.1','iss','sub','${me}','${ORGANISATION}','poste-1');` +
    `INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) VALUES('${projectId}',1,1,0,4102444800);` +
    // The project is known to the platform, whose team answer was kept on this workstation (the platform is out
    // of reach here: the kept team answers).
    `INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','${projectId}','{}');` +
    `INSERT INTO project_team_cache VALUES('${me}','${ORGANISATION}','${projectId}','{"members":[{"id":"${me}","name":"Hélène Fabre","state":"active"}],"requests":[]}');`]);
  // Bound, the book opened again offers its missions; the tab is part of the book's address: a reload comes back
  // to it (once the book is saved).
  await expect(page.getByTestId('vt-save-status')).toHaveText('Enregistré');
  await page.reload();
  await page.getByRole('tab', { name: 'Missions' }).click();
  await page.reload();
  await expect(page.getByRole('tab', { name: 'Missions' })).toHaveAttribute('aria-selected', 'true');
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await page.getByRole('tab', { name: 'Missions' }).click();
  const missions = page.getByRole('tabpanel');
  await expect(missions.getByRole('group', { name: 'Confier des fiches' })).toBeVisible();
  await missions.getByRole('list', { name: 'Fiches à confier' }).getByLabel(/Fiche 57 · Torches · Torche T12/).check();
  const agent = missions.getByLabel('Agent');
  const options = await agent.locator('option').allTextContents();
  await agent.selectOption({ label: options.find((o) => /Fabre/i.test(o))! });
  await missions.getByLabel('Consignes').fill('Contrôler la torche T12 avant 10 h');
  await missions.getByRole('button', { name: 'Confier les fiches' }).click();
  const card = missions.getByRole('article', { name: 'Mission n° 1' });
  await expect(card).toBeVisible();
  await expect(card.getByText('Contrôler la torche T12 avant 10 h')).toBeVisible();
  await expect(missions.getByText(/Fiche 57 · Torches · Torche T12 · déjà confiée/)).toBeVisible();
  const queued = execFileSync('sqlite3', [profile_db(), "SELECT count(*) FROM sync_outbox WHERE kind='mission'"]).toString().trim();
  expect(Number(queued)).toBeGreaterThanOrEqual(1);
  await shots('entrusted');

  await card.getByRole('button', { name: 'Ajouter cette mission au planning' }).click();
  await card.getByLabel('Jour').fill('2026-12-21');
  await card.getByRole('button', { name: 'Enregistrer le créneau' }).click();
  await expect(missions.getByTestId('mission-note')).toHaveText('Créneau de la mission n° 1 enregistré au planning.');

  await card.getByRole('button', { name: 'Remplir la fiche' }).click();
  const entry = card.getByRole('group', { name: /Saisie · Fiche 57 · Torches/ });
  await entry.getByRole('combobox').first().selectOption('C');
  // The note shows before the list is read again, and the cards are drawn anew from that list: a click
  // between the two can land on a card being replaced. The next click waits for the list.
  const relisted = next_answer(page, 'mission_list');
  await entry.getByRole('button', { name: 'Enregistrer la saisie' }).click();
  await expect(missions.getByTestId('mission-note')).toHaveText('Saisie enregistrée.');
  await relisted;
  await card.getByRole('button', { name: 'Terminer et transmettre' }).click();
  await expect(missions.getByTestId('mission-note')).toHaveText('Mission n° 1 transmise.');

  await expect(card.getByTestId('mission-state')).toHaveText('Transmise · envoi en attente');
  await card.getByRole('button', { name: 'Valider' }).click();
  await expect(missions.getByTestId('mission-note')).toHaveText('Fiche validée : le travail de Hélène Fabre est entré dans le cahier.');
  await expect(card.getByTestId('mission-state')).toHaveText('Validée');
  // The agent's pointing is in the book, saved.
  await expect
    .poll(async () => {
      const list = await ipc('cahier_vt_list', { projectId });
      const fiche = list.ok.items[0].cahier.fiches[0];
      return Object.values(fiche.records ?? {}).map((r) => (r as { value: string }).value);
    })
    .toEqual(['C']);
  await shots('validated');
  const stored = (await ipc('mission_list', { projectId })).ok.missions[0].mission;
  expect(stored.state).toBe('transmise');
  expect(stored.targets[0].review.decision).toBe('validee');
});

test('a fiche is sent back with a reason, then taken back from the agent, the entry carried into the book at the manager’s choice', async () => {
  const missions = page.getByRole('tabpanel');
  // The fiche validated in the first mission can be entrusted again.
  await missions.getByRole('list', { name: 'Fiches à confier' }).getByLabel(/Fiche 57 · Torches · Torche T12/).check();
  const agent = missions.getByLabel('Agent');
  const options = await agent.locator('option').allTextContents();
  await agent.selectOption({ label: options.find((o) => /Fabre/i.test(o))! });
  await missions.getByRole('button', { name: 'Confier les fiches' }).click();
  const card = missions.getByRole('article', { name: 'Mission n° 2' });
  await expect(card).toBeVisible();

  await card.getByRole('button', { name: 'Remplir la fiche' }).click();
  const entry = card.getByRole('group', { name: /Saisie · Fiche 57 · Torches/ });
  await entry.getByRole('combobox').nth(1).selectOption('NA');
  const relisted = next_answer(page, 'mission_list');
  await entry.getByRole('button', { name: 'Enregistrer la saisie' }).click();
  await expect(missions.getByTestId('mission-note')).toHaveText('Saisie enregistrée.');
  await relisted;

  // Handed in, then sent back with the reason the agent reads.
  await card.getByRole('button', { name: 'Terminer et transmettre' }).click();
  await expect(missions.getByTestId('mission-note')).toHaveText('Mission n° 2 transmise.');
  await card.getByRole('button', { name: 'Renvoyer' }).click();
  const sendBack = card.getByRole('group', { name: 'Renvoyer la fiche à l’agent' });
  await sendBack.getByRole('button', { name: 'Renvoyer la fiche' }).click();
  await expect(missions.getByText('Indiquez le motif du renvoi.')).toBeVisible();
  await sendBack.getByLabel('Motif du renvoi').fill('Photo de la torche floue');
  await sendBack.getByRole('button', { name: 'Renvoyer la fiche' }).click();
  await expect(missions.getByTestId('mission-note')).toHaveText('Fiche renvoyée à Hélène Fabre.');
  await expect(card.getByTestId('mission-state')).toHaveText('À reprendre');
  const sentBack = (await ipc('mission_list', { projectId })).ok.missions.find((m: { mission: { number: number } }) => m.mission.number === 2).mission;
  expect(sentBack.state).toBe('attribuee');
  expect(sentBack.targets[0].review).toMatchObject({ decision: 'a_reprendre', reason: 'Photo de la torche floue', byName: 'Hélène Fabre' });

  // Changing one's mind leaves the fiche entrusted.
  await card.getByRole('button', { name: 'Retirer la fiche' }).click();
  const withdrawal = card.getByRole('group', { name: 'Retirer la fiche de la mission' });
  await withdrawal.getByRole('button', { name: 'Garder la fiche dans la mission' }).click();
  await expect(withdrawal).toHaveCount(0);

  await card.getByRole('button', { name: 'Retirer la fiche' }).click();
  await withdrawal.getByLabel('Motif du retrait').fill('Torche déposée avant la visite');
  await expect(withdrawal.getByLabel('Reporter dans le cahier la saisie de Hélène Fabre')).toBeChecked();
  await shots('withdrawing');
  await withdrawal.getByRole('button', { name: 'Confirmer le retrait' }).click();
  await expect(missions.getByTestId('mission-note')).toHaveText(
    'Fiche retirée de la mission n° 2. Le travail de Hélène Fabre est entré dans le cahier.',
  );
  await expect(card.getByText('Retirée · Torche déposée avant la visite')).toBeVisible();
  await expect(card.getByRole('button', { name: 'Retirer la fiche' })).toHaveCount(0);
  // The agent's "NA" is in the book beside the first mission's "C"; the withdrawal is the manager's, kept.
  await expect
    .poll(async () => {
      const list = await ipc('cahier_vt_list', { projectId });
      const fiche = list.ok.items[0].cahier.fiches[0];
      return Object.values(fiche.records ?? {}).map((r) => (r as { value: string }).value).sort();
    })
    .toEqual(['C', 'NA']);
  const stored = (await ipc('mission_list', { projectId })).ok.missions.find((m: { mission: { number: number } }) => m.mission.number === 2).mission;
  expect(stored.targets[0].withdrawn).toMatchObject({ byName: 'Hélène Fabre', reason: 'Torche déposée avant la visite', kept: true });
  await expect(missions.getByText(/Fiche 57 · Torches · Torche T12 · déjà confiée/)).toHaveCount(0);

  // The first mission, handed in and validated, is cancelled: it goes without its transmission.
  const first = missions.getByRole('article', { name: 'Mission n° 1' });
  await first.getByRole('button', { name: 'Annuler la mission n° 1' }).click();
  await page.getByRole('alertdialog', { name: 'Annuler la mission n° 1' }).getByRole('button', { name: 'Annuler la mission', exact: true }).click();
  await expect(first.getByTestId('mission-state')).toHaveText('Annulée');
  const cancelled = (await ipc('mission_list', { projectId })).ok.missions.find((m: { mission: { number: number } }) => m.mission.number === 1).mission;
  expect(cancelled.state).toBe('annulee');
  expect(cancelled.transmission).toBeUndefined();
  await expect(first.getByRole('button', { name: 'Supprimer définitivement la mission n° 1' })).toBeVisible();
});
