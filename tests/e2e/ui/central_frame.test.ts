// The central workspace's frame against the loopback platform, with the event stream written by the test: the
// top bar's order, the projects the frame holds open closed when their access is withdrawn (the protected
// entries written first), and the sessions card that keeps its list when a revocation fails.
import { expect, test, type Page, type Route } from '@playwright/test';
import { central_for_each_test, central_sign_in } from './central';
import { page_ipc } from './server';
import { play_core_events } from './core_events';

const central = central_for_each_test();

/** A project made on this workstation, once the first synchronisation brought the right to create one. */
async function new_project(page: Page, number: string): Promise<string> {
  const input = { id: null, revision: null, name: `Poste ${number}`, number, companyId: null, status: 'active', details: {} };
  let id = '';
  await expect.poll(async () => {
    const r = await page_ipc(page, 'save_project', { input });
    id = typeof r.ok === 'string' ? r.ok : '';
    return id !== '';
  }, { timeout: 30_000 }).toBe(true);
  return id;
}

const go_to = (page: Page, hash: string) => page.evaluate((h) => (window.location.hash = h), hash);

test('the top bar reads the update panel, the synchronisation, the profile key, then the connection', async ({ page, context }) => {
  await central_sign_in(page, context, central.served());
  const order = await page.evaluate(() => {
    const bar = document.querySelector('.topbar-actions')!;
    const at = (selector: string) => Array.from(bar.querySelectorAll('*')).indexOf(bar.querySelector(selector)!);
    return [at('.update-trigger'), at('.key-export'), at('[data-testid="connection-pill"]'), at('.lock-button')];
  });
  expect(order.every((i) => i >= 0)).toBe(true);
  expect([...order].sort((a, b) => a - b)).toEqual(order);
  await expect(page.locator('.topbar').getByRole('button', { name: 'Sauvegarder ma clé de profil' })).toBeVisible();
  await expect(page.locator('.central-bar').getByRole('button', { name: 'Sauvegarder ma clé de profil' })).toHaveCount(0);
});

test('a withdrawn access closes the geographic and VT books projects held open, after the protected entries', async ({ page, context }) => {
  const events = await play_core_events(page);
  const log: string[] = [];
  let refuseWrites = false;
  await page.route('**/ipc', async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string; args?: { projectId?: string } };
    if (body.command === 'cloud_recovery_write') {
      log.push('write');
      if (refuseWrites) return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ error: { code: 'Storage', message: 'Stockage protégé indisponible.' } }) });
    }
    if (body.command === 'project_knowledge_access') log.push(`access ${body.args?.projectId}`);
    return route.fallback();
  });
  await central_sign_in(page, context, central.served());
  const geo = await new_project(page, 'GEO-1');
  const books = await new_project(page, 'VT-2');

  // The geographic view of one project, then the VT books of the other: the frame holds both.
  await go_to(page, `#/situations-geographiques/${geo}`);
  await expect(page.getByLabel('Sélectionner un chantier')).toHaveValue(geo);
  await go_to(page, `#/cahiers-vt/${books}`);
  await expect(page.getByText('Poste VT-2 · VT-2')).toBeVisible();
  await expect(page.getByText('Choisissez le chantier dont vous ouvrez les cahiers.')).toHaveCount(0);

  // A change naming neither keeps both; one without a list asks the core for each, which allows them.
  events.send('project-access-changed', { deniedProjectIds: ['00000000-0000-4000-8000-000000000000'] });
  events.send('project-access-changed', {});
  await expect.poll(() => log.filter((l) => l.startsWith('access')).sort()).toEqual([`access ${books}`, `access ${geo}`].sort());
  await page.waitForTimeout(300);
  await expect(page.getByText('Choisissez le chantier dont vous ouvrez les cahiers.')).toHaveCount(0);

  // A protected form whose copy could not be written: the closing writes it again first, says it failed, and
  // still closes the project denied.
  refuseWrites = true;
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.getByRole('button', { name: 'Nouveau chantier' }).click();
  await page.getByLabel('Nom du projet *').fill('Poste en cours de saisie');
  await expect.poll(() => log.filter((l) => l === 'write').length).toBeGreaterThan(0);
  const writesBefore = log.filter((l) => l === 'write').length;
  events.send('project-access-changed', { deniedProjectIds: [geo] });
  await expect(page.locator('#error-notifications')).toContainText('Sauvegarde des saisies à réessayer\u202f: Stockage protégé indisponible.');
  expect(log.filter((l) => l === 'write').length).toBeGreaterThan(writesBefore);
  refuseWrites = false;

  // The geographic project is no longer held: its area opens on the choice of a project.
  await go_to(page, '#/situations-geographiques');
  await expect(page.getByLabel('Sélectionner un chantier')).toHaveValue('');

  // A refresh to make closes the VT books project too.
  await go_to(page, `#/cahiers-vt/${books}`);
  await expect(page.getByText('Choisissez le chantier dont vous ouvrez les cahiers.')).toHaveCount(0);
  events.send('project-access-changed', { refreshRequired: true });
  await expect(page.getByText('Choisissez le chantier dont vous ouvrez les cahiers.')).toBeVisible();
});

