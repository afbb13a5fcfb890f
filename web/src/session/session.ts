// Who is working: the bootstrap answer, the signed-in user, the lock (by hand or after 30 minutes
// without activity) and the activity check.
import { createSignal } from 'solid-js';
import { accounts, type Bootstrap, type User } from '../api/accounts';
import { is_unreachable, is_update_pause, message_of, on_reachability } from '../bridge';
import { publish_rights } from './rights';
import { BENCH_LOCK_REFUSAL, bench_reading_running, flush_protected_entries } from '../registries';
import { toast_failure } from '../ui/toast';

export const IDLE_LOCK_MS = 1_800_000;
const IDLE_TICK_MS = 10_000;
const ACTIVITY_CHECK_GAP_MS = 60_000;

const [boot, setBoot] = createSignal<Bootstrap | null>(null);
const [bootError, setBootError] = createSignal<string | null>(null);
const [user, setUser] = createSignal<User | null>(null);
// A session locked in local mode: the workspace stays mounted behind the lock screen, so that
// unlocking as the same account finds the screen and the unsaved input as they were.
const [locked, setLocked] = createSignal<User | null>(null);
export { boot, bootError, user, locked };

const signInListeners = new Set<() => void>();
/** Called after every sign-in (the frame resets its area). */
export function on_sign_in(f: () => void): () => void {
  signInListeners.add(f);
  return () => signInListeners.delete(f);
}

export function local_mode(): boolean {
  return boot()?.mode !== 'cloud';
}

/** True for the refusal of a local workstation that has no central session to reach the platform with. */
export function no_central_session(failure: unknown): boolean {
  return local_mode() && typeof failure === 'object' && failure !== null && (failure as { code?: unknown }).code === 'Session';
}

let resumed = false;

/** True once after a start that found the core's session still open (the page was reloaded). */
export function take_resumed(): boolean {
  const was = resumed;
  resumed = false;
  return was;
}

export async function start() {
  setBootError(null);
  let answer: Bootstrap;
  try {
    answer = await accounts.bootstrap();
  } catch (failure) {
    setBootError(message_of(failure));
    return;
  }
  // A reload while the core still has somebody signed in goes on with that session, not back to the sign-in.
  if (!answer.needsSetup) {
    const current = await accounts.current_user().catch(() => null);
    if (current && current.id) {
      resumed = true;
      setBoot(answer);
      sign_in(current);
      return;
    }
  }
  setBoot(answer);
}

/** A successful first-administrator creation: the held answer no longer needs setup. */
export function setup_done() {
  const b = boot();
  if (b) setBoot({ ...b, needsSetup: false });
}

export function sign_in(u: User) {
  const held = locked();
  if (held) {
    setLocked(null);
    if (held.id === u.id) {
      // The same account: back to where it was, no reset of the frame.
      setUser(u);
      publish_rights(u);
      start_activity_watch();
      restore_focus();
      return;
    }
    // Another account: the locked workspace goes with its state.
    setUser(null);
  }
  setUser(u);
  publish_rights(u);
  for (const f of [...signInListeners]) f();
  start_activity_watch();
}

/** The signed-in user's names, role or rights changed (central connection check): no new sign-in. */
export function replace_user(u: User) {
  if (user()?.id !== u.id) return;
  setUser(u);
  publish_rights(u);
}

export function sign_out() {
  stop_activity_watch();
  setLocked(null);
  setUser(null);
  publish_rights(null);
}

let focusBeforeLock: HTMLElement | null = null;

function restore_focus() {
  const el = focusBeforeLock;
  focusBeforeLock = null;
  // After the workspace is shown again.
  requestAnimationFrame(() => {
    if (el && el.isConnected) el.focus();
  });
}

