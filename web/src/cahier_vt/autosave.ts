// The save cycle of an open book: every change goes to a working copy and marks it dirty; 800 ms after the
// last change the copy is saved with the last known revision. One save runs at a time; a save that ends
// while newer changes exist leaves the book dirty so that the next save follows. A refused save keeps the
// working copy as it is: nothing typed is ever dropped.

import { keep_unchanged } from '../ui/same_objects';

export const QUIET_DELAY_MS = 800;

export type SaveStatus = 'idle' | 'dirty' | 'saving' | 'error';

export const STATUS_TEXTS: Record<SaveStatus, string> = {
  idle: 'Enregistré',
  dirty: 'Modifications en cours…',
  saving: 'Enregistrement…',
  error: 'Non enregistré',
};

export const SAVE_FIRST_MESSAGE = 'Enregistrement du cahier impossible : corrigez l’erreur affichée puis réessayez.';

export interface Saved<B> {
  revision: number;
  book: B;
}

export interface AutosaveHooks<B> {
  save(book: B, revision: number): Promise<Saved<B>>;
  /** Called whenever the status, the message or the saved state changes. */
  changed(): void;
  /** The failure's sentence. */
  message_of(failure: unknown): string;
  /** True for the core's refusal of a stale revision. */
  is_stale(failure: unknown): boolean;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export class Autosave<B> {
  working: B;
  saved: B;
  revision: number;
  status: SaveStatus = 'idle';
  message = '';
  /** The core answered that the book changed elsewhere: the screen offers a reload. */
  stale = false;
  private generation = 0;
  private running: Promise<void> | null = null;
  private timer: unknown = null;

  constructor(book: B, revision: number, private hooks: AutosaveHooks<B>) {
    this.working = book;
    this.saved = book;
    this.revision = revision;
  }

  private set_timer(fn: () => void, ms: number) {
    return (this.hooks.setTimer ?? ((f, t) => setTimeout(f, t)))(fn, ms);
  }

  private clear_timer() {
    if (this.timer !== null) (this.hooks.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>)))(this.timer);
    this.timer = null;
  }

  get dirty(): boolean {
    return this.working !== this.saved;
  }

  /** Applies one change to the working copy and schedules the save. */
  change(next: B) {
    this.working = next;
    this.generation++;
    if (this.status !== 'saving') this.status = 'dirty';
    this.clear_timer();
    this.timer = this.set_timer(() => {
      this.timer = null;
      void this.flush();
    }, QUIET_DELAY_MS);
    this.hooks.changed();
  }

  /** Saves now what is pending (after the running save); true when nothing is left unsaved. */
  async flush(): Promise<boolean> {
    this.clear_timer();
    while (this.running) await this.running;
    if (!this.dirty) return true;
    if (this.stale) return false;
    const generation = this.generation;
    const book = this.working;
    let ok = false;
    this.status = 'saving';
    this.hooks.changed();
    this.running = (async () => {
      try {
        const saved = await this.hooks.save(book, this.revision);
        this.revision = saved.revision;
        // The core's copy is the saved state; newer changes stay in the working copy. What it holds as sent stays
        // the same objects, so that the rows shown, and the field being typed in, are not made again.
        const answered = keep_unchanged(book, saved.book);
        this.saved = generation === this.generation ? answered : book;
        if (generation === this.generation) this.working = answered;
        this.message = '';
        this.status = this.dirty ? 'dirty' : 'idle';
        ok = true;
      } catch (failure) {
        this.message = this.hooks.message_of(failure);
        this.stale = this.hooks.is_stale(failure);
        this.status = 'error';
      }
    })();
    await this.running;
    this.running = null;
    this.hooks.changed();
    if (ok && this.dirty && generation !== this.generation) return this.flush();
    return ok && !this.dirty;
  }

  /** "Annuler mes modifications": back to the last saved book. */
  discard() {
    this.clear_timer();
    this.working = this.saved;
    this.generation++;
    this.status = 'idle';
    this.message = '';
    this.hooks.changed();
  }

  /**
   * A book read again (a listing, a reload). It replaces the working copy only when no change is pending
   * and its revision is not older; `force` (the reload after a stale refusal) replaces the saved state and
   * the revision but keeps what was typed as pending changes.
   */
  received(book: B, revision: number, force = false) {
    if (force) {
      const pending = this.dirty ? this.working : null;
      this.saved = pending ? book : keep_unchanged(this.working, book);
      this.revision = revision;
      this.stale = false;
      this.message = '';
      this.working = pending ?? this.saved;
      this.status = pending ? 'dirty' : 'idle';
      this.hooks.changed();
      return;
    }
    if (this.dirty || this.running || revision < this.revision) return;
    this.working = keep_unchanged(this.working, book);
    this.saved = this.working;
    this.revision = revision;
    this.hooks.changed();
  }

  dispose() {
    this.clear_timer();
  }
}
