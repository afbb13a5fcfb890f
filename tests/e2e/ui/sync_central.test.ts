// The synchronisation control in central mode, against the real core and the loopback central platform: the
// user signs in through the browser, data is saved through the core's own commands, and the top-bar control
// drives the real business_sync_* commands. A run that fails while the platform is down keeps the operation
// pending and marks the button; a manual run empties it; a battery test edited here while a colleague changed it
// on the platform meets a conflict whose only visible difference is "Dossier · Dernière modification", kept from
// this device; a server restoration stops the runs until the reconciliation is prepared; a cable sheet the
// platform refuses shows the hint of its receipt code. Then "Mon travail" on the bound profile: a mission the
// manager entrusted on the platform, already begun on the agent's other device, is read-only here until it is
// taken over, and the entry saved after the take-over reaches the platform with this device's hold.
// A terrain device with a mobile host registers its push token. The network lost and back: no run while
// offline, one at once on its return; the account photo cropped here reaches the platform.
// Last, a session the identity server no longer renews: the central view asks for a new sign-in and the control
// stops its automatic runs while the operations stay listed. Screenshots at 1366×768 and 768×1024; axe-core.
import { expect, test, type Page } from '@playwright/test';
import { randomUUID } from 'node:crypto';
import { new_book, new_fiche } from '../../../web/src/cahier_vt/model';
import { central_for_each_test, central_sign_in } from './central';
import { axe } from './checks';
import { artifact, page_ok } from './server';

const central = central_for_each_test();

test.setTimeout(180_000);
// axe-core is added to the page as a script.
test.use({ bypassCSP: true });

/** The page's own trigger of a tick (what focus and a change elsewhere do). */
const nudge = (page: Page) => page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-business-changed')));

