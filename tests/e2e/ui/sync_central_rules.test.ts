// The synchronisation control read through the central account's state, under a fake clock: a central view that
// asks for re-authentication stops the automatic runs (not the manual one), a view that says the platform answers
// counts as online even when the browser reports no network, and the passage from offline to online — by the
// browser or by the view — resets the delay and announces the change once, so that the next tick runs at once.
import { expect, test } from '@playwright/test';
import { CHANGED, FAILED, SyncControl, type SyncDeps } from '../../../web/src/sync/control';
import { OnlineWatch, counts_online, runs_allowed, type CentralView } from '../../../web/src/sync/wiring';
import { EMPTY_STATUS, type SyncStatus } from '../../../web/src/api/sync';
import { connection_result } from '../../../web/src/session/online';

const PENDING: SyncStatus = {
  operations: [{ operationId: 'op-1', kind: 'fiche_maintenance', status: 'pending' }],
  conflicts: [],
  reconciliationRequired: 0,
};

/** The workspace as the control sees it: who is signed in, the browser's network and the last central view. */
interface Central {
  t: number;
  signedIn: boolean;
  browserOnline: boolean;
  view: CentralView | null;
  runs: number;
  outcomes: ('fail' | SyncStatus)[];
  events: string[];
}

function control(central: Partial<Central> = {}, over: (w: Central) => Partial<SyncDeps> = () => ({})) {
  const w: Central = {
    t: 0,
    signedIn: true,
    browserOnline: true,
    view: { offline: false },
    runs: 0,
    outcomes: [],
    events: [],
    ...central,
  };
  const deps: SyncDeps = {
    now: () => w.t,
    status: async () => PENDING,
    run: async () => {
      w.runs++;
      const o = w.outcomes.shift() ?? PENDING;
      if (o === 'fail') throw { message: 'Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.' };
      return o;
    },
    resolve: async () => undefined,
    reconcile: async () => undefined,
    before: async () => undefined,
    flushPending: async () => undefined,
    allowed: () => runs_allowed(w.signedIn, w.view),
    online: () => counts_online(w.browserOnline, w.view),
    emit: (name) => w.events.push(name),
    message: (e) => (e as { message: string }).message,
    ...over(w),
  };
  const c = new SyncControl(deps);
  const watch = new OnlineWatch(() => c.on_back_online());
  return { w, c, watch };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

test('the rules read from the central state: signed in without re-authentication; online by the browser or the view', () => {
  expect(
    [
      [true, null],
      [true, {}],
      [true, { reauthenticationRequired: false }],
      [true, { reauthenticationRequired: true }],
      [false, {}],
    ].map(([signedIn, view]) => runs_allowed(signedIn as boolean, view as CentralView | null)),
  ).toEqual([true, true, true, false, false]);
  expect(
    [
      [true, null],
      [true, { offline: true }],
      [false, { offline: false }],
      [false, { offline: true }],
      [false, {}],
      [false, null],
    ].map(([browser, view]) => counts_online(browser as boolean, view as CentralView | null)),
  ).toEqual([true, true, true, false, false, false]);
});

test('re-authentication required: the tick reads the status but runs nothing; the manual run still goes; a new sign-in resumes', async () => {
  const { w, c } = control({ view: { offline: false, reauthenticationRequired: true } });
  await c.tick();
  expect([w.runs, c.state.status]).toEqual([0, PENDING]);
  w.t = 120_000;
  await c.tick();
  expect(w.runs).toBe(0);
  await c.run(true);
  expect(w.runs).toBe(1);
  // The view no longer asks for it: the next tick runs (an operation is pending).
  w.view = { offline: false };
  w.t = 125_000;
  await c.tick();
  expect(w.runs).toBe(2);
  // Signed out: nothing runs by itself.
  w.signedIn = false;
  w.t = 130_000;
  await c.tick();
  expect(w.runs).toBe(2);
});

test('a re-authentication that arrives during the flush stops the automatic run before it is sent', async () => {
  const { w, c } = control({}, (w) => ({
    flushPending: async () => {
      w.view = { offline: false, reauthenticationRequired: true };
    },
  }));
  await c.tick();
  expect([w.runs, c.state.failures, c.state.running, c.state.lastFailed]).toEqual([0, 0, false, false]);
});

test('online by the central view while the browser reports no network; offline by both, no automatic run', async () => {
  const { w, c } = control({ browserOnline: false, view: { offline: false } });
  await c.tick();
  expect(w.runs).toBe(1);
  w.view = { offline: true };
  w.t = 5_000;
  await c.tick();
  expect(w.runs).toBe(1);
  // No view yet (just signed in, no check answered) and no network: offline too.
  w.view = null;
  w.t = 10_000;
  await c.tick();
  expect(w.runs).toBe(1);
});

test('three failures then offline and online again: the delay is reset, the change announced once, the next tick runs at once', async () => {
  const { w, c, watch } = control({ outcomes: ['fail', 'fail', 'fail'] });
  watch.see(true); // the first look announces nothing
  await c.tick();
  w.t = 10_000;
  await c.tick();
  w.t = 30_000;
  await c.tick();
  expect([w.runs, c.state.failures, c.state.backoffUntil]).toEqual([3, 3, 70_000]);
  expect(w.events).toEqual([FAILED, FAILED, FAILED]);
  // Within the 40 s: nothing.
  w.t = 45_000;
  await c.tick();
  expect(w.runs).toBe(3);
  // The network goes: the browser and the last view both say offline.
  w.browserOnline = false;
  w.view = { offline: true };
  watch.see(counts_online(w.browserOnline, w.view));
  await c.tick();
  expect(w.runs).toBe(3);
  // It comes back through the central view's answer (the browser still says nothing): reset and announced once.
  w.view = { offline: false };
  watch.see(counts_online(w.browserOnline, w.view));
  watch.see(counts_online(w.browserOnline, w.view));
  expect(w.events.filter((e) => e === CHANGED)).toHaveLength(1);
  expect([c.state.failures, c.state.backoffUntil, c.state.lastSuccess]).toEqual([0, 0, 0]);
  w.outcomes = [EMPTY_STATUS];
  w.t = 46_000; // still inside the old 40 s
  await c.tick();
  expect([w.runs, c.state.lastFailed, c.state.lastSuccess]).toEqual([4, false, 46_000]);
});

test('the manual run is never delayed by the back-off and its success clears the delay for the automatic runs', async () => {
  const { w, c } = control({ outcomes: ['fail', 'fail', 'fail', EMPTY_STATUS] });
  for (const t of [0, 10_000, 30_000]) {
    w.t = t;
    await c.tick();
  }
  expect(c.state.backoffUntil).toBe(70_000);
  w.t = 31_000;
  await c.run(true);
  expect([w.runs, c.state.failures, c.state.backoffUntil]).toEqual([4, 0, 0]);
  // Pending again at the next tick: it runs at once, with no delay left.
  w.t = 36_000;
  await c.tick();
  await settle();
  expect(w.runs).toBe(5);
});

test('a connection check never shows a verified connection while a state refuses the commands', () => {
  const clock = 'L’horloge de ce poste retarde de 2 min sur l’heure de la plateforme. Remettez-la à l’heure : l’accès aux chantiers reprend aussitôt. Données conservées.';
  const cases: [Parameters<typeof connection_result>[0], string][] = [
    [{ offline: false, blocked: { message: clock } }, clock],
    [{ offline: true, reauthenticationRequired: true, blocked: { message: clock } }, clock],
    [{ offline: false, reauthenticationRequired: true, blocked: null }, 'Reconnexion nécessaire'],
    [{ offline: true }, 'Serveur inaccessible'],
    [{ offline: false, blocked: null }, 'Connexion vérifiée'],
  ];
  for (const [view, result] of cases) expect(connection_result(view), JSON.stringify(view)).toBe(result);
});
