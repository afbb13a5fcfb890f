// Rules of the update panel that need no browser: the scheduler of the automatic checks on a clock the test
// moves, its back-off, the phases in which it holds back, and the texts, tones and notes of the panel.
import { test, expect } from '@playwright/test';
import {
  INTERVAL_CHOICES, UpdateScheduler, backoff_ms, backup_percent, close_dialog, download_percent, notes_items, phase_texts, step_counter, tone_of,
  update_available, type Journal, type SchedulerHooks,
} from '../../../web/src/updates/model';

function journal(change: Partial<Journal> = {}): Journal {
  return {
    schemaVersion: 1, installationId: 'id', runningVersion: '1.0.3', previousVersion: null, targetVersion: null,
    phase: 'idle', notes: '', downloaded: 0, total: null, lastCheck: null, message: null, backup: null,
    preferences: { automaticCheck: true, automaticDownload: false, installWhenIdle: false, intervalMinutes: 60 },
    notified: [], deferredUntil: null, seen: {}, startupValidated: true, ...change,
  };
}

// A clock and timers the test moves by hand; the core's answers are scripted.
function harness(options: { phase?: string; fail?: () => boolean; busy?: () => boolean; random?: number } = {}) {
  let now = 1_000_000;
  const timers = new Map<number, { at: number; fn: () => void }>();
  let nextId = 1;
  const checks: number[] = [];
  let statuses = 0;
  const hooks: SchedulerHooks = {
    now: () => now,
    random: () => options.random ?? 0.5,
    setTimer: (fn, ms) => {
      timers.set(nextId, { at: now + ms, fn });
      return nextId++;
    },
    clearTimer: (id) => void timers.delete(id),
    status: async () => {
      statuses++;
      if (options.fail?.()) throw { message: 'injoignable' };
      return journal({ phase: options.phase ?? 'idle' });
    },
    check: async () => {
      checks.push(now);
      if (options.fail?.()) throw { message: 'injoignable' };
      return journal({ phase: 'up_to_date' });
    },
    busy: () => options.busy?.() ?? false,
    answered: () => {},
  };
  const scheduler = new UpdateScheduler(hooks);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  // Moves the clock by `ms`, running every timer that falls due, in order.
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].fn();
      await settle();
      await settle();
    }
    now = end;
  };
  return { scheduler, checks, advance, settle, get statuses() { return statuses; }, get now() { return now; } };
}

test('a check runs at mount and the next one an interval plus under 30 s later, whatever the ticks between', async () => {
  const h = harness({ random: 0.999 });
  h.scheduler.start();
  await h.settle();
  await h.settle();
  expect(h.checks).toEqual([1_000_000]);
  await h.advance(60 * 60_000 - 2_000);
  expect(h.checks).toHaveLength(1);
  // The status is read every 2 s meanwhile.
  expect(h.statuses).toBeGreaterThan(1_700);
  await h.advance(32_000);
  expect(h.checks).toHaveLength(2);
  const gap = h.checks[1] - h.checks[0];
  expect(gap).toBeGreaterThanOrEqual(60 * 60_000);
  expect(gap).toBeLessThan(60 * 60_000 + 30_000 + 2_000);
  h.scheduler.stop();
});

test('failed ticks back off 2, 4, 8 … minutes up to an hour, and a success resets the count', async () => {
  expect([1, 2, 3, 6, 7, 20].map(backoff_ms)).toEqual([120_000, 240_000, 480_000, 3_600_000, 3_600_000, 3_600_000]);
  let failing = true;
  const h = harness({ fail: () => failing });
  h.scheduler.start();
  await h.settle();
  // Three failures in a row (the status read fails every 2 s, each pushing the next check further).
  await h.advance(4_000);
  expect(h.scheduler.next_check - h.now).toBeGreaterThan(240_000);
  failing = false;
  await h.advance(3_600_000);
  expect(h.checks.length).toBeGreaterThanOrEqual(1);
  // After the success, the next check is an interval away, not a back-off.
  expect(h.scheduler.next_check - h.checks[h.checks.length - 1]).toBeGreaterThanOrEqual(3_600_000);
  h.scheduler.stop();
});

