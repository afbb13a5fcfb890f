// The synchronisation control's rules under a fake clock (ticks, back-off, manual runs, reconciliation, triggers,
// answers after the control went), and the conflict dialog's differences, labels, values and hints by tables.
import { test, expect } from '@playwright/test';
import { CHANGED, FAILED, SYNCED, SyncControl, backoff_ms, type SyncDeps } from '../../../web/src/sync/control';
import { differences, flatten, same_json, shown_value } from '../../../web/src/sync/diff';
import {
  BLOCKED_HINT, RECEIPT_HINTS, TEXTS, button_label, button_name, conflict_title, count_line, kind_label, operation_hint, receipt_code,
} from '../../../web/src/sync/texts';
import { EMPTY_STATUS, status_of, type SyncStatus } from '../../../web/src/api/sync';

interface Fake extends SyncDeps {
  t: number;
  runs: number;
  events: [string, unknown][];
  outcomes: ('fail' | SyncStatus)[];
  current: SyncStatus;
  isOnline: boolean;
  isAllowed: boolean;
  order: string[];
}

function fake(over: Partial<Fake> = {}): Fake {
  const f: Fake = {
    t: 0,
    runs: 0,
    events: [],
    outcomes: [],
    current: EMPTY_STATUS,
    isOnline: true,
    isAllowed: true,
    order: [],
    now: () => f.t,
    status: async () => f.current,
    run: async () => {
      f.runs++;
      f.order.push('run');
      const o = f.outcomes.shift() ?? f.current;
      if (o === 'fail') throw { code: 'Validation', message: 'Serveur central injoignable.' };
      return o;
    },
    resolve: async () => {
      f.order.push('resolve');
    },
    reconcile: async () => {
      f.order.push('reconcile');
    },
    before: async () => {
      f.order.push('before');
    },
    flushPending: async () => {
      f.order.push('flush');
    },
    allowed: () => f.isAllowed,
    online: () => f.isOnline,
    emit: (name, detail) => f.events.push([name, detail]),
    message: (e) => (e as { message: string }).message,
    ...over,
  };
  return f;
}

test('back-off: 10, 20, 40, 80, 160 then 300 s', () => {
  expect([1, 2, 3, 4, 5, 6, 7, 20].map(backoff_ms)).toEqual([10_000, 20_000, 40_000, 80_000, 160_000, 300_000, 300_000, 300_000]);
});

test('three failed runs delay the next automatic run by 40 s; a manual run is not delayed and its success resets', async () => {
  const f = fake({ outcomes: ['fail', 'fail', 'fail'] });
  const c = new SyncControl(f);
  await c.tick(); // t = 0: the first tick runs (no success yet)
  expect([f.runs, c.state.failures, c.state.backoffUntil]).toEqual([1, 1, 10_000]);
  expect(f.events).toEqual([[FAILED, 'Serveur central injoignable.']]);
  expect([c.state.lastFailed, c.state.error]).toEqual([true, 'Serveur central injoignable.']);
  f.t = 9_999;
  await c.tick();
  expect(f.runs).toBe(1);
  f.t = 10_000;
  await c.tick();
  expect([f.runs, c.state.backoffUntil]).toEqual([2, 30_000]);
  f.t = 30_000;
  await c.tick();
  expect([f.runs, c.state.failures, c.state.backoffUntil - f.t]).toEqual([3, 3, 40_000]);
  for (const t of [35_000, 50_000, 69_999]) {
    f.t = t;
    await c.tick();
  }
  expect(f.runs).toBe(3);
  // A manual run goes at once, flushing first, and its success resets the delay.
  f.t = 31_000;
  await c.run(true);
  expect(f.runs).toBe(4);
  expect(f.order.slice(-3)).toEqual(['before', 'flush', 'run']);
  expect([c.state.failures, c.state.backoffUntil, c.state.lastFailed, c.state.lastSuccess, c.state.error]).toEqual([0, 0, false, 31_000, null]);
  expect(c.state.info).toBe(TEXTS.done);
  expect(f.events.at(-1)).toEqual([SYNCED, undefined]);
  // Within 60 s of a success nothing is due; at 60 s a run is.
  f.t = 90_999;
  await c.tick();
  expect(f.runs).toBe(4);
  f.t = 91_000;
  await c.tick();
  expect(f.runs).toBe(5);
  expect(c.state.info).toBe(TEXTS.done); // an automatic run does not change the information line
});