/** The core's session is closed; in local mode the lock screen keeps the workspace behind it. */
function close_session() {
  if (!local_mode()) {
    sign_out();
    return;
  }
  stop_activity_watch();
  const active = document.activeElement;
  focusBeforeLock = active instanceof HTMLElement && active !== document.body ? active : null;
  setLocked(user());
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
    close_session();
  } catch (failure) {
    toast_failure(failure);
  }
}

// ---- Idle lock and activity check --------------------------------------------------------------

let lastActivity = Date.now();
let lastCheck = Date.now();
let idleTimer: ReturnType<typeof setInterval> | undefined;
let watching = false;

function check_session() {
  lastCheck = Date.now();
  accounts.current_user().catch((failure) => {
    // A check answered after the session was locked meets a session closed on purpose: the lock screen
    // and the workspace kept behind it stay.
    // Nor does a core that does not answer: the frame says it is unreachable and the input stays on screen.
    if (!is_update_pause(failure) && !is_unreachable(failure) && user() && !locked()) sign_out();
  });
}

function activity() {
  // Behind the lock screen the core's session is closed on purpose: nothing to check.
  if (locked()) return;
  const now = Date.now();
  lastActivity = now;
  if (now - lastCheck > ACTIVITY_CHECK_GAP_MS) check_session();
}

// A core that answers again may have been started again meanwhile, its sessions gone with it: the session is
// asked at once, so that the sign-in shows now, what was typed kept in its drafts, rather than at a refused save.
on_reachability((up) => {
  if (up && user() && !locked()) check_session();
});

async function idle_tick() {
  if (!user() || locked()) return;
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
  close_session();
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

// ---- Lock-out of an account after failed sign-ins -------------------------------------------------

// The core blocks an account for five minutes after five failed sign-ins in a row, and answers a
// blocked account as it answers a wrong password. The page counts the refusals it met so that it
// can say the account is blocked and for how long, instead of letting the user try in vain.
export const FAILURES_BEFORE_LOCK = 5;
export const LOCK_MS = 300_000;
const LOCKOUT_KEY = 'quentrovia-lockout';

interface Failures {
  count: number;
  until: number;
}

function read_failures(): Record<string, Failures> {
  try {
    const parsed = JSON.parse(window.sessionStorage.getItem(LOCKOUT_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' ? parsed : {};
  } catch {
    return {};
  }
}

function write_failures(all: Record<string, Failures>) {
  try {
    window.sessionStorage.setItem(LOCKOUT_KEY, JSON.stringify(all));
  } catch {
    // Counted for this page only.
  }
}

const key_of = (username: string) => username.trim();

/** A refused password, as opposed to a core that could not be reached or could not answer: only
 *  refusals count towards the lock-out. */
export function is_refusal(failure: unknown): boolean {
  return !!failure && typeof failure === 'object' && (failure as { code?: unknown }).code === 'Authentication';
}

/** The sentence of a blocked account with the minutes left, or null. */
export function lockout_message(username: string, now = Date.now()): string | null {
  const f = read_failures()[key_of(username)];
  if (!f || f.until <= now) return null;
  const minutes = Math.max(1, Math.ceil((f.until - now) / 60_000));
  return `Compte temporairement bloqué après ${FAILURES_BEFORE_LOCK}\u00a0échecs. Réessayez dans ${minutes}\u00a0minute${minutes > 1 ? 's' : ''}.`;
}

/** A refused sign-in; answers the lock-out sentence when this refusal blocked the account. */
export function note_refusal(username: string, now = Date.now()): string | null {
  const all = read_failures();
  const k = key_of(username);
  const before = all[k];
  // A lock that ran out starts a new series, as the core does.
  const count = before && before.until === 0 ? before.count + 1 : 1;
  all[k] = { count, until: count >= FAILURES_BEFORE_LOCK ? now + LOCK_MS : 0 };
  write_failures(all);
  return lockout_message(username, now);
}

export function note_success(username: string) {
  const all = read_failures();
  delete all[key_of(username)];
  write_failures(all);
}
