// The central mode in the browser, against the loopback identity server and platform: the sign-in up to the
// workspace, a restart whose renewal is out of reach (tried again, the browser only a choice), the protected
// entries of a form (written in order, the exit held until they are written, the newest taken back, a copy this
// workstation may not keep named with a way out), the open NS1 material request kept the same way, and the
// profile key dialog.
import { expect, test, type Page, type Route } from '@playwright/test';
import { existsSync, readdirSync } from 'node:fs';
import { central_for_each_test, central_sign_in } from './central';
import { page_ipc } from './server';

const central = central_for_each_test();

test('central sign-in through the browser reaches the workspace', async ({ page, context }) => {
  await central_sign_in(page, context, central.served());
  await expect(page.getByTestId('connection-pill')).toContainText('Compte central connecté');
  // A reload finds the account known on this device and unlocks it without the browser.
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
});

// The core's restore and first check answer a space that a restart left closed, its renewal out of reach: the
// screen says so, opens no browser sign-in by itself, offers it, tries again after the wait the core names, and the
// workspace opens once the core's own check renews.
test('a restart whose renewal is out of reach waits and tries again, the browser sign-in only a choice', async ({ page, context }) => {
  await central_sign_in(page, context, central.served());
  const message =
    'Autorisation hors ligne à renouveler : le serveur d’identité ne répond pas pour l’instant. Nouvel essai automatique ' +
    'dans 5 s ; vous pouvez aussi vous reconnecter au compte central. Données conservées.';
  const closed = {
    principal: { id: '55555555-5555-4555-8555-555555555555', displayName: 'Léa Petit', organizations: [{ id: '66666666-6666-4666-8666-666666666666', name: 'Maintenance Est' }] },
    organization: '66666666-6666-4666-8666-666666666666',
    offline: true,
    reauthenticationRequired: false,
    accessRefreshRequired: false,
    expiresAt: null,
    expiresSoon: false,
    loginRequired: false,
    blocked: { reason: 'renewal', message, retryIn: 5 },
  };
  const asked: string[] = [];
  let checks = 0;
  let started = false;
  await page.route('**/ipc', async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    if (body.command) asked.push(body.command);
    if (body.command === 'current_user' && !started) {
      // A start of the program: nobody signed in yet.
      started = true;
      return route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ error: { code: 'Session', message: 'Session verrouillée. Connectez-vous pour continuer.' } }),
      });
    }
    const fake = body.command === 'cloud_restore' || (body.command === 'cloud_check' && ++checks === 1);
    if (fake) return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: closed }) });
    return route.continue();
  });
  await page.reload();
  const notice = page.getByRole('status').filter({ hasText: 'Ouverture de votre espace en attente' });
  await expect(notice).toContainText(message);
  await expect(notice.getByRole('button', { name: 'Se reconnecter par le navigateur' })).toBeVisible();
  await expect(notice.getByRole('button', { name: 'Réessayer maintenant' })).toBeVisible();
  // Two tries after the wait: the first still closed, the second the core's own, which opens the workspace.
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible({ timeout: 20_000 });
  expect(asked.filter((c) => c === 'cloud_check').length).toBeGreaterThanOrEqual(2);
  expect(asked).not.toContain('cloud_login');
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

  await central_sign_in(page, context, central.served());
  await open_company_form(page);
  const name = page.getByLabel('Nom de l’entreprise *');
  await name.fill('Signalisation');
  await name.fill('Signalisation Est');
  releaseEvents();
  await expect.poll(() => log.includes('confirm')).toBe(true);
  expect(log).toEqual(['write 1', 'written 1', 'write 2', 'written 2', 'confirm']);
  expect(existsSync(`${central.served().dataDir}/cloud-profiles`)).toBe(true);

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