test('a pending operation or an incomplete reception runs at once; a required reconciliation never runs by itself', async () => {
  const pending: SyncStatus = { operations: [{ operationId: 'o1', kind: 'project', status: 'pending' }], conflicts: [], reconciliationRequired: 0 };
  const f = fake();
  const c = new SyncControl(f);
  await c.tick();
  expect(f.runs).toBe(1);
  f.t = 5_000;
  f.current = pending;
  f.outcomes = [pending];
  await c.tick();
  expect(f.runs).toBe(2);
  expect(c.state.info).toBeNull();
  // A manual run that leaves operations says so, in the warning tone.
  f.outcomes = [pending];
  await c.run(true);
  expect([c.state.info, c.state.infoTone]).toEqual([TEXTS.incomplete, 'warning']);
  f.outcomes = [{ ...EMPTY_STATUS, pullIncomplete: true }];
  await c.run(true);
  expect([c.state.info, c.state.pullIncomplete]).toEqual([TEXTS.partial, true]);
  f.current = EMPTY_STATUS;
  f.t = 10_000;
  await c.tick();
  expect(f.runs).toBe(5); // the incomplete reception goes on
  // Reconciliation required: no automatic run, even with pending operations; the manual one still goes.
  f.current = { ...pending, reconciliationRequired: 1 };
  f.outcomes = [f.current, f.current];
  f.t = 500_000;
  await c.tick();
  expect(f.runs).toBe(5);
  await c.run(true);
  expect(f.runs).toBe(6);
});

test('no automatic run offline or signed out; a run re-checks after the flush; one action at a time', async () => {
  const f = fake({ isOnline: false });
  const c = new SyncControl(f);
  await c.tick();
  expect(f.runs).toBe(0);
  f.isOnline = true;
  f.isAllowed = false;
  await c.tick();
  expect(f.runs).toBe(0);
  // Allowed when it started, no longer after the flush: nothing is sent, nothing counts as failed.
  f.isAllowed = true;
  f.flushPending = async () => {
    f.isAllowed = false;
  };
  await c.tick();
  expect([f.runs, c.state.failures, c.state.running]).toEqual([0, 0, false]);
  // A flush that fails (an editor still saving) is a failed run.
  f.isAllowed = true;
  f.flushPending = async () => {
    throw { message: 'Attendez la fin de l’enregistrement de la fiche de travail.' };
  };
  await c.run(true);
  expect([f.runs, c.state.failures, c.state.error]).toEqual([0, 1, 'Attendez la fin de l’enregistrement de la fiche de travail.']);
  // A second trigger while a run is going is dropped.
  let release!: (s: SyncStatus) => void;
  f.flushPending = async () => {};
  f.run = () => {
    f.runs++;
    return new Promise((r) => (release = r));
  };
  const first = c.run(true);
  await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
  expect(c.state.running).toBe(true);
  await c.run(true);
  await c.tick();
  await c.choose('o1', 'local', 3);
  expect(f.runs).toBe(1);
  release(EMPTY_STATUS);
  await first;
  expect(c.state.running).toBe(false);
});

test('triggers: online and back-online reset the delay; sync-now runs by hand; collaboration refresh forgets the success', async () => {
  const f = fake({ outcomes: ['fail', 'fail', 'fail'] });
  const c = new SyncControl(f);
  await c.tick();
  f.t = 10_000;
  await c.tick();
  expect(c.state.backoffUntil).toBe(30_000);
  // Offline, then online again: the delay is gone and the others hear that data may have changed.
  c.on_back_online();
  expect([c.state.failures, c.state.backoffUntil, c.state.lastSuccess]).toEqual([0, 0, 0]);
  expect(f.events.at(-1)).toEqual([CHANGED, undefined]);
  expect(c.due()).toBe(true);
  f.t = 11_000;
  c.on_online();
  await new Promise((r) => setTimeout(r, 0));
  expect(f.runs).toBe(3);
  f.outcomes = [EMPTY_STATUS, EMPTY_STATUS];
  c.on_sync_now();
  await new Promise((r) => setTimeout(r, 0));
  expect([f.runs, c.state.lastSuccess, c.state.failures]).toEqual([4, 11_000, 0]);
  f.t = 20_000;
  await c.tick();
  expect(f.runs).toBe(4);
  c.on_collaboration_refresh();
  await new Promise((r) => setTimeout(r, 0));
  expect(f.runs).toBe(5);
});

