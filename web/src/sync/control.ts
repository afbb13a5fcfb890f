// The synchronisation control's rules, free of any screen: when a run starts by itself, the back-off after
// failures, what a run, a choice and a reconciliation do, and what they tell the other screens. Time and the
// commands are handed in, so that tests move a fake clock instead of waiting.
import { EMPTY_STATUS, type SyncStatus } from '../api/sync';
import { TEXTS } from './texts';

export const TICK_MS = 5_000;
export const FRESH_MS = 60_000;
export const BACKOFF_BASE_MS = 5_000;
export const BACKOFF_MAX_MS = 300_000;

/** The wait before the next automatic run after n failures in a row: 10 s, 20 s, 40 s, 80 s, 160 s, then 300 s. */
export function backoff_ms(n: number): number {
  return Math.min(BACKOFF_MAX_MS, BACKOFF_BASE_MS * 2 ** Math.min(n, 6));
}

export interface SyncDeps {
  now(): number;
  status(): Promise<SyncStatus>;
  run(): Promise<SyncStatus>;
  resolve(operationId: string, choice: 'local' | 'remote', remoteRevision: number): Promise<unknown>;
  reconcile(): Promise<unknown>;
  /** The step before any run or choice: the protected entries are flushed. */
  before(): Promise<void>;
  /** The open editors' pending saves, flushed before each run. */
  flushPending(): Promise<void>;
  /** A user is signed in and the central view does not ask for a new sign-in. */
  allowed(): boolean;
  online(): boolean;
  emit(name: string, detail?: unknown): void;
  message(failure: unknown): string;
}

export interface SyncState {
  running: boolean;
  ticking: boolean;
  /** A choice or a reconciliation is being sent. */
  acting: boolean;
  failures: number;
  backoffUntil: number;
  lastSuccess: number;
  error: string | null;
  info: string | null;
  infoTone: 'success' | 'warning';
  lastFailed: boolean;
  pullIncomplete: boolean;
  status: SyncStatus;
}

export const SYNCED = 'quentrovia-business-synced';
export const FAILED = 'quentrovia-sync-failed';
export const CHANGED = 'quentrovia-business-changed';

export class SyncControl {
  state: SyncState = {
    running: false,
    ticking: false,
    acting: false,
    failures: 0,
    backoffUntil: 0,
    lastSuccess: 0,
    error: null,
    info: null,
    infoTone: 'success',
    lastFailed: false,
    pullIncomplete: false,
    status: EMPTY_STATUS,
  };
  private gone = false;
  private listeners = new Set<(s: SyncState) => void>();

  constructor(private deps: SyncDeps) {}

  /** Called with every new state (the status goes to the workspace from here). */
  subscribe(f: (s: SyncState) => void): () => void {
    this.listeners.add(f);
    return () => this.listeners.delete(f);
  }

  /** The control went: answers that arrive afterwards change nothing. */
  dispose() {
    this.gone = true;
    this.listeners.clear();
  }

  private set(patch: Partial<SyncState>) {
    if (this.gone) return;
    this.state = { ...this.state, ...patch };
    for (const f of [...this.listeners]) f(this.state);
  }

  private busy(): boolean {
    return this.state.running || this.state.acting;
  }

  /** Refreshes the status; a failure keeps the last one. */
  async refresh(): Promise<void> {
    try {
      const status = await this.deps.status();
      this.set({ status });
    } catch {
      // The status stays as it was; the next tick tries again.
    }
  }

  /** Whether a tick would start a run now. */
  due(): boolean {
    const d = this.deps;
    const s = this.state;
    if (!d.allowed() || !d.online()) return false;
    if (d.now() < s.backoffUntil) return false;
    if (s.status.reconciliationRequired > 0) return false;
    // A success time of 0 is "never": the first tick after a start or a reset runs.
    const stale = s.lastSuccess === 0 || d.now() - s.lastSuccess >= FRESH_MS;
    return s.pullIncomplete || s.status.operations.some((o) => o.status === 'pending') || stale;
  }

