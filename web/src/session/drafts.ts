// Drafts of the sheet editors: what a user typed and has not saved yet, kept on this device after every change so
// that a reload, a crash or a restart offers it back. In local mode a draft lives in the web view's storage, under
// the signed-in account; in central mode the profile is encrypted, so nothing of it goes to that plain storage:
// the draft is a recovery draft of the core (no kind, the sheet's id and revision; or the form's own kind, whose
// copies may be deleted), and the held-back exit writes the pending ones before the application closes.
import { createSignal, type Accessor } from 'solid-js';
import { message_of } from '../bridge';
import { cloud_api } from '../api/cloud';
import { set_pending_write } from '../registries';
import { local_mode, user } from './session';
import { protected_writer, type ProtectedEntry, type ProtectedWriter } from './protected_entries';
import {
  drafts_of_entries, drafts_of_storage, is_new_key, waiting_in_entries, waiting_in_storage, type DraftEntry, type StoredDraft, type WaitingDraft,
} from './draft_rules';
export type { DraftEntry, WaitingDraft } from './draft_rules';
export { new_draft_key } from './draft_rules';

export interface DraftBox<T> {
  /** Keeps the input of one record; written shortly after the last change (at once by `flush`). */
  keep(key: string, value: T, revision: number, label: string): void;
  /** The record was saved, or its input abandoned: its draft goes (`listed`: a draft this box did not keep). */
  drop(key: string, listed?: boolean): void;
  /** Writes what is waiting. */
  flush(): Promise<void>;
  /** The editor goes: what waits is written. */
  close(): void;
  /** Why the last draft could not be kept, while it could not. */
  failure: Accessor<string | null>;
}

const KEEP_DELAY_MS = 250;
const PREFIX = 'quentrovia.draft';

/** Drafts are kept under the signed-in account: another account of this workstation is never offered them. */
const account_prefix = () => `${PREFIX}:${user()?.id ?? ''}:`;
function storage_prefix(form: string, projectId: string): string {
  return `${account_prefix()}${form}:${projectId}:`;
}

type Stored<T> = StoredDraft<T>;

/** Counts the drafts dropped in this page: the lists of waiting inputs are read again after each, so that an input
 *  saved or let go in one place is offered in none. */
const [dropped, setDropped] = createSignal(0);
export const drafts_dropped: Accessor<number> = dropped;

/** Every box alive in the page: a page hidden (reload, close) writes what waits. */
const live = new Set<{ flush(): Promise<void> }>();
if (typeof window !== 'undefined') {
  window.addEventListener('pagehide', () => {
    for (const box of live) void box.flush();
  });
}

/**
 * The drafts of one kind of record (`form`) in one project. With a `kind`, the core's copies are of that kind:
 * dropped, the copy this box wrote is deleted, not followed by an empty one.
 */