test('choices and reconciliation: the before step, the refresh, the event and the sentence; failures stay in the dialog', async () => {
  const f = fake();
  const c = new SyncControl(f);
  await c.choose('op-1', 'remote', 7);
  expect(f.order).toEqual(['before', 'resolve']);
  expect(f.events).toEqual([[SYNCED, undefined]]);
  expect(c.state.info).toBe(TEXTS.chosen);
  await c.reconcile();
  expect(f.order.at(-1)).toBe('reconcile');
  expect(c.state.info).toBe(TEXTS.reconciled);
  f.resolve = async () => {
    throw { message: 'Ce document a changé. Relancez la synchronisation.' };
  };
  await c.choose('op-1', 'local', 7);
  expect([c.state.error, c.state.info, f.events.length]).toEqual(['Ce document a changé. Relancez la synchronisation.', null, 1]);
  // Answers after the control went change nothing.
  let release!: (s: SyncStatus) => void;
  f.run = () => new Promise((r) => (release = r));
  const seen: unknown[] = [];
  c.subscribe((s) => seen.push(s.status));
  const pending = c.run(true);
  await new Promise((r) => setTimeout(r, 0));
  c.dispose();
  release({ ...EMPTY_STATUS, reconciliationRequired: 4 });
  await pending;
  expect(c.state.status.reconciliationRequired).toBe(0);
  expect(f.events.length).toBe(1);
});

test('differences: dotted paths, measures kept whole, empty containers as values, technical parts', () => {
  expect([...flatten({ doc: { a: [], b: {}, c: [1, { d: null }] } }).keys()]).toEqual(['doc.a', 'doc.b', 'doc.c.0', 'doc.c.1.d']);
  const points = Array.from({ length: 500 }, (_, i) => ({ t: i, v: i / 10 }));
  const keys = [...flatten({ doc: { enregistrements: [{ points, label: 'A' }] } }).keys()];
  expect(keys).toEqual(['doc.enregistrements.0.points', 'doc.enregistrements.0.label']);
  // Only at that exact place: other "points" arrays are entered.
  expect([...flatten({ points: [1, 2] }).keys()]).toEqual(['points.0', 'points.1']);

  const updated = differences({ doc: { titre: 'T', updatedAt: '2026-03-01T10:00:00Z' } }, { doc: { titre: 'T', updatedAt: '2026-03-02T08:30:00Z' } });
  expect(updated.map((d) => [d.label, d.technical])).toEqual([['Dossier · Dernière modification', false]]);
  const sheet = differences({ doc: { sheetId: 'a' } }, { doc: { sheetId: 'b' } });
  expect(sheet.map((d) => [d.label, d.technical])).toEqual([['Dossier · sheetId', true]]);
  const cases: [string[], boolean][] = [
    [['doc', 'id'], true],
    [['doc', 'logoHash'], true],
    [['versions', '0', 'uploadedBy'], true],
    [['doc', 'result'], true],
    [['schema'], true],
    [['doc', 'identifier'], false],
    [['doc', 'hashes'], false],
    [['doc', 'uploadedByName'], false],
  ];
  for (const [parts, technical] of cases) {
    const local = parts.reduceRight<unknown>((v, k) => ({ [k]: v }), 1);
    expect(differences(local, {})[0].technical, parts.join('.')).toBe(technical);
  }
  const d = differences({ doc: { enregistrements: [{ points: [1, 2, 3] }], person: 'A', x: 1 } }, { doc: { enregistrements: [{ points: [1, 2] }], person: 'A', deleted: true } });
  expect(d.map((x) => x.label)).toEqual(['Dossier · Enregistrements · n° 1 · Mesures', 'Dossier · x', 'Dossier · Supprimé']);
  expect([shown_value(d[0].local), shown_value(d[1].remote), shown_value(d[2].remote)]).toEqual([
    '3 mesures (série complète)', 'Absent', 'Oui',
  ]);
});

