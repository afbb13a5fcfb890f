// Two workstations of one account, each a `serve` process with its own data folder and keyring, signed in through
// the browser sign-in to one loopback platform: a project created on A is seen on B; a sheet edited on both is
// settled on B in the synchronisation dialog; a sheet of every kind that has a deletion is deleted on A while B
// edits it, in both orders, and ends deleted on both and on the platform; then a save on B still reaches the
// platform, also once the platform's clock has run ahead of the workstations'; and when a renewal's answer is lost
// on the way, B keeps working, never sends that refresh token again, and one new sign-in brings its saves to the
// platform; and while the identity server cannot serve for a minute, both keep working and neither signs in
// again. The order is made certain by taking one workstation off the network while the other goes first.
import { expect, test, type Browser, type Page } from '@playwright/test';
import { central_fake, type CentralFake } from './central_fake';
import { central_sign_in, serve_central, type CentralServed } from './central';
import { page_ipc } from './server';

let fake: CentralFake;
const served: CentralServed[] = [];

test.setTimeout(300_000);

test.beforeEach(async () => {
  fake = await central_fake();
  for (let i = 0; i < 2; ++i) {
    const one = await serve_central(fake);
    if (one) served.push(one);
  }
  test.skip(served.length < 2, 'no keyring can be started on this machine');
});

test.afterEach(async () => {
  for (const s of served.splice(0)) await s.stop();
  await fake.close();
});

interface Workstation {
  page: Page;
  device: string;
}

async function open_workstation(browser: Browser, s: CentralServed): Promise<Workstation> {
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  const page = await context.newPage();
  await central_sign_in(page, context, s);
  return { page, device: fake.devices[fake.devices.length - 1] };
}

async function ok(w: Workstation, command: string, args: Record<string, unknown>) {
  const reply = await page_ipc(w.page, command, args);
  expect(reply.error, `${command}: ${JSON.stringify(reply.error)}`).toBeUndefined();
  return reply.ok;
}

/** The answer of one run of the synchronisation, once the page's own automatic run (if any) has ended. */
async function sync_reply(w: Workstation) {
  for (let i = 0; i < 200; ++i) {
    const reply = await page_ipc(w.page, 'business_sync_run', {});
    if (reply.error?.message !== 'Synchronisation déjà en cours') return reply;
    await w.page.waitForTimeout(250);
  }
  throw new Error('the synchronisation stayed busy');
}

/** One run of the synchronisation that succeeds. */
async function sync(w: Workstation) {
  const reply = await sync_reply(w);
  expect(reply.error, JSON.stringify(reply.error)).toBeUndefined();
  return reply.ok;
}

/** The kinds of sheet that have a deletion: how each is saved, edited, deleted and listed. */
interface Kind {
  kind: string;
  list: string;
  remove: string;
  create(projectId: string, posteId: string, n: number): [string, Record<string, unknown>];
  edit(item: Record<string, any>): [string, Record<string, unknown>];
}

const KINDS: Kind[] = [
  {
    kind: 'fiche_maintenance',
    list: 'maintenance_list',
    remove: 'maintenance_delete',
    create: (projectId, posteId, n) => [
      'maintenance_save',
      {
        projectId, id: null, expectedRevision: 0,
        sheet: { typeId: 'isolement', posteId, poste: 'PRS Metz', repere: `R${n}`, ligne: '', voie: '', pk: '', logoHash: null, identification: {}, items: [], releves: [], observations: '' },
      },
    ],
    edit: (item) => ['maintenance_save', { id: item.id, expectedRevision: item.revision, sheet: { ...item.sheet, observations: 'Relevé par B' } }],
  },
  {
    kind: 'battery_test',
    list: 'battery_test_list',
    remove: 'battery_test_delete',
    create: (projectId, _poste, n) => [
      'battery_test_save',
      { projectId, id: null, expectedRevision: 0, doc: { date: `2026-03-0${n}`, enregistrements: [] }, localOnly: false },
    ],
    edit: (item) => ['battery_test_save', { id: item.id, expectedRevision: item.revision, doc: { ...item.doc, date: '2026-03-09' }, localOnly: false }],
  },
  {
    kind: 'fiche_vie_cable',
    list: 'cable_list',
    remove: 'cable_delete',
    create: (projectId, posteId, n) => [
      'cable_save',
      { projectId, id: null, expectedRevision: 0, cable: { name: `C ${n}`, posteId, state: 'neuf', lengthM: 100 + n } },
    ],
    edit: (item) => ['cable_save', { id: item.id, expectedRevision: item.revision, cable: { ...item.cable, observations: 'Gaine reprise par B' } }],
  },
  {
    kind: 'fiche_travail',
    list: 'work_sheet_list',
    remove: 'work_sheet_delete',
    create: (projectId, _poste, n) => [
      'work_sheet_save',
      { projectId, expectedRevision: 0, doc: { docType: 'fiche', date: `2026-05-2${n}`, lignes: [`ligne ${n}`] } },
    ],
    edit: (item) => ['work_sheet_save', { id: item.id, expectedRevision: item.revision, doc: { ...item.doc, lignes: ['reprise par B'] } }],
  },
];