export function draft_box<T>(form: string, projectId: string, kind: string | null = null): DraftBox<T> {
  const [failure, setFailure] = createSignal<string | null>(null);
  const waiting = new Map<string, { value: T; revision: number; label: string; timer: ReturnType<typeof setTimeout> }>();
  const writers = new Map<string, ProtectedWriter>();
  // Keys this box wrote a draft for: only those (and listed ones) need an empty copy when dropped.
  const written = new Set<string>();
  const writerId = `draft-${form}-${projectId}-${Math.random().toString(36).slice(2)}`;
  const central = !local_mode();

  const writer_of = (key: string) => {
    let w = writers.get(key);
    if (!w) writers.set(key, (w = protected_writer(projectId, kind)));
    return w;
  };
  const write = async (key: string, entry: Stored<T> | null) => {
    try {
      if (central && kind && !entry) {
        // Its copy goes once the writes sent have landed; the next change opens a copy of its own.
        const w = writers.get(key);
        writers.delete(key);
        if (w) {
          await w.flush();
          await cloud_api.cloud_recovery_delete(projectId, kind, [await w.ticket]);
        }
      } else if (central) {
        // A draft of the core cannot be deleted: an empty one written after it says there is nothing left.
        const inputs = { projectId, form, key, label: entry?.label ?? '', payload: entry ? JSON.stringify(entry.value) : '' };
        await writer_of(key).write(inputs, is_new_key(key) ? null : key, entry ? entry.revision : null);
      } else if (entry) {
        localStorage.setItem(storage_prefix(form, projectId) + key, JSON.stringify(entry));
      } else {
        localStorage.removeItem(storage_prefix(form, projectId) + key);
      }
      setFailure(null);
    } catch (f) {
      setFailure(central ? message_of(f) : 'L’espace de stockage du poste est plein ou refusé.');
    }
  };
  const send = (key: string) => {
    const w = waiting.get(key);
    if (!w) return Promise.resolve();
    clearTimeout(w.timer);
    waiting.delete(key);
    if (waiting.size === 0) set_pending_write(writerId, null);
    written.add(key);
    return write(key, { value: w.value, revision: w.revision, label: w.label, savedAt: new Date().toISOString() });
  };
  const flush = async () => {
    for (const key of [...waiting.keys()]) await send(key);
  };
  const box: DraftBox<T> = {
    keep(key, value, revision, label) {
      const old = waiting.get(key);
      if (old) clearTimeout(old.timer);
      const timer = setTimeout(() => void send(key), KEEP_DELAY_MS);
      waiting.set(key, { value: structuredClone(value), revision, label, timer });
      // The held-back exit and the synchronisation write it first.
      set_pending_write(writerId, flush);
      live.add(box);
    },
    drop(key, listed = false) {
      const old = waiting.get(key);
      if (old) {
        clearTimeout(old.timer);
        waiting.delete(key);
        if (waiting.size === 0) set_pending_write(writerId, null);
      }
      if (!central || listed || written.has(key)) void write(key, null).then(() => setDropped((n) => n + 1));
      written.delete(key);
    },
    flush,
    close() {
      void flush().finally(() => live.delete(box));
    },
    failure,
  };
  return box;
}

function storage_names(): string[] {
  const names: string[] = [];
  for (let i = 0; i < localStorage.length; i++) names.push(localStorage.key(i) ?? '');
  return names;
}

/** The drafts of one kind of record in one project, newest first (the form's own kind: `list_kind_copies`). */
export async function list_drafts<T>(form: string, projectId: string): Promise<DraftEntry<T>[]> {
  if (local_mode()) return drafts_of_storage<T>(storage_names(), (name) => localStorage.getItem(name), storage_prefix(form, projectId));
  return drafts_of_entries<T>(await cloud_api.cloud_recovery_list(projectId, null), form);
}

/** Every draft of the signed-in account in these projects, of any kind of record, newest first, and the failures
 *  of the projects whose drafts could not be read (their drafts are unknown, not none). */
export async function waiting_drafts(projectIds: string[]): Promise<{ drafts: WaitingDraft[]; failures: { projectId: string; message: string }[] }> {
  if (local_mode()) {
    const wanted = new Set(projectIds);
    const drafts = waiting_in_storage(storage_names(), (name) => localStorage.getItem(name), account_prefix()).filter((d) => wanted.has(d.projectId));
    return { drafts, failures: [] };
  }
  const failures: { projectId: string; message: string }[] = [];
  const lists = await Promise.all(
    projectIds.map((projectId) =>
      cloud_api.cloud_recovery_list(projectId, null).then(
        (entries) => waiting_in_entries(entries, projectId),
        (failure) => {
          failures.push({ projectId, message: message_of(failure) });
          return [];
        },
      ),
    ),
  );
  const drafts = lists.flat().sort((a, b) => (a.savedAt < b.savedAt ? 1 : a.savedAt > b.savedAt ? -1 : 0));
  return { drafts, failures };
}