async function screens(page: Page, name: string) {
  for (const [width, height] of [
    [1366, 768],
    [768, 1024],
  ]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: artifact(`sync-central-${name}-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1366, height: 768 });
}

test('central synchronisation: pending run, conflict, reconciliation and a refused operation', async ({ page, context }) => {
  await page.setViewportSize({ width: 1366, height: 768 });
  await central_sign_in(page, context, central.served());
  await expect(page.getByRole('button', { name: 'Synchronisation projets et fiches' })).toBeVisible();
  // The same button, found while the dialog above it hides the rest of the page.
  const button = page.getByTestId('sync-button');
  // The first tick runs a synchronisation at once: the platform was asked for its pages.
  await expect.poll(() => central.fake().sync.seen.includes('/v1/sync/pull')).toBe(true);
  await expect(button).toHaveText('Synchronisation');

  // The platform is down: the new project's operation stays pending and the button asks to resume.
  central.fake().sync.down = 503;
  const projectId: string = await page_ok(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Metz', number: 'MZ-2026-01', companyId: null, status: 'active', details: {} },
  });
  await nudge(page);
  await expect(button).toHaveText('Synchronisation à reprendre · 1');
  await expect(page.getByTestId('connection-pill')).toContainText('Compte central connecté');
  await page.getByRole('button', { name: 'Synchronisation projets et fiches' }).click();
  const dialog = page.getByRole('dialog', { name: 'Synchronisation de vos données' });
  await expect(dialog.getByText('CONTINUITÉ DU TRAVAIL')).toBeVisible();
  await expect(dialog.getByText('1 en attente · 0 à vérifier')).toBeVisible();
  await expect(dialog.getByRole('alert')).not.toBeEmpty();
  await dialog.getByText('État des opérations conservées').click();
  await expect(dialog.getByText('Projet : En attente')).toBeVisible();
  expect(await axe(page)).toEqual([]);
  await screens(page, 'pending');

  // Back up: a manual run sends it and the list empties.
  central.fake().sync.down = null;
  await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await expect(dialog.getByText('Projets, fiches et plans synchronisés. Les versions historiques sont conservées.')).toBeVisible();
  await expect(dialog.getByText('Aucune opération locale en attente')).toBeVisible();
  await expect(button).toHaveText('Synchronisation');
  expect(central.fake().sync.state('project', projectId)?.revision).toBe(1);

  // A battery test sent once, then edited here while a colleague's version reached the platform.
  const saved = await page_ok(page, 'battery_test_save', {
    projectId, id: null, expectedRevision: 0, doc: { date: '2026-03-02', enregistrements: [] }, localOnly: false,
  });
  await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await expect(dialog.getByText('Aucune opération locale en attente')).toBeVisible();
  await expect.poll(() => central.fake().sync.state('battery_test', saved.id)?.revision).toBe(1);
  central.fake().sync.down = 503; // no run slips in between the two versions
  const first = central.fake().sync.state('battery_test', saved.id)!;
  const theirs = structuredClone(first);
  theirs.payload.data.doc.updatedAt = '2026-03-03T07:30:00+00:00';
  central.fake().sync.add_state({
    ...theirs,
    authorId: '22222222-2222-4222-8222-222222222222',
    authorName: 'Marc Durand',
    deviceId: '33333333-3333-4333-8333-333333333333',
    operationId: '11111111-1111-4111-8111-111111111111',
  });
  await page_ok(page, 'battery_test_save', { projectId, id: saved.id, expectedRevision: 1, doc: saved.doc, localOnly: false });
  central.fake().sync.down = null;
  await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await expect(dialog.getByText(/^Synchronisation incomplète/)).toBeVisible();
  const conflict = dialog.locator('.sync-conflict');
  await expect(conflict.getByRole('heading', { name: 'Document à vérifier' })).toBeVisible();
  await expect(conflict.getByText(/enregistrée par Marc Durand\.$/)).toBeVisible();
  const rows = conflict.getByRole('table', { name: 'Différences entre les deux versions' }).locator('tbody tr');
  await expect(rows).toHaveCount(1);
  await expect(rows.first().getByRole('rowheader')).toHaveText('Dossier · Dernière modification');
  await expect(rows.first()).toContainText('(2026-03-03T07:30:00+00:00)');
  await expect(page.getByTestId('connection-pill')).toContainText('Action requise');
  expect(await axe(page)).toEqual([]);
  await screens(page, 'conflict');

  // Kept from this device: the choice is recorded, the next run sends it on the colleague's revision.
  await conflict.getByRole('button', { name: 'Garder ma version' }).click();
  await expect(dialog.getByText('Votre choix est enregistré. Il sera envoyé lors de la synchronisation ; les versions précédentes restent conservées.')).toBeVisible();
  await expect(dialog.locator('.sync-conflict')).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await expect(dialog.getByText('Aucune opération locale en attente')).toBeVisible();
  const kept = central.fake().sync.state('battery_test', saved.id)!;
  expect(kept.revision).toBe(3);
  expect(kept.payload.data.doc.updatedAt).not.toBe('2026-03-03T07:30:00+00:00');
  await expect(page.getByTestId('connection-pill')).toContainText('Compte central connecté');

  // The platform is restored from a backup: runs stop until the reconciliation is prepared, then replay.
  central.fake().sync.restore_server(central.fake().sync.size);
  await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  const reconciliation = dialog.getByRole('region', { name: 'Réconciliation nécessaire' });
  await expect(reconciliation).toBeVisible();
  await expect(dialog.getByRole('alert')).toContainText('Le serveur a été restauré.');
  await expect(button).toHaveText('Synchronisation à reprendre');
  const pushesBefore = central.fake().sync.seen.filter((p) => p === '/v1/sync/push').length;
  // No automatic run while the reconciliation waits (the tick still reads the status).
  await nudge(page);
  await page.waitForTimeout(1_000);
  expect(central.fake().sync.seen.filter((p) => p === '/v1/sync/push').length).toBe(pushesBefore);
  await screens(page, 'reconciliation');
  await reconciliation.getByRole('button', { name: 'Préparer la réconciliation après restauration' }).click();
  await expect(dialog.getByText(/^Réconciliation préparée : les opérations originales seront rejouées/)).toBeVisible();
  await expect(reconciliation).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await expect(dialog.getByText('Projets, fiches et plans synchronisés. Les versions historiques sont conservées.')).toBeVisible();
  await expect(button).toHaveText('Synchronisation');
  // Every operation the platform accepted, it accepted once: the replay met the same receipts.
  for (const [operation, times] of central.fake().sync.applied) expect(times, operation).toBe(1);

  // A cable sheet whose name a colleague already took: refused, kept here, with the receipt's hint.
  const site = await page_ok(page, 'save_project_record', { input: { projectId, kind: 'site', fields: { name: 'Gare de Metz' } } });
  const poste = await page_ok(page, 'save_project_record', {
    input: { projectId, kind: 'installation', parentId: site, fields: { name: 'PRS Metz' } },
  });
  const cable = await page_ok(page, 'cable_save', {
    projectId, id: null, expectedRevision: 0, cable: { name: 'C 12', posteId: poste, state: 'neuf', lengthM: 120 },
  });
  central.fake().sync.reject_next(cable.id, 'cable_name_taken');
  await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await expect(dialog.getByText(/^Synchronisation incomplète/)).toBeVisible();
  await expect(dialog.getByText('0 en attente · 1 à vérifier')).toBeVisible();
  const details = dialog.locator('details', { hasText: 'État des opérations conservées' });
  if (!(await details.evaluate((d) => (d as HTMLDetailsElement).open))) await details.locator('summary').first().click();
  await expect(dialog.getByText('Fiche de vie câble : Refusée par le serveur')).toBeVisible();
  await expect(
    dialog.getByText('Un collègue a déjà un câble de même nom sur ce chantier. À la réception du sien, votre câble est renommé « (doublon) » et renvoyé ; rien n’est perdu.'),
  ).toBeVisible();
  await expect(button).toHaveText('Synchronisation · 1');
  expect(await axe(page)).toEqual([]);
  await screens(page, 'refused');
});

test('"Mon travail" on the bound profile: a mission held on another device is read-only until taken over here', async ({ page, context }) => {
  await page.setViewportSize({ width: 768, height: 1024 });
  // A mobile host that offers push messages: its permission asked first, then its token registered.
  await page.addInitScript(() => {
    const w = window as unknown as { QuentroviaPush: unknown; pushAsked: string[] };
    w.pushAsked = [];
    w.QuentroviaPush = {
      requestPermission: async () => void w.pushAsked.push('permission'),
      getToken: async () => (w.pushAsked.push('token'), 'jeton-push-android-0123456789'),
    };
  });
  await central_sign_in(page, context, central.served(), { terrain: true });
  await expect.poll(() => central.fake().pushes).toEqual([{ organizationId: central.fake().organization, platform: 'android', token: 'jeton-push-android-0123456789' }]);
  expect(await page.evaluate(() => (window as unknown as { pushAsked: string[] }).pushAsked.slice(0, 2))).toEqual(['permission', 'token']);
  // The first run brings the right to create projects.
  await expect.poll(() => central.fake().sync.seen.includes('/v1/sync/pull')).toBe(true);
  const me = central.fake().account;
  // The project and its VT book, sent to the platform.
  const projectId: string = await page_ok(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Thionville', number: 'TH-2026-02', companyId: null, status: 'active', details: {} },
  });
  const book = new_book({
    kind: 'vt', me, myName: 'Léa Petit', title: 'Torches du faisceau', number: 'VT-3', indice: '0', establishment: 'Infrapôle Lorraine',
    establishmentId: null, logoHash: null, chantier: 'Thionville', uo: '', location: 'Thionville', line: '', perimeter: '',
    externalControl: false, preparationName: 'Petit',
  });
  const fiche = new_fiche('vt', 57, 'Torche T7', me);
  book.fiches.push(fiche);
  const created = await page_ok(page, 'cahier_vt_create', { projectId, cahier: book });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-sync-now')));
  await expect.poll(() => central.fake().sync.state('cahier_vt', created.id)?.revision, { timeout: 30_000 }).toBe(1);

  // The manager entrusts the fiche to Léa; her phone already holds the mission (an entry with its claim).
  const at = '2026-03-04T08:00:00+00:00';
  const manager = '12121212-1212-4212-8212-121212121212';
  const phone = '34343434-3434-4343-8343-343434343434';
  const missionId = randomUUID();
  const others = (entityId: string, kind: string, data: unknown, author: string, authorName: string) =>
    central.fake().sync.add_state({
      entityId, projectId, payload: { kind, data }, authorId: author, authorName, deviceId: phone, operationId: randomUUID(), acceptedAt: at,
    });
  others(missionId, 'mission', {
    number: 1, assignee: me, assigneeName: 'Léa Petit', instructions: 'Commencer par la torche côté quai.',
    targets: [{ cahierId: created.id, fiche: fiche.id }], state: 'attribuee',
    createdBy: manager, createdByName: 'Camille Roussel', createdAt: at, updatedAt: at,
  }, manager, 'Camille Roussel');
  others(randomUUID(), 'mission_saisie', {
    missionId, cahierId: created.id, author: me, authorName: 'Léa Petit', fiche, updatedAt: at, device: phone, claim: 1,
  }, me, 'Léa Petit');
  await page.getByRole('button', { name: 'Actualiser' }).click();
  // The row of the list, not the in-page notice that names the same mission.
  const row = page.getByRole('region', { name: 'Mon travail', exact: true }).getByRole('button', { name: /mission n° 1\b/ });
  await expect(row).toContainText('Poste de Thionville');
  await row.click();
  await expect(page.getByRole('heading', { name: 'Mission n° 1', level: 2 })).toBeVisible();
  await expect(page.getByText('Ouverte sur un autre appareil')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Terminer et transmettre' })).toHaveCount(0);
  expect(await axe(page)).toEqual([]);
  await screens(page, 'held-elsewhere');
  await page.setViewportSize({ width: 768, height: 1024 });

  // Read-only until taken over.
  const card = page.getByRole('button', { name: /^Torche T7/ });
  await card.click();
  await expect(page.getByText('Cette mission est ouverte sur un autre de vos appareils. Reprenez-la depuis l’écran de la mission pour la remplir ici.')).toBeVisible();
  const point = page.getByRole('group', { name: 'Enregistrement du point 1', exact: true });
  await expect(point.getByRole('button', { name: 'C', exact: true })).toBeDisabled();
  await page.getByRole('button', { name: 'Revenir' }).click();

  await page.getByRole('button', { name: 'Reprendre sur cet appareil' }).click();
  const confirm = page.getByRole('alertdialog', { name: 'Reprendre cette mission sur cet appareil ?' });
  await expect(confirm.getByText('Les saisies non envoyées de l’autre appareil seront refusées.')).toBeVisible();
  await confirm.getByRole('button', { name: 'Reprendre', exact: true }).click();
  await expect(page.getByText('Ouverte sur un autre appareil')).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Terminer et transmettre' })).toBeVisible();
  await card.click();
  await point.getByRole('button', { name: 'C', exact: true }).click();
  await expect(point.getByRole('button', { name: 'C', exact: true })).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByText('Enregistré', { exact: true })).toBeVisible();
  await page.getByRole('button', { name: 'Enregistrer et revenir' }).click();

  // The next run sends the entry with this device's hold, one claim above the phone's.
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-sync-now')));
  const mine = () =>
    central.fake().sync.states('mission_saisie').find((s) => s.authorId === me && s.deviceId !== phone)?.payload.data as
      | { device?: string; claim?: number }
      | undefined;
  await expect.poll(() => mine()?.claim, { timeout: 30_000 }).toBe(2);
  expect(mine()?.device).not.toBe(phone);
});

test('a central session that must be opened again stops the automatic runs; the operations stay listed', async ({ page, context }) => {
  // Short-lived tokens: every central call renews them first.
  central.fake().tokenLifetime = 10;
  await page.setViewportSize({ width: 1366, height: 768 });
  await central_sign_in(page, context, central.served());
  const button = page.getByTestId('sync-button');
  await expect.poll(() => central.fake().sync.seen.includes('/v1/sync/pull')).toBe(true);
  await expect(button).toHaveText('Synchronisation');

  // A project saved while the platform is down: its run fails and the operation waits.
  central.fake().sync.down = 503;
  await page_ok(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Nancy', number: 'NC-2026-03', companyId: null, status: 'active', details: {} },
  });
  await nudge(page);
  await expect(button).toHaveText('Synchronisation à reprendre · 1');

  // The identity server then refuses the renewal: the connection check reports it.
  central.fake().refuseRefresh = true;
  await page.getByTestId('connection-pill').click();
  await expect(page.getByTestId('connection-pill')).toContainText('Action requise');
  await expect(page.getByText('Reconnectez-vous au compte central')).toBeVisible();
  // The platform is back and the 10 s delay runs out: still no automatic run, through ticks, focus and changes.
  central.fake().sync.down = null;
  const asked = central.fake().sync.seen.length;
  await page.waitForTimeout(11_000);
  await nudge(page);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.waitForTimeout(1_000);
  expect(central.fake().sync.seen.slice(asked)).toEqual([]);
  await expect(button).toHaveText('Synchronisation à reprendre · 1');
  expect(await axe(page)).toEqual([]);
  await screens(page, 'reauthentication');
});

test('offline and back: no run while the network is lost, the next tick runs at once on its return; the photo reaches the account', async ({ page, context }) => {
  await page.setViewportSize({ width: 1366, height: 768 });
  await central_sign_in(page, context, central.served());
  const button = page.getByTestId('sync-button');
  const pill = page.getByTestId('connection-pill');
  await expect.poll(() => central.fake().sync.seen.includes('/v1/sync/pull')).toBe(true);
  await expect(button).toHaveText('Synchronisation');

  // The network goes: the connection check finds the platform unreachable, and no run starts.
  central.fake().unreachable = true;
  await page.evaluate(() => window.dispatchEvent(new Event('offline')));
  await expect(pill).toContainText('Mode hors ligne');
  await expect(page.getByText('Vous travaillez hors ligne')).toBeVisible();
  const projectId: string = await page_ok(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Toul', number: 'TL-2026-05', companyId: null, status: 'active', details: {} },
  });
  const asked = central.fake().sync.seen.length;
  await nudge(page);
  await page.waitForTimeout(6_000); // past a tick
  expect(central.fake().sync.seen.length).toBe(asked);
  await expect(button).toHaveText('Synchronisation · 1');
  expect(await axe(page)).toEqual([]);
  await screens(page, 'offline');

  // Back: the check finds the platform, the control announces the change and its next tick sends the project.
  central.fake().unreachable = false;
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await expect.poll(() => central.fake().sync.state('project', projectId)?.revision, { timeout: 20_000 }).toBe(1);
  await expect(button).toHaveText('Synchronisation');
  await expect(pill).toContainText('Compte central connecté');
  await expect(page.getByText('Vous travaillez hors ligne')).toHaveCount(0);

  // The account photo: a file of another format refused, then a photo cropped, kept here and copied to the account.
  await page.getByRole('button', { name: 'Ouvrir mon profil' }).click();
  await expect(page.getByRole('heading', { name: 'Votre photo de profil' })).toBeVisible();
  await expect(page.getByText(/^Compte central\s: Léa Petit · Technicien$/)).toBeVisible();
  const file = page.locator('#profile-photo-file');
  await file.setInputFiles({ name: 'portrait.heic', mimeType: 'image/heic', buffer: Buffer.from('heic') });
  await expect(page.getByRole('alert').filter({ hasText: 'Photo non enregistrée' })).toContainText('Cette photo est au format HEIC/HEIF.');
  const png = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 900;
    c.height = 600;
    const g = c.getContext('2d')!;
    const grad = g.createLinearGradient(0, 0, 900, 0);
    grad.addColorStop(0, '#0b6f70');
    grad.addColorStop(1, '#f3d329');
    g.fillStyle = grad;
    g.fillRect(0, 0, 900, 600);
    return c.toDataURL('image/png').split(',')[1];
  });
  await file.setInputFiles({ name: 'portrait.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
  const crop = page.getByRole('dialog', { name: 'Recadrer votre photo' });
  await expect(crop.getByText('Position horizontale · Centré')).toBeVisible();
  await crop.locator('#crop-zoom').evaluate((el: HTMLInputElement) => {
    el.value = '2';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await expect(crop.getByText('Zoom · 200 %')).toBeVisible();
  // Dragging the preview to the left shows more of the right of the image.
  const box = (await crop.getByTestId('crop-preview').boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - 60, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await expect(crop.getByText(/^Position horizontale · \d+ %$/)).toBeVisible();
  expect(await axe(page)).toEqual([]);
  await screens(page, 'photo-crop');
  await crop.getByRole('button', { name: 'Valider le cadrage' }).click();
  await expect(crop).toHaveCount(0);
  await expect(page.getByText('Photo synchronisée avec votre compte.')).toBeVisible();
  const account = central.fake().account;
  const stored = await page.evaluate((id) => ({
    avatar: localStorage.getItem(`quentrovia-photo:${id}`) ?? '',
    source: JSON.parse(localStorage.getItem(`quentrovia-photo-source:${id}`) ?? 'null'),
  }), account);
  expect(stored.avatar.startsWith('data:image/jpeg;base64,')).toBe(true);
  expect(stored.source.settings.zoom).toBe(2);
  expect(stored.source.settings.x).toBeGreaterThan(0);
  expect(await page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    return [img.naturalWidth, img.naturalHeight];
  }, stored.avatar)).toEqual([384, 384]);
  expect(central.fake().photos.map((p) => p.photo)).toEqual([stored.avatar]);
  await expect(page.getByRole('button', { name: 'Ouvrir mon profil' }).locator('img')).toBeVisible();
  // "Recadrer" opens the kept source with its settings; "Retirer" removes the photo from the account too.
  await page.getByRole('button', { name: 'Recadrer', exact: true }).click();
  await expect(crop.getByText('Zoom · 200 %')).toBeVisible();
  await crop.getByRole('button', { name: 'Annuler' }).click();
  await page.getByRole('button', { name: 'Retirer', exact: true }).click();
  await expect(page.getByText('Photo retirée du compte.')).toBeVisible();
  expect(central.fake().photos.map((p) => p.photo)).toEqual([stored.avatar, null]);
});