test('no automatic check while a package is ready or an operation runs, nor while the user acts', async () => {
  for (const phase of ['ready', 'downloading', 'verifying', 'backing_up', 'installing', 'restarting']) {
    const h = harness({ phase });
    h.scheduler.start();
    await h.advance(10_000);
    expect(h.checks, phase).toEqual([]);
    h.scheduler.stop();
  }
  let busy = true;
  const h = harness({ busy: () => busy });
  h.scheduler.start();
  await h.advance(10_000);
  expect(h.checks).toEqual([]);
  busy = false;
  await h.advance(2_000);
  expect(h.checks).toHaveLength(1);
  // Focus runs a tick at once, but does not check before the next-check time.
  const before = h.statuses;
  h.scheduler.wake();
  await h.settle();
  expect(h.statuses).toBe(before + 1);
  expect(h.checks).toHaveLength(1);
  // The tick it ran replaces the one that was pending: one status read every 2 s still.
  await h.advance(4_000);
  expect(h.statuses).toBe(before + 3);
  h.scheduler.stop();
});

test('a check is due at the very millisecond of its time, and a tick never runs beside another', async () => {
  const h = harness({ random: 0 });
  h.scheduler.start();
  await h.settle();
  await h.settle();
  await h.advance(60 * 60_000);
  expect(h.checks.map((at) => at - h.checks[0])).toEqual([0, 60 * 60_000]);
  h.scheduler.stop();
  // A status read that has not answered yet: waking again starts no second tick.
  let answer: (j: Journal) => void = () => {};
  let reads = 0;
  const slow = new UpdateScheduler({
    now: () => 0, random: () => 0, setTimer: () => 1, clearTimer: () => {}, busy: () => true, answered: () => {},
    status: () => { reads++; return new Promise<Journal>((r) => { answer = r; }); },
    check: async () => journal(),
  });
  slow.start();
  slow.wake();
  slow.wake();
  expect(reads).toBe(1);
  answer(journal());
  await h.settle();
  slow.wake();
  expect(reads).toBe(2);
  slow.stop();
});

test('the first failed tick waits the first step of the back-off, 2 minutes, also after a success', async () => {
  let failing = true;
  const h = harness({ fail: () => failing });
  h.scheduler.start();
  await h.settle();
  expect(h.scheduler.next_check - h.now).toBe(backoff_ms(1));
  expect(backoff_ms(1)).toBe(120_000);
  failing = false;
  await h.advance(120_000);
  expect(h.checks).toHaveLength(1);
  failing = true;
  await h.advance(2_000);
  expect(h.scheduler.next_check - h.now).toBe(120_000);
  h.scheduler.stop();
});

test('started again while its tick waits, the scheduler keeps one tick every 2 s', async () => {
  const h = harness();
  h.scheduler.start();
  await h.settle();
  await h.advance(1_000);
  h.scheduler.start();
  await h.settle();
  const after = h.statuses;
  await h.advance(4_000);
  expect(h.statuses - after).toBe(2);
  h.scheduler.stop();
});

test('every failed step is told as one to retry: a failed search as much as a failed download or journal', () => {
  // The journal says "recoverable_error" whatever failed, a search that never reached the host included.
  const cases: Partial<Journal>[] = [
    { phase: 'recoverable_error', message: 'Serveur de mise à jour injoignable' },
    { phase: 'recoverable_error', message: 'Serveur de mise à jour injoignable', targetVersion: '1.0.4' },
    { phase: 'recoverable_error', message: 'Paquet trop volumineux', downloaded: 1_024 },
    { phase: 'recoverable_error', message: 'Mises à jour indisponibles : journal local inaccessible ou invalide.' },
  ];
  for (const change of cases) {
    expect([change, tone_of(journal(change))]).toEqual([change, 'danger']);
    expect([change, phase_texts(journal(change).phase)]).toEqual([change, ['Mise à jour à réessayer', 'Vos données restent intactes. Vous pouvez réessayer.']]);
  }
});