// A copy the core refuses for the project's access (not the storage): the close held back asks, above the dialog
// typed in, why and how to keep the text, never "rétabli le stockage"; kept on screen, the close waits; the next
// close may go on without the copy.
test('a close held back by a copy this workstation may not keep names the cause and lets it close', async ({ page, context }) => {
  const refusal = 'Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont conservées.';
  let confirmed = 0;
  // Two closes asked, each delivered once its turn comes (the event stream opens again after each).
  const askExit: (() => void)[] = [];
  const closes = [0, 1].map(() => new Promise<void>((resolve) => askExit.push(resolve)));
  let streams = 0;
  await page.route('**/events', async (route: Route) => {
    const n = streams++;
    if (n >= closes.length) return route.fulfill({ status: 204, body: '' });
    await closes[n];
    await route.fulfill({
      status: 200,
      headers: { 'Content-Type': 'text/event-stream' },
      body: `data: {"event":"cloud-recovery-before-exit","id":${n + 1},"payload":null}\n\n`,
    });
  });
  await page.route('**/ipc', async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    if (body.command === 'cloud_recovery_write') {
      return route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ error: { code: 'Forbidden', message: refusal } }),
      });
    }
    if (body.command === 'cloud_recovery_confirm_exit') {
      confirmed += 1;
      return route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":null}' });
    }
    return route.continue();
  });
  await central_sign_in(page, context, central.served());
  await open_company_form(page);
  await page.getByLabel('Nom de l’entreprise *').click();
  await page.keyboard.type('Signalisation Est', { delay: 60 });
  askExit[0]();
  const question = page.getByRole('alertdialog', { name: 'Fermeture suspendue' });
  await expect(question).toContainText(
    `La saisie reste à l’écran, ce poste ne peut pas la conserver. ${refusal} Copiez le texte saisi pour le garder, puis fermez sans le conserver.`,
    { timeout: 15_000 },
  );
  await expect(question).not.toContainText('rétabli le stockage');
  // Kept on screen: the close waits, the text is there to copy.
  await question.getByRole('button', { name: 'Garder la saisie à l’écran' }).click();
  expect(confirmed).toBe(0);
  await expect(page.getByLabel('Nom de l’entreprise *')).toHaveValue('Signalisation Est');
  // The next close: the text kept by hand, the user closes without the copy.
  askExit[1]();
  await question.getByRole('button', { name: 'Fermer sans conserver' }).click({ timeout: 15_000 });
  await expect.poll(() => confirmed).toBe(1);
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
  await central_sign_in(page, context, central.served());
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
  expect(readdirSync(central.served().exportDir)).toEqual(['quentrovia-profile.qvkey']);
});