test('a revocation that fails keeps the sessions on the card, the account shown unreachable', async ({ page, context }) => {
  let failRevoke = true;
  await page.route('**/ipc', async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string; args?: { revoke?: string | null } };
    if (body.command !== 'cloud_sessions') return route.fallback();
    if (body.args?.revoke) {
      if (failRevoke) return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ error: { code: 'Authentication', message: 'Service central injoignable.' } }) });
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: { current: 's-1', sessions: [], devices: [] } }) });
    }
    // The account's other device, beside this one.
    const response = await route.fetch();
    const reply = (await response.json()) as { ok?: { current: string; sessions: Record<string, unknown>[]; devices: Record<string, unknown>[] } };
    if (reply.ok) {
      reply.ok.sessions.push({ id: 'session-tablette', device: 'tablette', createdAt: '2026-02-01T08:00:00+00:00', revokedAt: null });
      reply.ok.devices.push({ id: 'tablette', label: 'Tablette du chantier' });
    }
    return route.fulfill({ response, json: reply });
  });
  await central_sign_in(page, context, central.served());
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Sécurité' }).click();
  const card = page.locator('article', { has: page.getByRole('heading', { name: 'Sessions centrales' }) });
  await expect(card).toContainText('Compte central : Disponible');
  const tablet = card.getByRole('listitem').filter({ hasText: 'Tablette du chantier' });
  await tablet.getByRole('button', { name: 'Révoquer' }).click();
  await tablet.getByRole('button', { name: 'Confirmer la révocation' }).click();
  await expect(page.locator('#error-notifications')).toContainText('Service central injoignable.');
  await expect(card).toContainText('Compte central : Hors connexion');
  await expect(card.getByRole('listitem').filter({ hasText: 'Tablette du chantier' })).toBeVisible();
  await expect(card).toContainText('Cette session');
  await expect(card).not.toContainText('Connexion centrale nécessaire pour consulter vos sessions.');
});

test('the terrain layout mounts no update panel: the central sign-in and the workspace check nothing', async ({ page, context }) => {
  const updates: string[] = [];
  await page.route('**/ipc', async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    if (body.command?.startsWith('updates_')) updates.push(body.command);
    return route.fallback();
  });
  await page.goto(central.served().address + '&terrain=1');
  await expect(page.getByRole('button', { name: 'Se connecter', exact: true })).toBeVisible();
  // Several ticks of the scheduler would have passed were it mounted.
  await page.waitForTimeout(4_500);
  await expect(page.locator('.update-trigger')).toHaveCount(0);
  await central_sign_in(page, context, central.served(), { terrain: true });
  await page.waitForTimeout(2_500);
  await expect(page.locator('.update-trigger')).toHaveCount(0);
  expect(updates).toEqual([]);
});

test('the notes of a new version cannot be dismissed while their acknowledgement keeps failing', async ({ page, context }) => {
  let acknowledgements = 0;
  let refuse = true;
  await page.route('**/ipc', async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string; args?: { seen?: boolean } };
    if (body.command !== 'updates_profile_ready') return route.fallback();
    const reply = (v: unknown) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(v) });
    if (!body.args?.seen) return reply({ ok: { show: true, version: '1.0.4', notes: '## 1.0.4\n- Tableau de bord plus rapide\n## 1.0.3\n- Ancien' } });
    acknowledgements++;
    if (refuse) return reply({ error: { code: 'Validation', message: 'Journal de mise à jour non enregistré' } });
    return reply({ ok: { show: false, version: '1.0.4', notes: '' } });
  });
  await central_sign_in(page, context, central.served(), { dialogFirst: true });
  const notes = page.getByRole('dialog', { name: 'Nouveautés 1.0.4' });
  await expect(notes).toBeVisible();
  await expect(notes.getByRole('listitem')).toHaveText(['Tableau de bord plus rapide']);
  // The "×", the footer's button and Escape: each asks again, each failure keeps the dialog and says why.
  await notes.getByRole('button', { name: 'Fermer' }).first().click();
  await expect(notes.getByRole('alert')).toContainText('Journal de mise à jour non enregistré');
  await notes.getByRole('button', { name: 'Fermer' }).last().click();
  await expect.poll(() => acknowledgements).toBe(2);
  // The request is counted before its answer reaches the page: Escape waits until the dialog takes it again.
  await expect(notes.getByRole('button', { name: 'Fermer' }).first()).toBeEnabled();
  await page.keyboard.press('Escape');
  await expect.poll(() => acknowledgements).toBe(3);
  await expect(notes).toBeVisible();
  refuse = false;
  await notes.getByRole('button', { name: 'Fermer' }).last().click();
  await expect(notes).toHaveCount(0);
  expect(acknowledgements).toBe(4);
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
});
