// The synchronisation control's tick on a large status: 2,000 operations and 200 conflicts whose documents
// carry records with long `points` series. A tick reads the status (`status_of`), counts what waits, decides
// whether a run is due, labels the button, and, with the dialog open, works out every conflict's differences
// (the series kept whole). The baseline is the plainest correct comparison of the same payloads: their JSON
// texts compared whole. Reported: milliseconds per tick for both, and their ratio.
import { test } from '@playwright/test';
import { status_of, type SyncStatus } from '../../web/src/api/sync';
import { SyncControl } from '../../web/src/sync/control';
import { differences } from '../../web/src/sync/diff';
import { button_label, count_line, operation_hint } from '../../web/src/sync/texts';
import { smoke } from './measure';

const OPERATIONS = 2_000;
const CONFLICTS = 200;
const RECORDS = 4;
const POINTS = 2_000;

function document(seed: number, changed: boolean) {
  return {
    doc: {
      titre: `Essai ${seed}`,
      updatedAt: changed ? '2026-03-02T08:30:00Z' : '2026-03-01T10:00:00Z',
      sheetId: `sheet-${seed}`,
      enregistrements: Array.from({ length: RECORDS }, (_, r) => ({
        label: `Élément ${r + 1}`,
        points: Array.from({ length: POINTS }, (_, i) => ({ t: i, u: 24 - i / POINTS + (changed && r === 0 && i === POINTS - 1 ? 0.01 : 0) })),
      })),
    },
  };
}

function status(): unknown {
  const kinds = ['battery_test', 'fiche_maintenance', 'cahier_vt', 'project_document', 'fiche_vie_cable'];
  const statuses = ['pending', 'blocked', 'conflict', 'rejected'];
  return {
    operations: Array.from({ length: OPERATIONS }, (_, i) => ({
      operationId: `op-${i}`,
      kind: kinds[i % kinds.length],
      status: statuses[i % statuses.length],
      receipt: i % 7 === 0 ? '{"code":"cable_deleted"}' : null,
    })),
    conflicts: Array.from({ length: CONFLICTS }, (_, i) => ({
      operationId: `op-${i * 10}`,
      local: { payload: { data: document(i, false) } },
      remote: { revision: 3, authorName: 'Yanis Benali', payload: { data: document(i, true) } },
    })),
    reconciliationRequired: 0,
  };
}

function time(label: string, rounds: number, f: () => void): number {
  if (smoke) rounds = 1;
  f(); // warm-up
  const start = performance.now();
  for (let i = 0; i < rounds; i++) f();
  const ms = (performance.now() - start) / rounds;
  console.log(`${label}: ${ms.toFixed(2)} ms`);
  return ms;
}

test('tick on 2,000 operations and 200 conflicts against a whole-text comparison', async () => {
  const raw = status();
  const control = new SyncControl({
    now: () => 1_000_000,
    status: async () => status_of(raw),
    run: async () => status_of(raw),
    resolve: async () => {},
    reconcile: async () => {},
    before: async () => {},
    flushPending: async () => {},
    allowed: () => false,
    online: () => true,
    emit: () => {},
    message: () => '',
  });
  let sink = 0;
  const tick = () => {
    const s: SyncStatus = status_of(raw);
    control.state = { ...control.state, status: s };
    sink += control.due() ? 1 : 0;
    sink += count_line(s).length + button_label(false, false, s.operations.length).length;
    for (const op of s.operations) sink += operation_hint(op).length;
    for (const c of s.conflicts) sink += differences(c.local.payload?.data, c.remote?.payload?.data).length;
  };
  const baseline = () => {
    const s = raw as { conflicts: { local: { payload: { data: unknown } }; remote: { payload: { data: unknown } } }[] };
    for (const c of s.conflicts) sink += JSON.stringify(c.local.payload.data) === JSON.stringify(c.remote.payload.data) ? 1 : 0;
  };
  const ours = time('tick (status, hints and differences)', 5, tick);
  const plain = time('baseline (whole JSON texts compared)', 5, baseline);
  console.log(`ratio: ${(ours / plain).toFixed(2)} × the whole-text comparison (${sink > 0 ? 'ok' : '—'})`);
});