test('same JSON text without writing it: order of keys, arrays, nulls and numbers', () => {
  const cases: [unknown, unknown, boolean][] = [
    [{ a: 1, b: [1, 2] }, { a: 1, b: [1, 2] }, true],
    [{ a: 1, b: 2 }, { b: 2, a: 1 }, false], // the texts differ by their key order
    [[1, 2, 3], [1, 2], false],
    [[], {}, false],
    [null, {}, false],
    [null, null, true],
    ['1', 1, false],
    [0, -0, true], // both are written "0"
    [{ p: [{ t: 1, u: 2 }] }, { p: [{ t: 1, u: 2.0000001 }] }, false],
  ];
  for (const [a, b, same] of cases) {
    expect(same_json(a, b), JSON.stringify([a, b])).toBe(same);
    expect(JSON.stringify(a) === JSON.stringify(b), JSON.stringify([a, b])).toBe(same);
  }
});

test('values, hints, counts, labels and titles', () => {
  expect([shown_value(null), shown_value(''), shown_value(false), shown_value(12), shown_value('Poste'), shown_value({})]).toEqual([
    'Non renseigné', 'Vide', 'Non', '12', '"Poste"', '{}',
  ]);
  const when = shown_value('2026-03-01T10:00:00Z');
  expect(when.endsWith(' (2026-03-01T10:00:00Z)')).toBe(true);
  expect(when.startsWith('01/03/2026')).toBe(true);
  expect(shown_value('2026-13-45T99')).toBe('"2026-13-45T99"');
  expect(shown_value('2026-03-01')).toBe('"2026-03-01"');

  const op = (status: string, receipt?: string, repairHint?: string) => ({ operationId: 'x', kind: 'fiche_vie_cable', status, receipt, repairHint });
  expect(operation_hint(op('blocked'))).toBe(BLOCKED_HINT);
  expect(operation_hint(op('rejected', '{"code":"cable_deleted"}'))).toBe(RECEIPT_HINTS.cable_deleted);
  expect(operation_hint(op('blocked', '{"code":"cable_deleted"}'))).toBe(RECEIPT_HINTS.cable_deleted);
  expect(operation_hint(op('rejected', '{"code":"autre"}'))).toBe('Refusée par le serveur');
  expect(operation_hint(op('rejected', 'pas du json'))).toBe('Refusée par le serveur');
  expect(operation_hint(op('étrange'))).toBe('étrange');
  expect(operation_hint(op('rejected', '{"code":"cable_deleted"}', 'Réparation en cours.'))).toBe('Réparation en cours.');
  expect([receipt_code('{"code":3}'), receipt_code(null), receipt_code('{"code":"source_purged"}')]).toEqual([null, null, 'source_purged']);
  expect([kind_label('cahier_vt_photo'), kind_label('mission')]).toEqual(['Photo de réserve (cahier VT)', 'mission']);

  const s = status_of({ operations: [op('pending'), op('blocked'), op('conflict'), op('rejected')] });
  expect(count_line(s)).toBe('2 en attente · 2 à vérifier');
  expect(count_line(status_of(null))).toBe('Aucune opération locale en attente');
  expect(status_of({ operations: 'x', reconciliationRequired: '2' })).toEqual({ operations: [], conflicts: [], reconciliationRequired: 0, pullIncomplete: false });
  expect([button_label(true, true, 3), button_label(false, true, 0), button_label(false, false, 2)]).toEqual([
    'Synchronisation en cours · 3', 'Synchronisation à reprendre', 'Synchronisation · 2',
  ]);
  // The accessible name keeps the words the button shows (a mismatch fails WCAG's label in name).
  expect([button_name('Synchronisation'), button_name('Synchronisation à reprendre · 1')]).toEqual([
    'Synchronisation projets et fiches', 'Synchronisation projets et fiches · Synchronisation à reprendre · 1',
  ]);
  const c = (data: unknown) => ({ operationId: 'o', local: { payload: { data } } });
  expect([conflict_title(c({ title: 'PV', name: 'N' })), conflict_title(c({ title: ' ', name: 'N' })), conflict_title(c(null))]).toEqual([
    'PV', 'N', 'Document à vérifier',
  ]);
});