  /** The tick (at appearance and every 5 s): the status, then a run when one is due. */
  async tick(): Promise<void> {
    if (this.gone || this.state.ticking || this.busy()) return;
    this.set({ ticking: true });
    try {
      await this.refresh();
    } finally {
      this.set({ ticking: false });
    }
    if (!this.gone && !this.busy() && this.due()) await this.run(false);
  }

  /** A run: manual ones ignore the back-off and the automatic conditions; one at a time. */
  async run(manual: boolean): Promise<void> {
    const d = this.deps;
    if (this.gone || this.busy()) return;
    if (!manual && (!d.allowed() || !d.online())) return;
    this.set({ running: true, ...(manual ? { info: null, error: null } : {}) });
    try {
      await d.before();
      await d.flushPending();
      if (!manual && !d.allowed()) return;
      const status = await d.run();
      if (this.gone) return;
      const remain = status.operations.length > 0;
      this.set({
        failures: 0,
        backoffUntil: 0,
        lastFailed: false,
        lastSuccess: d.now(),
        pullIncomplete: !!status.pullIncomplete,
        status,
        error: null,
        ...(manual
          ? {
              info: status.pullIncomplete ? TEXTS.partial : remain ? TEXTS.incomplete : TEXTS.done,
              infoTone: status.pullIncomplete || remain ? ('warning' as const) : ('success' as const),
            }
          : {}),
      });
      d.emit(SYNCED);
    } catch (failure) {
      if (this.gone) return;
      const message = d.message(failure);
      const failures = this.state.failures + 1;
      this.set({ failures, lastFailed: true, backoffUntil: d.now() + backoff_ms(failures), error: message });
      d.emit(FAILED, message);
      await this.refresh();
    } finally {
      this.set({ running: false });
    }
  }

  /** Keeps one version of a conflicting document. */
  async choose(operationId: string, choice: 'local' | 'remote', remoteRevision: number): Promise<void> {
    const d = this.deps;
    if (this.gone || this.busy()) return;
    this.set({ acting: true, error: null, info: null });
    try {
      await d.before();
      await d.resolve(operationId, choice, remoteRevision);
      await this.refresh();
      d.emit(SYNCED);
      this.set({ info: TEXTS.chosen, infoTone: 'success' });
    } catch (failure) {
      this.set({ error: d.message(failure) });
    } finally {
      this.set({ acting: false });
    }
  }

  /** Prepares the replay of the original operations after a server restoration. */
  async reconcile(): Promise<void> {
    const d = this.deps;
    if (this.gone || this.busy()) return;
    this.set({ acting: true, error: null, info: null });
    try {
      await d.reconcile();
      await this.refresh();
      this.set({ info: TEXTS.reconciled, infoTone: 'success' });
    } catch (failure) {
      this.set({ error: d.message(failure) });
    } finally {
      this.set({ acting: false });
    }
  }

  // ---- Triggers ----------------------------------------------------------------------------------------------

  private reset_backoff() {
    this.set({ failures: 0, backoffUntil: 0 });
  }

  /** The browser says the network is back. */
  on_online() {
    this.reset_backoff();
    this.set({ lastSuccess: 0 });
    void this.tick();
  }

  /** Window focus and `quentrovia-business-changed`. */
  on_check() {
    void this.tick();
  }

  /** `quentrovia-collaboration-refresh`: the 60 s rule lets a run start. */
  on_collaboration_refresh() {
    this.set({ lastSuccess: 0 });
    void this.tick();
  }

  /** `quentrovia-sync-now`: a manual run at once. */
  on_sync_now() {
    this.reset_backoff();
    this.set({ lastSuccess: 0 });
    void this.run(true);
  }

  /** The workspace passed from offline to online: the others are told data may have changed. */
  on_back_online() {
    this.reset_backoff();
    this.set({ lastSuccess: 0 });
    this.deps.emit(CHANGED);
  }
}
