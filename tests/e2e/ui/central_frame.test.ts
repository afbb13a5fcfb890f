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
