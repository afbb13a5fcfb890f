// The central mode in the browser, against the loopback identity server and platform: the sign-in up to the
// workspace, the protected entries of a form (written in order, the exit held until they are written, the newest
// taken back), the open NS1 material request kept the same way, and the profile key dialog.
import { expect, test, type Page, type Route } from '@playwright/test';
import { existsSync, readdirSync } from 'node:fs';
import { central_fake, type CentralFake } from './central_fake';
import { central_sign_in, serve_central, type CentralServed } from './central';
import { page_ipc } from './server';

let fake: CentralFake;
let served: CentralServed | undefined;

test.beforeEach(async () => {
  fake = await central_fake();
  served = await serve_central(fake);
  test.skip(!served, 'no keyring can be started on this machine');
});

test.afterEach(async () => {
  await served?.stop();
  await fake.close();
});

test('central sign-in through the browser reaches the workspace', async ({ page, context }) => {
  await central_sign_in(page, context, served!);
  await expect(page.getByTestId('connection-pill')).toContainText('Compte central connecté');
  // A reload finds the account known on this device and unlocks it without the browser.
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
});

async function open_company_form(page: Page) {
  await page.getByRole('button', { name: 'Chantiers' }).first().click();
  await page.getByRole('button', { name: 'Créer mon premier chantier' }).click();
  await page.getByRole('button', { name: 'Ajouter une entreprise' }).click();
  await expect(page.getByRole('dialog', { name: 'Nouvelle entreprise' })).toBeVisible();
}

test('protected entries are written in order, hold the exit, and come back', async ({ page, context }) => {
  const log: string[] = [];
  let releaseEvents: () => void = () => undefined;
  const eventsReleased = new Promise<void>((resolve) => (releaseEvents = resolve));
  let delivered = false;
  await page.route('**/events', async (route: Route) => {
    if (delivered) return route.fulfill({ status: 204, body: '' });
    await eventsReleased;
    delivered = true;
    await route.fulfill({
      status: 200,
      headers: { 'Content-Type': 'text/event-stream' },
      body: 'data: {"event":"cloud-recovery-before-exit","id":1,"payload":null}\n\n',
    });
  });
  await page.route('**/ipc', async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string; args?: { sequence?: number } };
    if (body.command === 'cloud_recovery_write') {
      const seq = body.args?.sequence;
      log.push(`write ${seq}`);
      // The first copy is slow: the second must still go after it.
      if (seq === 1) await new Promise((r) => setTimeout(r, 1500));
      const response = await route.fetch();
      log.push(`written ${seq}`);
      return route.fulfill({ response });
    }
    if (body.command === 'cloud_recovery_confirm_exit') {
      log.push('confirm');
      return route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":null}' });
    }
    return route.continue();
  });

  await central_sign_in(page, context, served!);
  await open_company_form(page);
  const name = page.getByLabel('Nom de l’entreprise *');
  await name.fill('Signalisation');
  await name.fill('Signalisation Est');
  releaseEvents();
  await expect.poll(() => log.includes('confirm')).toBe(true);
  expect(log).toEqual(['write 1', 'written 1', 'write 2', 'written 2', 'confirm']);
  expect(existsSync(`${served!.dataDir}/cloud-profiles`)).toBe(true);

  // A new page: the newest entry is offered and taken back.
  await page.unroute('**/events');
  await page.unroute('**/ipc');
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
  await open_company_form(page);
  await expect(page.getByText('Saisie protégée disponible')).toBeVisible();
  await page.getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByLabel('Nom de l’entreprise *')).toHaveValue('Signalisation Est');
  await expect(page.getByText('Saisie restaurée')).toBeVisible();
});

test('the profile key dialog rates the phrase, bounds it and shows every answer', async ({ page, context }) => {
  let answer: 'core' | 'false' | 'failure' = 'core';
  await page.route('**/ipc', async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    if (body.command === 'cloud_key_export' && answer === 'false') {
      return route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":false}' });
    }
    if (body.command === 'cloud_key_export' && answer === 'failure') {
      return route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: '{"error":{"code":"Session","message":"Profil chiffré absent"}}',
      });
    }
    return route.continue();
  });
  await central_sign_in(page, context, served!);
  await page.getByRole('button', { name: 'Sauvegarder ma clé de profil' }).click();
  const dialog = page.getByRole('dialog', { name: 'Sauvegarder votre clé' });
  const phrase = dialog.getByLabel('Phrase de récupération');
  const confirmation = dialog.getByLabel('Confirmer la phrase');
  const submit = dialog.getByRole('button', { name: 'Enregistrer la clé chiffrée' });

  await phrase.fill('a'.repeat(16));
  await expect(dialog.getByText('Robustesse Faible')).toBeVisible();
  await expect(submit).toBeDisabled();
  await confirmation.fill('a'.repeat(16));
  await expect(submit).toBeEnabled();

  await phrase.fill('é'.repeat(513));  // 513 characters, 1,026 bytes
  await expect(dialog.getByRole('alert')).toHaveText('Cette phrase dépasse la limite de 1 024 octets.');

  const good = 'un cheval vert traverse la gare de Metz';
  for (const [mode, text] of [
    ['core', 'Clé sauvegardée. Conservez le fichier et sa phrase séparément, hors de cet appareil.'],
    ['false', 'Sélection du fichier annulée.'],
    ['failure', 'Profil chiffré absent'],
  ] as const) {
    answer = mode;
    await phrase.fill(good);
    await confirmation.fill(good);
    await submit.click();
    await expect(dialog.getByText(text)).toBeVisible();
    // Both fields are cleared after every attempt.
    await expect(phrase).toHaveValue('');
    await expect(confirmation).toHaveValue('');
  }
  expect(readdirSync(served!.exportDir)).toEqual(['quentrovia-profile.qvkey']);
});

test('the open NS1 material request is a protected entry and comes back', async ({ page, context }) => {
  await central_sign_in(page, context, served!);
  const nav = page.getByRole('navigation', { name: 'Navigation principale' });
  await nav.getByRole('button', { name: 'Catalogue NS1', exact: true }).click();
  await page.getByRole('button', { name: 'Commande de relais' }).click();
  await page.getByLabel('Référence', { exact: true }).fill('NS1-CREIL-VOIE-2');
  const listed = async () => {
    const reply = await page_ipc(page, 'cloud_recovery_list', { projectId: 'material-request', kind: 'ns1' });
    return (reply.ok ?? []).map((e: { inputs: { payload?: string } }) => JSON.parse(e.inputs.payload ?? 'null')?.reference);
  };
  await expect.poll(listed).toContain('NS1-CREIL-VOIE-2');

  await page.reload();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
  await nav.getByRole('button', { name: 'Catalogue NS1', exact: true }).click();
  await expect(page.getByText('Saisie protégée disponible')).toBeVisible();
  await page.getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByLabel('Référence', { exact: true })).toHaveValue('NS1-CREIL-VOIE-2');
});
