// Library rights of the signed-in user: one rule for the whole UI, published process-wide so that
// screens outside the frame can read the `references` right without props.
import { createSignal } from 'solid-js';
import type { LibraryRights, User } from '../api/accounts';

const NONE: LibraryRights = { procedures: false, ns1: false, references: false, knowledge: false };

export function library_rights(user: User | null | undefined): LibraryRights {
  if (!user) return NONE;
  if (user.libraryRights) return { ...user.libraryRights };
  if (user.role === 'admin') return { procedures: true, ns1: true, references: true, knowledge: true };
  return { procedures: true, ns1: true, references: false, knowledge: false };
}

const [current, setCurrent] = createSignal<LibraryRights>(NONE, {
  equals: (a, b) =>
    a.procedures === b.procedures && a.ns1 === b.ns1 && a.references === b.references && a.knowledge === b.knowledge,
});

/** The current rights (reactive). */
export const current_rights = current;

type Subscriber = (rights: LibraryRights) => void;
const subscribers = new Set<Subscriber>();

/** Called by the frame whenever the signed-in user changes. */
export function publish_rights(user: User | null | undefined) {
  const next = library_rights(user);
  const before = current();
  setCurrent(next);
  if (current() !== before) for (const s of [...subscribers]) s(next);
}

/** Subscribes to rights changes; returns the unsubscribe operation. */
export function subscribe_rights(s: Subscriber): () => void {
  subscribers.add(s);
  return () => subscribers.delete(s);
}
