// What the synchronisation control needs of the workspace (may it run, is the page online) and what it hands
// back (the last status, whether the last run failed), for the application status and "Mon travail".
import { createSignal } from 'solid-js';
import { EMPTY_STATUS, type SyncStatus } from '../api/sync';
import { user } from '../session';

const [browserOnline, setBrowserOnline] = createSignal(typeof navigator === 'undefined' ? true : navigator.onLine !== false);
if (typeof window !== 'undefined') {
  window.addEventListener('online', () => setBrowserOnline(true));
  window.addEventListener('offline', () => setBrowserOnline(false));
}

/** The page counts itself online when the browser has a network. */
export const sync_online = () => browserOnline();

/** Automatic runs need somebody signed in. */
export const sync_allowed = () => !!user();

const [status, setStatus] = createSignal<SyncStatus>(EMPTY_STATUS);
const [failed, setFailed] = createSignal(false);
const [pullIncomplete, setPullIncomplete] = createSignal(false);

/** The last status the control read, the last-run-failed flag and the incomplete reception. */
export { status as sync_status, failed as sync_failed };

export function publish_sync(s: SyncStatus, lastFailed: boolean, incomplete: boolean) {
  setStatus(s);
  setFailed(lastFailed);
  setPullIncomplete(incomplete);
}

/** The reception still has something to bring: the last run failed or stopped before the end. */
export const reception_incoming = () => failed() || pullIncomplete();
