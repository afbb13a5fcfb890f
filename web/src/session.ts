// Who is working: the bootstrap answer, the signed-in user, the lock (by hand or after 30 minutes
// without activity) and the activity check.
import { createSignal } from 'solid-js';
import { accounts, type Bootstrap, type User } from './api/accounts';
import { is_update_pause, message_of } from './bridge';
import { publish_rights } from './rights';
import { BENCH_LOCK_REFUSAL, bench_reading_running, flush_protected_entries } from './registries';
import { toast_failure } from './ui/toast';

export const IDLE_LOCK_MS = 1_800_000;
const IDLE_TICK_MS = 10_000;
const ACTIVITY_CHECK_GAP_MS = 60_000;

const [boot, setBoot] = createSignal<Bootstrap | null>(null);
const [bootError, setBootError] = createSignal<string | null>(null);
const [user, setUser] = createSignal<User | null>(null);
export { boot, bootError, user };

const signInListeners = new Set<() => void>();
/** Called after every sign-in (the frame resets its area). */
export function on_sign_in(f: () => void): () => void {
  signInListeners.add(f);
  return () => signInListeners.delete(f);
}

export function local_mode(): boolean {
  return boot()?.mode !== 'cloud';
}

export async function start() {
  setBootError(null);
  try {
    setBoot(await accounts.bootstrap());
  } catch (failure) {
    setBootError(message_of(failure));
  }
}

/** A successful first-administrator creation: the held answer no longer needs setup. */
export function setup_done() {
  const b = boot();
  if (b) setBoot({ ...b, needsSetup: false });
}

export function sign_in(u: User) {
  setUser(u);
  publish_rights(u);
  for (const f of [...signInListeners]) f();
  start_activity_watch();
}

export function sign_out() {
  stop_activity_watch();
  setUser(null);
  publish_rights(null);
}

/** The lock button of the top bar and of the security page. */
export async function lock() {
  if (bench_reading_running()) {
    toast_failure(BENCH_LOCK_REFUSAL);
    return;
  }
  try {
    await flush_protected_entries();
    await accounts.lock_session();
    sign_out();
  } catch (failure) {
    toast_failure(failure);
  }
}

// ---- Idle lock and activity check --------------------------------------------------------------

let lastActivity = Date.now();
let lastCheck = Date.now();
let idleTimer: ReturnType<typeof setInterval> | undefined;
let watching = false;

function activity() {
  const now = Date.now();
  lastActivity = now;
  if (now - lastCheck > ACTIVITY_CHECK_GAP_MS) {
    lastCheck = now;
    accounts.current_user().catch((failure) => {
      if (!is_update_pause(failure) && user()) sign_out();
    });
  }
}

async function idle_tick() {
  if (!user()) return;
  if (bench_reading_running()) {
    lastActivity = Date.now();
    return;
  }
  if (Date.now() - lastActivity < IDLE_LOCK_MS) return;
  try {
    await flush_protected_entries();
    await accounts.lock_session();
  } catch (failure) {
    if (!is_update_pause(failure)) toast_failure(failure);
  }
  sign_out();
}

function start_activity_watch() {
  lastActivity = Date.now();
  lastCheck = Date.now();
  if (!watching) {
    watching = true;
    window.addEventListener('pointerdown', activity, true);
    window.addEventListener('keydown', activity, true);
  }
  clearInterval(idleTimer);
  idleTimer = setInterval(() => void idle_tick(), IDLE_TICK_MS);
}

function stop_activity_watch() {
  clearInterval(idleTimer);
  idleTimer = undefined;
}