test('the open NS1 material request is a protected entry and comes back', async ({ page, context }) => {
  await central_sign_in(page, context, central.served());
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

test('a geographic plan’s work is a protected copy of kind geo: offered back, deleted after a question, kept when it cannot be taken back', async ({ page, context }) => {
  await central_sign_in(page, context, central.served());
  // The first run brings the rights to create a project.
  await expect.poll(() => central.fake().sync.seen.includes('/v1/sync/pull')).toBe(true);
  await expect(page.getByTestId('sync-button')).toHaveText('Synchronisation');
  const saved = await page_ipc(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Lens', number: 'LE-2026-002', companyId: null, status: 'active', details: { line: 'Lens à Douai' } },
  });
  expect(saved.error).toBeUndefined();
  const projectId = saved.ok as string;
  const copies = async () =>
    ((await page_ipc(page, 'cloud_recovery_list', { projectId, kind: 'geo' })).ok as { id: string; sheetId: string | null; revision: number | null; inputs: { payload: string } }[]);
  // Two copies left from before: one cut short, one whose plan is no longer here.
  const left = async (payload: string, sheetId: string, revision: number) => {
    const ticket = (await page_ipc(page, 'cloud_recovery_begin', { projectId, kind: 'geo' })).ok as string;
    const written = await page_ipc(page, 'cloud_recovery_write', { ticket, sequence: 1, inputs: { projectId, payload }, sheetId, revision });
    expect(written.error).toBeUndefined();
    return ticket;
  };
  const gonePlan = { schema: 1, id: 'dddddddd-0000-4000-8000-000000000004', projectId, name: 'Ancien faisceau', revision: 4, objects: [], sources: [] };
  await left('{"id": "coupé', 'bbbbbbbb-0000-4000-8000-000000000002', 2);
  const orphan = await left(JSON.stringify(gonePlan), gonePlan.id, 4);

  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  const offered = page.getByRole('region', { name: 'Saisies à récupérer' });
  await expect(offered).toContainText('Saisies à récupérer (2)');
  const row = (name: string | RegExp) => offered.getByRole('listitem').filter({ hasText: name });
  await expect(row('Ancien faisceau')).toContainText('Le plan associé à cette copie n’est plus disponible. La copie est conservée et aucun plan n’a été modifié.');
  await expect(row(/^Situation sans nom/)).toContainText('Cette ancienne copie ne peut pas être relue. Elle reste conservée ; le plan enregistré n’a pas été modifié.');
  await expect(offered.getByRole('button', { name: 'Reprendre' })).toHaveCount(0);

  // Drawn here: its copy is of kind geo, with the plan's id and revision beside it.
  await page.getByRole('button', { name: 'Nouvelle situation' }).click();
  await page.getByLabel('Nom de la situation').fill('Triage de Lens');
  await page.getByLabel('Nom de la situation').press('Tab');
  const palette = page.getByRole('navigation', { name: 'Palette' });
  await palette.getByRole('button', { name: 'Voie', exact: true }).click();
  await palette.getByRole('button', { name: 'Voie', exact: true }).click();
  const plan_of = (payload: string) => {
    try {
      return JSON.parse(payload);
    } catch {
      return null;
    }
  };
  const drawn = async () => (await copies()).map((c) => plan_of(c.inputs.payload)).filter((p) => p?.name === 'Triage de Lens');
  await expect.poll(async () => (await drawn()).map((p) => p.objects.length)).toEqual([2]);
  const planId = (await drawn())[0].id as string;
  expect((await copies()).find((c) => c.sheetId === planId)?.revision).toBe(0);

  // A reload: the account opens again on this device, and the copy is offered with every object.
  page.once('dialog', (d) => void d.accept());
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  await expect(offered).toContainText('Saisies à récupérer (3)');
  await expect(row('Triage de Lens')).toContainText('jamais enregistrée · 2 objets');
  await row('Triage de Lens').getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByLabel('Nom de la situation')).toHaveValue('Triage de Lens');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByTestId('geo-note')).toHaveText('Enregistré localement · révision 1');
  // Saved: every copy of that plan is gone; the two others stay.
  await expect.poll(async () => (await copies()).filter((c) => c.sheetId === planId).length).toBe(0);
  await expect(offered).toContainText('Saisies à récupérer (2)');

  // A copy is deleted only after its question.
  await row('Ancien faisceau').getByRole('button', { name: 'Supprimer' }).click();
  const question = page.getByRole('alertdialog', { name: 'Supprimer cette copie de secours ?' });
  await question.getByRole('button', { name: 'Annuler' }).click();
  expect((await copies()).map((c) => c.id)).toContain(orphan);
  await row('Ancien faisceau').getByRole('button', { name: 'Supprimer' }).click();
  await question.getByRole('button', { name: 'Supprimer la copie' }).click();
  await expect(offered).toContainText('Saisies à récupérer (1)');
  // The deletion says what it did.
  await expect(page.getByTestId('geo-recovery-done')).toHaveText('Copie de secours de « Ancien faisceau » supprimée de cet appareil. Le plan enregistré n’a pas été modifié.');
  expect((await copies()).map((c) => c.id)).not.toContain(orphan);
  await expect(row(/^Situation sans nom/)).toContainText('Cette ancienne copie ne peut pas être relue.');
});
