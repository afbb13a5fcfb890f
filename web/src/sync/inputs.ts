// What the synchronisation control needs of the workspace (may it run, is the page online) and what it hands
// back (the last status, whether the last run failed), for the application status and "Mon travail".
import { createSignal } from 'solid-js';
import { EMPTY_STATUS, type SyncStatus } from '../api/sync';
import { central_view, online, set_sync_status } from '../session/central_state';
import { user } from '../session/session';
import { runs_allowed } from './wiring';

/** The page's online state, as the connection status reads it. */
export const sync_online = () => online();

/** Automatic runs need somebody signed in whose central session does not ask for a new sign-in. */
export const sync_allowed = () => runs_allowed(!!user(), central_view());

const [status, setStatus] = createSignal<SyncStatus>(EMPTY_STATUS);
const [failed, setFailed] = createSignal(false);
const [pullIncomplete, setPullIncomplete] = createSignal(false);

/** The last status the control read, the last-run-failed flag and the incomplete reception. */
export { status as sync_status, failed as sync_failed };

/** Every new status goes to the application status too; `null` when the control went. */
export function publish_sync(s: SyncStatus | null, lastFailed: boolean, incomplete: boolean) {
  setStatus(s ?? EMPTY_STATUS);
  setFailed(lastFailed);
  setPullIncomplete(incomplete);
  set_sync_status(s ? { ...s, pullIncomplete: incomplete } : null);
}

/** The reception still has something to bring: the last run failed or stopped before the end. */
export const reception_incoming = () => failed() || pullIncomplete();