test('texts, tones, percentages and the release-notes list', () => {
  expect(phase_texts('up_to_date')).toEqual(['Votre application est à jour', 'Vous utilisez la dernière version disponible.']);
  expect(phase_texts('autre chose')).toEqual(['autre chose', 'Gestion des mises à jour de Quentrovia Studio.']);
  expect(phase_texts(null)[0]).toBe('Chargement…');
  expect(tone_of(journal({ phase: 'recoverable_error', targetVersion: '1.0.4' }))).toBe('danger');
  expect(tone_of(journal({ phase: 'startup_validated', targetVersion: '1.0.4' }))).toBe('accent');
  expect(tone_of(journal({ phase: 'startup_validated' }))).toBe('success');
  expect(tone_of(journal())).toBe('neutral');
  expect(update_available(journal({ targetVersion: '1.0.3' }))).toBe(false);
  expect(download_percent(journal({ downloaded: 5, total: 3 }))).toBe(100);
  expect(download_percent(journal({ downloaded: 1, total: 3 }))).toBe(33);
  expect(download_percent(journal({ downloaded: 2, total: 3 }))).toBe(67);
  // The backup's percentage is rounded down, bounded at 100, and waits for a total.
  expect([[1, 101], [1, 2], [199, 200], [1, 1], [5, 3]].map(([done, total]) => backup_percent({ done, total }, null))).toEqual([0, 50, 99, 100, 100]);
  expect(backup_percent({ done: 3, total: 0 }, 42)).toBe(42);
  // Release notes: a heading is one to three '#', or "Nouveautés ·"; the first section ends at the next heading,
  // even one right below it.
  expect(notes_items('# 1.0.4\n- un\n# 1.0.3\n- vieux')).toEqual(['un']);
  expect(notes_items('### 1.0.4\n- un\n### 1.0.3\n- vieux')).toEqual(['un']);
  expect(notes_items('#### 1.0.4\n- un')).toEqual(['#### 1.0.4', 'un']);
  expect(notes_items('## 1.0.4\n## 1.0.3\n- vieux')).toEqual([]);
  expect(notes_items('# 1.0.4\n- un\n 2.5 V au minimum')).toEqual(['un', '2.5 V au minimum']);
  // The intervals offered are the three the core keeps (it sets any other back to an hour at start).
  expect(INTERVAL_CHOICES).toEqual([[60, '1 heure'], [1440, '1 jour'], [10080, '1 semaine']]);
  expect(download_percent(journal({ downloaded: 5, total: null }))).toBe(0);
  expect(backup_percent({ done: 5, total: 0 }, 12)).toBe(12);
  expect(backup_percent({ done: 7, total: 5 }, null)).toBe(100);
  expect(backup_percent({ done: 1, total: 3 }, null)).toBe(33);
  expect(step_counter('backing_up', null)).toBe('1 / 3');
  expect(step_counter('backing_up', 42)).toBe('42 % · 1 / 3');
  expect(step_counter('restarting', 42)).toBe('3 / 3');

  expect(notes_items('Quentrovia Studio 1.0.3\n\n- Application\r\n• Interface\n')).toEqual([
    'Quentrovia Studio 1.0.3', 'Application', 'Interface',
  ]);
  expect(notes_items('## 1.0.4\n- a\n* b\n## 1.0.3\n- c')).toEqual(['a', 'b']);
  expect(notes_items('Intro\nNouveautés · 1.0.4\n- x\nNouveautés — 1.0.3\n- y')).toEqual(['x']);
});

test('the release-notes dialog stays open as long as their acknowledgement fails, and closes once it succeeds', async () => {
  const message = (f: unknown) => (f as { message: string }).message;
  let failing = true;
  let acknowledged = 0;
  const acknowledge = async () => {
    acknowledged++;
    if (failing) throw { message: 'Journal de mise à jour non enregistré' };
  };
  for (let attempt = 0; attempt < 3; attempt++) {
    expect(await close_dialog(true, acknowledge, message)).toEqual({ close: false, error: 'Journal de mise à jour non enregistré' });
  }
  expect(acknowledged).toBe(3);
  failing = false;
  expect(await close_dialog(true, acknowledge, message)).toEqual({ close: true, error: null });
  expect(acknowledged).toBe(4);
  // Without notes held, closing only closes: nothing is acknowledged.
  expect(await close_dialog(false, acknowledge, message)).toEqual({ close: true, error: null });
  expect(acknowledged).toBe(4);
});
