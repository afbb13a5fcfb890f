// The update panel in the browser: the real core serves the page and answers every command, except the update
// commands, which a scripted stand-in answers so that each phase can be shown (the update host itself is tested
// against its loopback fake in the core's own tests).
import { test, expect, type Page, type Route } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import { serve, artifact, page_ipc, sign_in_to_dashboard, type Served } from './server';

const ADMIN = { firstName: 'Lucie', lastName: 'Marchand', username: 'lmarchand', password: 'mise-a-jour-2026-sure' };

let served: Served;
let page: Page;

test.describe.configure({ mode: 'serial' });

function journal(change: Record<string, unknown> = {}) {
  return {
    schemaVersion: 1, installationId: '0f8fad5b-d9cb-469f-a165-70867728950e', runningVersion: '1.0.3',
    previousVersion: null, targetVersion: null, phase: 'idle', notes: 'Quentrovia Studio 1.0.3\n\n- Première', downloaded: 0,
    total: null, lastCheck: null, message: null, backup: null,
    preferences: { automaticCheck: true, automaticDownload: false, installWhenIdle: false, intervalMinutes: 60 },
    notified: [], deferredUntil: null, seen: {}, startupValidated: true, ...change,
  };
}

// The scripted update core: what each command answers, and the commands received.
const script: { status: Record<string, unknown>; answers: Record<string, () => unknown>; calls: string[] } = {
  status: journal(),
  answers: {},
  calls: [],
};

async function fake(route: Route) {
  const body = JSON.parse(route.request().postData() ?? '{}');
  const command: string = body.command ?? '';
  if (!command.startsWith('updates_')) return route.continue();
  script.calls.push(command);
  const answer = script.answers[command];
  const envelope = answer ? answer() : { ok: script.status };
  return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(envelope) });
}

