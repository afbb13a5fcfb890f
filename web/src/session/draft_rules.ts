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
