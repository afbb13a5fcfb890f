// The central account as the page holds it: the central view, the reconnect intent, the reason that signed the
// user out, the periodic connection check and the online state, and the account photo's copy to the platform.
import { createSignal } from 'solid-js';
import { central, type CentralView } from '../api/central';
import type { User } from '../api/accounts';
import { is_unreachable, is_update_pause, message_of } from '../bridge';
import { BENCH_LOCK_REFUSAL, bench_reading_running, flush_protected_entries } from '../registries';
import { accounts } from '../api/accounts';
import { local_mode, replace_user, sign_in, sign_out, user } from './session';
import { show_error } from '../ui/toast';
import { connection_result, counts_online } from './online';
import { JPEG, photo_changed, photo_key, sync_key } from './photo';

const [view, setView] = createSignal<CentralView | null>(null);
const [reconnect, setReconnect] = createSignal(false);
const [reason, setReason] = createSignal<string | null>(null);
const [browserOnline, setBrowserOnline] = createSignal(typeof navigator === 'undefined' ? true : navigator.onLine);
const [checkLine, setCheckLine] = createSignal<{ tone: 'pending' | 'success' | 'warning'; text: string } | null>(null);
export { view as central_view, reconnect as reconnect_intent, reason as sign_out_reason, checkLine as check_line };

/** The synchronisation status handed over by the synchronisation control (operations, conflicts, …). */
export interface SyncStatus {
  operations?: { status?: string }[];
  conflicts?: unknown[];
  reconciliationRequired?: number;
  pullIncomplete?: boolean;
}
const [syncStatus, setSyncStatus] = createSignal<SyncStatus | null>(null);
export { syncStatus as sync_status, setSyncStatus as set_sync_status };

export function forget_reason() {
  setReason(null);
}

/** The UI counts itself online when the browser has a network or the central view says it is online. */
export function online(): boolean {
  return counts_online(browserOnline(), view());
}

/** A view that opens the workspace: the photo is cached, the frame forgets the reconnect intent. */
export function open_with(v: CentralView) {
  setView(v);
  cache_photo(v);
  if (v.user) {
    setReconnect(false);
    setReason(null);
    setSyncStatus(null);
    sign_in(v.user);
    schedule_checks();
    void sync_photo();
  }
}

export function keep_view(v: CentralView) {
  setView(v);
  cache_photo(v);
}

/** Signs out with a reason shown on the central sign-in. */
export function central_sign_out(message: string | null, reconnecting = false) {
  setReason(message);
  if (reconnecting) setReconnect(true);
  setView(null);
  setSyncStatus(null);
  stop_checks();
  sign_out();
}

/** "Se reconnecter": the session is locked and the central sign-in opens in reconnect mode. */
export async function reconnect_now(): Promise<void> {
  if (bench_reading_running()) {
    show_error(BENCH_LOCK_REFUSAL);
    return;
  }
  try {
    await flush_protected_entries();
    await accounts.lock_session();
    central_sign_out(null, true);
  } catch (failure) {
    show_error(message_of(failure));
  }
}

// ---- Connection check (every 30 s, on network changes, and by hand) ---------------------------------------

const CHECK_EVERY_MS = 30_000;
let timer: ReturnType<typeof setInterval> | undefined;
let checking = false;
let lineTimer: ReturnType<typeof setTimeout> | undefined;

function schedule_checks() {
  stop_checks();
  timer = setInterval(() => void check(false), CHECK_EVERY_MS);
}

function stop_checks() {
  clearInterval(timer);
  timer = undefined;
}