test.beforeAll(async ({ browser }) => {
  served = await serve();
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  page = await context.newPage();
  await page.goto(served.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok).toBeTruthy();
  await page.route('**/ipc', fake);
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

const trigger = () => page.getByRole('button', { name: /^Mises à jour/ });
const dialog = () => page.getByRole('dialog', { name: /Centre de mise à jour|Nouveautés/ });

test('the top bar checks at once and shows an available version with its badge', async () => {
  script.answers.updates_check = () => ({ ok: (script.status = journal({ phase: 'available', targetVersion: '1.0.4', notes: '## 1.0.4\n- Nouveau tableau\n- Corrections\n## 1.0.3\n- Ancien' })) });
  await sign_in_to_dashboard(page, ADMIN);
  await expect(trigger()).toHaveAccessibleName('Mises à jour : 1 nouvelle version disponible');
  expect(script.calls).toContain('updates_check');
  await trigger().click();
  await expect(dialog()).toBeVisible();
  await expect(dialog()).toContainText('MISE À JOUR DISPONIBLE');
  await expect(dialog()).toContainText('Nouvelle version disponible');
  await expect(dialog()).toContainText('Version installée 1.0.3 → Nouvelle version 1.0.4');
  // Only the first section of the notes is listed.
  await expect(dialog().getByRole('listitem')).toHaveText(['Nouveau tableau', 'Corrections']);
  await page.screenshot({ path: artifact('updates-available.png') });
  const axe = await new AxeBuilder({ page }).include('[role="dialog"]').analyze();
  const serious = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(serious.map((v) => v.id)).toEqual([]);
});

test('installing from "available" downloads first and stops when the download did not end ready', async () => {
  script.calls = [];
  script.answers.updates_download = () => ({ ok: (script.status = journal({ phase: 'recoverable_error', targetVersion: '1.0.4', message: 'Paquet dépassant la limite autorisée' })) });
  await dialog().getByRole('button', { name: 'Installer la mise à jour' }).click();
  await expect(dialog().getByRole('alert')).toContainText('Le téléchargement n’est pas terminé. Réessayez l’installation.');
  expect(script.calls).toContain('updates_download');
  expect(script.calls).not.toContain('updates_install');
});

test('a verified package installs: the phase turns to the backup and the steps show its percentage', async () => {
  script.calls = [];
  script.status = journal({ phase: 'ready', targetVersion: '1.0.4', message: 'Signature et version vérifiées. Installation après sauvegarde et confirmation.' });
  script.answers.updates_install = () => {
    // Statuses say "backing_up" from now on, while the installation runs.
    script.status = journal({ phase: 'backing_up', targetVersion: '1.0.4' });
    return { ok: null };
  };
  await expect(dialog()).toContainText('Prête à installer');
  await dialog().getByRole('button', { name: 'Installer la mise à jour' }).click();
  await expect(dialog()).toContainText('Sauvegarde de vos données…');
  await expect(dialog().getByRole('status')).toContainText('1 / 3');
  expect(script.calls.filter((c) => c === 'updates_download')).toEqual([]);
  expect(script.calls).toContain('updates_install');
  // No automatic check while an operation runs, however long the panel stays open.
  const checks = script.calls.filter((c) => c === 'updates_check').length;
  await page.waitForTimeout(4_500);
  expect(script.calls.filter((c) => c === 'updates_check').length).toBe(checks);
  await page.screenshot({ path: artifact('updates-backing-up.png') });
});

test('preferences send the whole record with the one changed member; an unknown phase shows its own text', async () => {
  script.calls = [];
  script.status = journal({ phase: 'phase future' });
  let sent: unknown = null;
  script.answers.updates_preferences = () => ({ ok: (script.status = journal({ phase: 'phase future', preferences: { automaticCheck: true, automaticDownload: false, installWhenIdle: false, intervalMinutes: 10080 } })) });
  page.on('request', (r) => {
    if (r.url().endsWith('/ipc') && (r.postData() ?? '').includes('updates_preferences')) sent = JSON.parse(r.postData()!).args;
  });
  await expect(dialog()).toContainText('phase future');
  await expect(dialog()).toContainText('Gestion des mises à jour de Quentrovia Studio.');
  await dialog().getByLabel(/Fréquence de vérification/).selectOption('10080');
  await expect.poll(() => sent).toEqual({ preferences: { automaticCheck: true, automaticDownload: false, installWhenIdle: false, intervalMinutes: 10080 } });
  // A refusal of the core is shown in the alert.
  script.answers.updates_check = () => ({ error: { code: 'Validation', message: 'Une opération de mise à jour est déjà en cours' } });
  await dialog().getByRole('button', { name: 'Vérifier' }).click();
  await expect(dialog().getByRole('alert')).toContainText('Une opération de mise à jour est déjà en cours');
  // The panel reads the status again after a refusal; it closes once that reading is over.
  await expect(dialog().getByRole('button', { name: 'Vérifier' })).toBeEnabled();
  await page.keyboard.press('Escape');
  await expect(dialog()).toHaveCount(0);
});

test('a check that did not reach the update host is a step to retry: danger tone, warning triangle and the alert', async () => {
  script.calls = [];
  script.answers = {};
  script.status = journal({ phase: 'up_to_date' });
  await trigger().click();
  // "Vérifier" answered by a journal that says the host could not be reached (nothing downloaded, no target).
  script.answers.updates_check = () => ({ ok: (script.status = journal({ phase: 'recoverable_error', message: 'Serveur de mise à jour injoignable' })) });
  await dialog().getByRole('button', { name: 'Vérifier' }).click();
  const state = dialog().locator('.update-state');
  await expect(state).toHaveClass(/tone-danger/);
  await expect(state).toContainText('Mise à jour à réessayer');
  await expect(state).toContainText('Vos données restent intactes. Vous pouvez réessayer.');
  await expect(state.locator('.update-icon-warning')).toHaveCount(1);
  const alert = dialog().getByRole('alert');
  await expect(alert).toContainText('Une attention est requise');
  await expect(alert).toContainText('Serveur de mise à jour injoignable');
  // The header carries the product mark before its small caps.
  await expect(dialog().locator('.update-head .brand-mark')).toBeVisible();
  await page.screenshot({ path: artifact('updates-check-failed.png') });
  await page.keyboard.press('Escape');
  await expect(dialog()).toHaveCount(0);
  // The trigger shows the same warning triangle.
  await expect(trigger().locator('.update-icon-warning')).toHaveCount(1);
});
