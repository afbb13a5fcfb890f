// The saving of an agent's entry: 600 ms after the last change, or at once when leaving; one save at a time,
// changes made during a save saved afterwards; a failure keeps the entry and retries at the next change.
import type { Fiche, Reserve } from '../cahier_vt/model';
import { entry_to_save } from './rules';

export const QUIET_MS = 600;

export type SaveState = 'saved' | 'changed' | 'saving' | 'error';

export interface SaverHooks {
  save(fiche: Fiche, reserves: Reserve[]): Promise<void>;
  onState(state: SaveState, message: string | null): void;
  onSaved(): void;
  message(failure: unknown): string;
  setTimer(f: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export class EntrySaver {
  private fiche: Fiche;
  private reserves: Reserve[];
  private version = 0;
  private savedVersion = 0;
  private running: Promise<boolean> | null = null;
  private timer: unknown = null;
  state: SaveState = 'saved';
  message: string | null = null;

  constructor(fiche: Fiche, reserves: Reserve[], private hooks: SaverHooks) {
    this.fiche = fiche;
    this.reserves = reserves;
  }

  get dirty(): boolean {
    return this.version !== this.savedVersion;
  }

  private set(state: SaveState, message: string | null) {
    this.state = state;
    this.message = message;
    this.hooks.onState(state, message);
  }

  /** Every change marks the entry changed and (re)starts the quiet delay. */
  change(fiche: Fiche, reserves: Reserve[]) {
    this.fiche = fiche;
    this.reserves = reserves;
    this.version += 1;
    if (this.state !== 'saving') this.set('changed', this.state === 'error' ? this.message : null);
    if (this.timer !== null) this.hooks.clearTimer(this.timer);
    this.timer = this.hooks.setTimer(() => {
      this.timer = null;
      void this.flush();
    }, QUIET_MS);
  }

  /** Saves now what is pending (after any running save); true when nothing is left unsaved. */
  async flush(): Promise<boolean> {
    if (this.timer !== null) {
      this.hooks.clearTimer(this.timer);
      this.timer = null;
    }
    while (this.running) await this.running;
    if (!this.dirty) return this.state !== 'error';
    this.running = this.save_once();
    try {
      return await this.running;
    } finally {
      this.running = null;
    }
  }

  private async save_once(): Promise<boolean> {
    const version = this.version;
    const { fiche, reserves } = entry_to_save(this.fiche, this.reserves);
    this.set('saving', null);
    try {
      await this.hooks.save(fiche, reserves);
      this.savedVersion = version;
      if (this.dirty) {
        this.set('changed', null);
        return false;
      }
      this.set('saved', null);
      this.hooks.onSaved();
      return true;
    } catch (failure) {
      this.set('error', this.hooks.message(failure));
      return false;
    }
  }

  dispose() {
    if (this.timer !== null) this.hooks.clearTimer(this.timer);
    this.timer = null;
  }
}

/** The save line. */
export function save_line(state: SaveState, online: boolean): string {
  if (state === 'error') return 'Non enregistré';
  if (state === 'changed' || state === 'saving') return 'Enregistrement…';
  return online ? 'Enregistré' : 'Hors ligne — enregistré sur l’appareil';
}