const deleted_on_platform = (kind: string, id: string) => /"deleted":true/.test(JSON.stringify(fake.sync.state(kind, id)?.payload.data ?? {}));

async function listed(w: Workstation, k: Kind, projectId: string): Promise<Record<string, any>[]> {
  return (await ok(w, k.list, { projectId })).items;
}

test('two workstations: created on one, seen on the other; a conflict settled; deletions in both orders', async ({ browser }) => {
  const a = await open_workstation(browser, served[0]);
  const b = await open_workstation(browser, served[1]);
  expect(new Set(fake.devices).size).toBe(2);

  // Created on A (the first run brings the right to create projects), seen on B.
  await sync(a);
  const projectId: string = await ok(a, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Metz', number: 'MZ-2026-01', companyId: null, status: 'active', details: {} },
  });
  const site = await ok(a, 'save_project_record', { input: { projectId, kind: 'site', fields: { name: 'Gare de Metz' } } });
  const posteId: string = await ok(a, 'save_project_record', { input: { projectId, kind: 'installation', parentId: site, fields: { name: 'PRS Metz' } } });
  // Two sheets of each kind for the deletions, and one sheet both workstations edit.
  const sheets: { k: Kind; first: string; second: string }[] = [];
  for (const k of KINDS) {
    const made: string[] = [];
    for (const n of [1, 2]) {
      const [command, args] = k.create(projectId, posteId, n);
      made.push((await ok(a, command, args)).id);
    }
    sheets.push({ k, first: made[0], second: made[1] });
  }
  const [saveCommand, saveArgs] = KINDS[0].create(projectId, posteId, 3);
  const shared: string = (await ok(a, saveCommand, saveArgs)).id;
  await sync(a);
  await sync(b);
  await b.page.evaluate(() => (location.hash = '#/chantiers'));
  await expect(b.page.getByText('Poste de Metz')).toBeVisible();
  for (const { k, first, second } of sheets) {
    const ids = (await listed(b, k, projectId)).map((i) => i.id);
    expect(ids, k.kind).toEqual(expect.arrayContaining([first, second]));
  }

  // Both edit the same sheet; A's version reaches the platform first, B meets it and keeps its own.
  fake.sync.unreachable.add(b.device);
  const mine = (await listed(b, KINDS[0], projectId)).find((i) => i.id === shared)!;
  await ok(b, 'maintenance_save', { projectId, id: shared, expectedRevision: mine.revision, sheet: { ...mine.sheet, observations: 'Vu par B' } });
  const theirs = (await listed(a, KINDS[0], projectId)).find((i) => i.id === shared)!;
  await ok(a, 'maintenance_save', { projectId, id: shared, expectedRevision: theirs.revision, sheet: { ...theirs.sheet, observations: 'Vu par A' } });
  await sync(a);
  fake.sync.unreachable.delete(b.device);
  await sync(b);
  await b.page.getByTestId('sync-button').click();
  const dialog = b.page.getByRole('dialog', { name: 'Synchronisation de vos données' });
  const conflict = dialog.locator('.sync-conflict');
  await expect(conflict).toHaveCount(1);
  await expect(conflict.getByRole('table', { name: 'Différences entre les deux versions' })).toContainText('Vu par A');
  await conflict.getByRole('button', { name: 'Garder ma version' }).click();
  await expect(dialog.locator('.sync-conflict')).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await expect(dialog.getByText('Aucune opération locale en attente')).toBeVisible();
  await dialog.getByRole('button', { name: 'Fermer la synchronisation' }).click();
  expect(JSON.stringify(fake.sync.state('fiche_maintenance', shared)?.payload.data)).toContain('"observations":"Vu par B"');
  await sync(a);
  expect((await listed(a, KINDS[0], projectId)).find((i) => i.id === shared)?.sheet.observations).toBe('Vu par B');

  // A deletes first, while B, off the network, edits the same sheets; B then meets the deletions.
  fake.sync.unreachable.add(b.device);
  for (const { k, first } of sheets) {
    const item = (await listed(a, k, projectId)).find((i) => i.id === first)!;
    await ok(a, k.remove, { projectId, id: first, expectedRevision: item.revision });
    const stale = (await listed(b, k, projectId)).find((i) => i.id === first)!;
    const [command, args] = k.edit(stale);
    await ok(b, command, { projectId, ...args });
  }
  await sync(a);
  fake.sync.unreachable.delete(b.device);
  await sync(b);
  // B edits first, while A, off the network, deletes the same sheets; A's stale deletion is sent again.
  fake.sync.unreachable.add(a.device);
  for (const { k, second } of sheets) {
    const item = (await listed(a, k, projectId)).find((i) => i.id === second)!;
    await ok(a, k.remove, { projectId, id: second, expectedRevision: item.revision });
    const current = (await listed(b, k, projectId)).find((i) => i.id === second)!;
    const [command, args] = k.edit(current);
    await ok(b, command, { projectId, ...args });
  }
  await sync(b);
  fake.sync.unreachable.delete(a.device);
  await sync(a);
  await sync(b);
  for (const { k, first, second } of sheets) {
    for (const id of [first, second]) {
      expect(deleted_on_platform(k.kind, id), `${k.kind} ${id} on the platform`).toBe(true);
      for (const [name, w] of [['A', a], ['B', b]] as const) {
        expect((await listed(w, k, projectId)).map((i) => i.id), `${k.kind} on ${name}`).not.toContain(id);
      }
    }
  }
  for (const w of [a, b]) {
    const status = await ok(w, 'business_sync_status', {});
    expect(status.conflicts).toEqual([]);
    expect(status.operations).toEqual([]);
  }

  // Afterwards a save on B still reaches the platform, even once the platform's clock has run ahead and ended
  // every token: each workstation renews its own once and goes on.
  fake.expireAccessTokens();
  const grants = fake.refreshGrants;
  const [command, args] = KINDS[1].create(projectId, posteId, 4);
  const last: string = (await ok(b, command, args)).id;
  await sync(b);
  expect(fake.sync.state('battery_test', last)?.revision).toBe(1);
  await sync(a);
  expect((await listed(a, KINDS[1], projectId)).map((i) => i.id)).toContain(last);
  expect(fake.refreshGrants).toBe(grants + 2);

  // The platform counts every token as ended again, and B's renewal is given but its answer lost on the way (a
  // strict identity server ends the whole session when a rotated token comes back). B's save waits, its next
  // save is kept all the same, and it asks for a new sign-in instead of sending that refresh token again.
  fake.endSessionOnReuse = true;
  fake.expireAccessTokens();
  fake.loseRefreshAnswers = 1;
  const [firstCommand, firstArgs] = KINDS[1].create(projectId, posteId, 5);
  const waiting: string[] = [(await ok(b, firstCommand, firstArgs)).id];
  const lost = await sync_reply(b);
  expect(lost.error?.message).toBe('Réauthentification requise après un renouvellement interrompu. Vos données sont conservées.');
  const [secondCommand, secondArgs] = KINDS[1].create(projectId, posteId, 6);
  waiting.push((await ok(b, secondCommand, secondArgs)).id);
  for (const id of waiting) expect(fake.sync.state('battery_test', id)).toBeUndefined();
  await b.page.getByTestId('connection-pill').click();
  await expect(b.page.getByText('Reconnectez-vous au compte central')).toBeVisible();
  await b.page.getByRole('button', { name: 'Se reconnecter', exact: true }).click();
  await b.page.getByRole('button', { name: 'Se reconnecter au compte central' }).click();
  const tab = await b.page.context().newPage();
  await tab.goto(await served[1].next_opened());
  await expect(tab.getByText('Connexion terminée')).toBeVisible();
  await tab.close();
  await b.page.getByRole('button', { name: 'Ouvrir mon espace' }).click();
  await expect(b.page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
  await sync(b);
  for (const id of waiting) expect(fake.sync.state('battery_test', id)?.revision, id).toBe(1);
  // A renews its own session and goes on; no refresh token was ever sent twice.
  await sync(a);
  expect((await listed(a, KINDS[1], projectId)).map((i) => i.id)).toEqual(expect.arrayContaining(waiting));
  expect(fake.refreshReuses).toEqual([]);

  // The identity server cannot serve for a minute (503, asking to come back once it is over) while the platform
  // counts every token as ended: both workstations keep saving, their synchronisations wait and say why, their
  // connection checks say the server is out of reach, and once the minute is over each renews with the token in
  // hand and sends its saves, without a new sign-in.
  const unreachable = 'Serveur d’identité injoignable : nouvel essai automatique. Vos données sont conservées.';
  fake.expireAccessTokens();
  const renewed = fake.refreshGrants;
  const signIns = fake.codeGrants;
  fake.identityUnavailableFor(60_000);
  const during: string[] = [];
  for (const [n, w] of [[7, a], [8, b]] as const) {
    const [command, args] = KINDS[1].create(projectId, posteId, n);
    during.push((await ok(w, command, args)).id);
    expect((await sync_reply(w)).error?.message).toBe(unreachable);
    await w.page.getByTestId('connection-pill').click();
    await expect(w.page.getByText(/Serveur inaccessible/)).toBeVisible();
  }
  for (const id of during) expect(fake.sync.state('battery_test', id)).toBeUndefined();
  await fake.identityBack();
  for (const w of [a, b]) {
    // The workstation's own wait may end a second after the server's.
    let reply = await sync_reply(w);
    for (let i = 0; i < 20 && reply.error?.message === unreachable; ++i) {
      await w.page.waitForTimeout(250);
      reply = await sync_reply(w);
    }
    expect(reply.error, JSON.stringify(reply.error)).toBeUndefined();
    await expect(w.page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
  }
  for (const id of during) expect(fake.sync.state('battery_test', id)?.revision, id).toBe(1);
  expect(fake.refreshGrants).toBe(renewed + 2);
  expect(fake.codeGrants).toBe(signIns);
  expect(fake.refreshReuses).toEqual([]);
});
