// Editors holding input that is not saved yet: every way out of the screen (the frame's `go`, a project's
// folders, Back and Forward) asks first, and a reload or a close of the page is held by the browser's own
// question. What a user typed also lives on as a draft (session/drafts), so the question only guards the choice.
import { confirm } from '../ui/confirm';

export interface LeaveQuestion {
  title: string;
  message: string;
  /** The text of the button that leaves. */
  confirm: string;
  /** The text of the button that stays ("Annuler" unless told). */
  cancel?: string;
}

export interface LeaveGuard {
  /** Whether leaving now would drop input. */
  dirty(): boolean;
  /** The question asked before leaving (read when it is asked). */
  question(): LeaveQuestion;
  /** Told once the user chose to leave without saving: the editor drops its draft. */
  discard?(): void;
}

const guards = new Set<LeaveGuard>();

/** Registers an editor while it is shown; the returned function removes it. */
export function register_leave_guard(guard: LeaveGuard): () => void {
  guards.add(guard);
  return () => guards.delete(guard);
}

/** The editors that would lose input now. */
export function unsaved_guards(): LeaveGuard[] {
  return [...guards].filter((g) => g.dirty());
}

let asking: Promise<boolean> | null = null;

/**
 * True when the screen may be left: nothing is unsaved, or the user chose to leave. The editors left are
 * told to drop their drafts and stop guarding (they are about to go), so that the navigation that follows
 * does not ask again.
 */
export function may_leave(): Promise<boolean> {
  if (asking) return asking;
  const dirty = unsaved_guards();
  if (dirty.length === 0) return Promise.resolve(true);
  const q = dirty[0].question();
  asking = confirm(q.title, q.message, q.confirm, true, q.cancel).then((ok) => {
    asking = null;
    if (ok) {
      for (const g of dirty) {
        guards.delete(g);
        g.discard?.();
      }
    }
    return ok;
  });
  return asking;
}

// A reload or a close of the page: the browser asks its own question (its text is the browser's). The draft
// stays, so that the page offers it back once reloaded.
if (typeof window !== 'undefined') {
  window.addEventListener('beforeunload', (e) => {
    if (unsaved_guards().length === 0) return;
    e.preventDefault();
    // Older engines (WebKitGTK among them) ask only when a return value is set.
    e.returnValue = '';
  });
}
