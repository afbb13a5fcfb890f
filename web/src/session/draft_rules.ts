// How kept drafts are read back: from the web view's storage (local mode) and from the core's recovery drafts
// (central mode), where a draft cannot be deleted and an empty copy written after it says it is gone.

/** A draft as offered back. */
export interface DraftEntry<T> {
  /** The saved record's id, or "new-…" for a record not saved yet. */
  key: string;
  value: T;
  /** The revision the input was typed on (0 for a new record). */
  revision: number;
  /** What the user recognises it by ("Zone Z12 · SEI 13"). */
  label: string;
  /** When it was kept (ISO date-time). */
  savedAt: string;
}

/** A draft as the web view's storage holds it. */
export interface StoredDraft<T> {
  value: T;
  revision: number;
  label: string;
  savedAt: string;
}

/** A recovery draft of the core, as listed (newest first). */
export interface RecoveryEntry {
  revision: number | null;
  inputs: Record<string, string>;
  recordedAt: string;
}

/** The drafts stored under `prefix`, newest first; an unreadable one is not offered. */
export function drafts_of_storage<T>(names: string[], read: (name: string) => string | null, prefix: string): DraftEntry<T>[] {
  const out: DraftEntry<T>[] = [];
  for (const name of names) {
    if (!name.startsWith(prefix) || name.length === prefix.length) continue;
    try {
      const s = JSON.parse(read(name) ?? '') as StoredDraft<T>;
      if (s && typeof s === 'object' && 'value' in s) {
        out.push({ key: name.slice(prefix.length), value: s.value, revision: Number(s.revision) || 0, label: String(s.label ?? ''), savedAt: String(s.savedAt ?? '') });
      }
    } catch {
      // An unreadable draft is not offered.
    }
  }
  // Only a negative answer moves a draft ahead (the engine's sort is stable): what a tie or an older draft
  // answers, 0 or any positive number, gives the same order.
  return out.sort((a, b) => (a.savedAt < b.savedAt ? 1 : a.savedAt > b.savedAt ? -1 : 0));
}

/** The drafts of one form among a project's recovery drafts (listed newest first): the newest copy of each record
 *  is its draft, and an empty one says the record was saved or its input abandoned. */
export function drafts_of_entries<T>(entries: RecoveryEntry[], form: string): DraftEntry<T>[] {
  const seen = new Set<string>();
  const out: DraftEntry<T>[] = [];
  for (const e of entries) {
    const key = e.inputs.key;
    if (e.inputs.form !== form || !key || seen.has(key)) continue;
    seen.add(key);
    if (!e.inputs.payload) continue;
    try {
      out.push({ key, value: JSON.parse(e.inputs.payload) as T, revision: e.revision ?? 0, label: e.inputs.label ?? '', savedAt: e.recordedAt });
    } catch {
      // An unreadable draft is not offered.
    }
  }
  return out;
}

/** A draft waiting in one of the account's projects, as the dashboard tells it. */
export interface WaitingDraft {
  projectId: string;
  form: string;
  label: string;
  savedAt: string;
}

/** The drafts kept in the web view's storage under an account's prefix ("<prefix><form>:<project>:<record>"), newest
 *  first, each with its form and project. */
export function waiting_in_storage(names: string[], read: (name: string) => string | null, prefix: string): WaitingDraft[] {
  const places = new Set<string>();
  for (const name of names) {
    if (!name.startsWith(prefix)) continue;
    const [form, projectId, record] = name.slice(prefix.length).split(':');
    // A place taken from a name without its three parts would find no draft under it (each needs a record).
    if (form && projectId && record) places.add(`${form}:${projectId}`);
  }
  const out = [...places].flatMap((place) => {
    const [form, projectId] = place.split(':');
    return drafts_of_storage<unknown>(names, read, `${prefix}${place}:`).map((d) => ({ projectId, form, label: d.label, savedAt: d.savedAt }));
  });
  // As in drafts_of_storage, only the negative answer orders.
  return out.sort((a, b) => (a.savedAt < b.savedAt ? 1 : a.savedAt > b.savedAt ? -1 : 0));
}

/** The drafts among one project's recovery drafts (listed newest first), every form: the newest copy of each record. */
export function waiting_in_entries(entries: RecoveryEntry[], projectId: string): WaitingDraft[] {
  const forms = [...new Set(entries.map((e) => e.inputs.form).filter((f): f is string => !!f))];
  return forms.flatMap((form) => drafts_of_entries<unknown>(entries, form).map((d) => ({ projectId, form, label: d.label, savedAt: d.savedAt })));
}

/** A fresh key for a record not saved yet: each new record's draft is its own. */
export function new_draft_key(): string {
  return `new-${crypto.randomUUID()}`;
}

/** Whether a draft's key is a new record's (not the id of a saved one): "new-…", or the one key "new" that earlier
 *  builds kept every new record of a form under. */
export const is_new_key = (key: string) => key === 'new' || key.startsWith('new-');

/** Where a typed input's draft is written and dropped (a draft box). */
export interface DraftSink<T> {
  keep(key: string, value: T, revision: number, label: string): void;
  drop(key: string, listed?: boolean): void;
}

/**
 * The keeping of one record's typed input, change after change: kept under the record's key while it holds work,
 * dropped once typed back to nothing; once saved, its draft goes under every key it had, the new record's key and
 * the id the save gave it. `resumed`: the key of the draft the input was taken back from, which is this input's
 * own (listed, so that it goes too when dropped).
 */
export function input_keeper<T>(sink: DraftSink<T>, resumed: string | null = null) {
  let kept: string | null = resumed;
  let listed = resumed !== null;
  return {
    changed(key: string, value: T, dirty: boolean, revision: number, label: string) {
      if (dirty) {
        // A key moved (a new record given its id) leaves nothing under the old one.
        if (kept !== null && kept !== key) sink.drop(kept, listed);
        sink.keep(key, value, revision, label);
        kept = key;
      } else if (kept !== null) {
        sink.drop(kept, listed);
        kept = null;
        listed = false;
      }
    },
    /** A draft of this record offered in its dialog and taken back: this input's own from now on. */
    taken(key: string) {
      kept = key;
      listed = true;
    },
    /** Saved (or given up after its question), under the record's key `key` as it is now. */
    saved(key: string) {
      sink.drop(kept ?? key, true);
      if (kept !== null && kept !== key) sink.drop(key, true);
      kept = null;
      listed = false;
    },
  };
}

/**
 * The draft a part of an editor puts back where it was typed (`kept_input`): the one under `key`, and only while
 * nothing is typed there, so that what is typed is never replaced by what was kept.
 */
export function restorable<T>(found: DraftEntry<T>[], key: string, current: T, empty: T): DraftEntry<T> | null {
  if (JSON.stringify(current) !== JSON.stringify(empty)) return null;
  return found.find((d) => d.key === key) ?? null;
}

/**
 * What a dialog opened on a record (`key`) does with the drafts it found: the record's own draft is offered, unless
 * it holds no more than the record as the dialog shows it (`differs` says it does not), when it is no work and goes.
 * A draft of another record is neither offered nor dropped.
 */
export function offer_of<T>(found: DraftEntry<T>[], key: string, differs?: (v: T) => boolean): { offer: DraftEntry<T> | null; drop: DraftEntry<T> | null } {
  const mine = found.find((d) => d.key === key) ?? null;
  if (mine && differs && !differs(mine.value)) return { offer: null, drop: mine };
  return { offer: mine, drop: null };
}
