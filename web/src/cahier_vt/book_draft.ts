// The copy of a book's unsaved input kept on this device between two saves: only what differs from the saved
// book (a cover, a reserve list, the fiches changed), so that a big book keeps a small copy, and so that taking it
// back over a book saved since elsewhere replaces only what was typed here.
import type { CahierVt, Fiche } from './model';

type ListKey = 'fiches' | 'generics';
const LISTS: ListKey[] = ['fiches', 'generics'];

export interface BookDraft {
  /** Top-level parts of the book typed over (its cover, its references, its reserves…), whole. */
  parts: Partial<Record<keyof CahierVt, unknown>>;
  /** Per list of fiches changed: the ids in their order, the fiches typed over or added, the ids removed. */
  lists: Partial<Record<ListKey, { order: string[]; changed: Fiche[]; removed: string[] }>>;
}

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/** What `working` changes of `saved`; null when nothing (the time of the change aside). */
export function book_draft(saved: CahierVt, working: CahierVt): BookDraft | null {
  const draft: BookDraft = { parts: {}, lists: {} };
  let any = false;
  for (const key of Object.keys({ ...saved, ...working }) as (keyof CahierVt)[]) {
    if (key === 'updatedAt' || (LISTS as string[]).includes(key)) continue;
    if (!same(saved[key], working[key])) {
      draft.parts[key] = working[key] ?? null;
      any = true;
    }
  }
  for (const list of LISTS) {
    const before = new Map((saved[list] ?? []).map((f) => [f.id, f]));
    const after = working[list] ?? [];
    // Fiches unchanged keep their object: only those that are not the saved ones are compared.
    const changed = after.filter((f) => !same(before.get(f.id), f));
    const order = after.map((f) => f.id);
    if (changed.length > 0 || !same(order, [...before.keys()])) {
      const left = new Set(order);
      draft.lists[list] = { order, changed, removed: [...before.keys()].filter((id) => !left.has(id)) };
      any = true;
    }
  }
  return any ? draft : null;
}

/** The book with the draft's input put back over it. */
export function apply_book_draft(book: CahierVt, draft: BookDraft): CahierVt {
  const next = { ...book, ...draft.parts } as CahierVt;
  for (const list of LISTS) {
    const d = draft.lists[list];
    if (!d) continue;
    const typed = new Map(d.changed.map((f) => [f.id, f]));
    const current = new Map((book[list] ?? []).map((f) => [f.id, f]));
    const kept = d.order.map((id) => typed.get(id) ?? current.get(id)).filter((f): f is Fiche => !!f);
    // A fiche added elsewhere since the copy was kept stays, after those of the copy; one removed here stays removed.
    const known = new Set([...d.order, ...d.removed]);
    next[list] = [...kept, ...(book[list] ?? []).filter((f) => !known.has(f.id))];
  }
  return next;
}