/** One check at a time; `manual` shows its result line. */
export async function check(manual: boolean): Promise<void> {
  if (local_mode() || !user() || checking) return;
  checking = true;
  if (manual) {
    clearTimeout(lineTimer);
    setCheckLine({ tone: 'pending', text: 'Vérification de la connexion en cours…' });
  }
  try {
    const v = await central.check();
    setView(v);
    const held = user();
    if (v.user && held && v.user.id === held.id && changed(v.user, held)) replace_user(v.user);
    if (manual) {
      const result = connection_result(v);
      const time = new Date().toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
      setCheckLine({ tone: result === 'Connexion vérifiée' ? 'success' : 'warning', text: `${result} · ${time}` });
    }
  } catch (failure) {
    // A core that does not answer cannot say the session is over: the user stays, what was typed stays on
    // screen, and the frame tells that the service is unreachable.
    if (!is_update_pause(failure) && !is_unreachable(failure)) {
      try {
        await flush_protected_entries();
      } catch (f) {
        show_error('Saisie conservée en mémoire, sauvegarde à réessayer\u202f: ' + message_of(f));
      }
      show_error(message_of(failure));
      central_sign_out(message_of(failure));
    }
    if (manual) setCheckLine(null);
  } finally {
    checking = false;
    if (manual) {
      clearTimeout(lineTimer);
      lineTimer = setTimeout(() => setCheckLine(null), 5_000);
    }
  }
}

export function close_check_line() {
  clearTimeout(lineTimer);
  setCheckLine(null);
}

function changed(a: User, b: User): boolean {
  return (
    a.firstName !== b.firstName ||
    a.lastName !== b.lastName ||
    a.role !== b.role ||
    JSON.stringify(a.libraryRights ?? null) !== JSON.stringify(b.libraryRights ?? null)
  );
}

if (typeof window !== 'undefined') {
  window.addEventListener('online', () => {
    setBrowserOnline(true);
    void check(false);
    void sync_photo();
  });
  window.addEventListener('offline', () => {
    setBrowserOnline(false);
    void check(false);
  });
}

// ---- Account photo -----------------------------------------------------------------------------------------


function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export async function sha256_hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** At central sign-in: the account's photo from the platform, unless this workstation has its own. */
function cache_photo(v: CentralView) {
  const photo = v.principal?.photo;
  const id = v.principal?.id;
  const s = storage();
  if (!s || !id || !photo || !photo.startsWith(JPEG)) return;
  const before = s.getItem(photo_key(id));
  const sync = s.getItem(sync_key(id));
  if (before || sync === 'pending') return;
  void sha256_hex(photo).then((hash) => {
    // Nothing when the storage changed meanwhile.
    if (s.getItem(photo_key(id)) !== before || s.getItem(sync_key(id)) !== sync) return;
    try {
      s.setItem(sync_key(id), hash);
      s.setItem(photo_key(id), photo);
      photo_changed();
    } catch {
      if (sync === null) s.removeItem(sync_key(id));
      else s.setItem(sync_key(id), sync);
    }
  });
}

const [photoLine, setPhotoLine] = createSignal<string | null>(null);
export { photoLine as photo_line };
let uploads: Promise<void> = Promise.resolve();
let retry: ReturnType<typeof setTimeout> | undefined;

/** Copies the workstation's avatar to the central account when it changed (one upload after the other). */
export function sync_photo(): Promise<void> {
  uploads = uploads.then(upload_photo, upload_photo);
  return uploads;
}

async function upload_photo() {
  const u = user();
  const s = storage();
  if (local_mode() || !u || !s) return;
  const avatar = s.getItem(photo_key(u.id));
  const sync = s.getItem(sync_key(u.id));
  if (!avatar && !sync) return;
  const text = avatar && avatar.startsWith(JPEG) ? avatar : '';
  const hash = await sha256_hex(text);
  if (hash === sync) {
    setPhotoLine('Photo synchronisée avec votre compte.');
    return;
  }
  setPhotoLine('Synchronisation automatique de la photo…');
  try {
    await central.save_photo(u.id, text || null);
    s.setItem(sync_key(u.id), hash);
    setPhotoLine(text ? 'Photo synchronisée avec votre compte.' : 'Photo retirée du compte.');
  } catch {
    setPhotoLine('Photo conservée sur ce Mac. La synchronisation sera retentée automatiquement.');
    clearTimeout(retry);
    retry = setTimeout(() => void sync_photo(), 60_000);
  }
}
