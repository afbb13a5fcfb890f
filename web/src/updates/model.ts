// The update panel's rules, apart from any screen: the journal as the core answers it, the texts and tones of its
// phases, the release-notes list, the download percentage, and the scheduler of the automatic checks (the core
// never checks by itself: every automatic check starts here while the panel is mounted).
import type { Journal, UpdatePhase } from '../api/types/updates';
export type { Preferences, Journal, ReleaseNotes } from '../api/types/updates';

export const OPERATION_PHASES: UpdatePhase[] = ['checking', 'downloading', 'verifying', 'backing_up', 'installing', 'restarting'];
// Phases in which an automatic check would disturb what is under way (or drop a verified package).
const NO_AUTOMATIC_CHECK: UpdatePhase[] = ['downloading', 'verifying', 'backing_up', 'installing', 'restarting', 'ready'];

export const PHASE_TEXTS: Record<UpdatePhase, [string, string]> = {
  idle: ['Prêt à vérifier', 'Recherchez les dernières améliorations de Quentrovia Studio.'],
  up_to_date: ['Votre application est à jour', 'Vous utilisez la dernière version disponible.'],
  checking: ['Recherche d’une nouvelle version…', 'Connexion au service de mise à jour sécurisé.'],
  available: [
    'Nouvelle version disponible',
    'Cliquez sur Installer la mise à jour : téléchargement sécurisé, sauvegarde de votre travail, puis redémarrage de l’application.',
  ],
  downloading: ['Téléchargement en cours…', 'Les fichiers sont téléchargés en arrière-plan.'],
  verifying: ['Vérification de la signature…', 'L’intégrité et la signature des fichiers sont contrôlées.'],
  ready: ['Prête à installer', 'Le téléchargement est terminé. L’installation peut commencer.'],
  backing_up: ['Sauvegarde de vos données…', 'Une sauvegarde locale est créée avant toute modification.'],
  installing: ['Installation en cours…', 'Quentrovia Studio applique la nouvelle version. Ne fermez pas l’application.'],
  restarting: ['Redémarrage de l’application…', 'Installation terminée. L’application va se rouvrir automatiquement.'],
  startup_validated: ['Mise à jour installée', 'La nouvelle version a démarré correctement.'],
  recoverable_error: ['Mise à jour à réessayer', 'Vos données restent intactes. Vous pouvez réessayer.'],
};

/** Title and description of a phase; an unknown phase is shown as its own text. */
export function phase_texts(phase: UpdatePhase | null): [string, string] {
  if (phase === null) return ['Chargement…', 'Lecture de l’état du service…'];
  return PHASE_TEXTS[phase] ?? [phase, 'Gestion des mises à jour de Quentrovia Studio.'];
}

export function phase_of(status: Journal | null): UpdatePhase {
  return status?.phase ?? 'idle';
}

export function operation_under_way(status: Journal | null): boolean {
  return OPERATION_PHASES.includes(phase_of(status));
}

export function update_available(status: Journal | null): boolean {
  return !!status && !!status.targetVersion && status.targetVersion !== status.runningVersion;
}

export type Tone = 'danger' | 'accent' | 'success' | 'neutral';

export function tone_of(status: Journal | null): Tone {
  const phase = phase_of(status);
  if (phase === 'recoverable_error') return 'danger';
  if (update_available(status)) return 'accent';
  if (phase === 'up_to_date' || phase === 'startup_validated') return 'success';
  return 'neutral';
}

export function download_percent(status: Journal | null): number {
  if (!status || !status.total) return 0;
  return Math.min(100, Math.round((status.downloaded * 100) / status.total));
}

/** The backup percentage of a progress event; null when its total is 0 (nothing to say yet). */
export function backup_percent(payload: { done: number; total: number }, current: number | null): number | null {
  if (!(payload.total > 0)) return current;
  return Math.min(100, Math.floor((payload.done * 100) / payload.total));
}

const HEADING = /^\s*(?:#{1,3}\s+|Nouveautés\s*[·—-]\s*)\d+\.\d+/;

/** The release notes as list items: the lines of the first section when the text has headings, else all lines. */
export function notes_items(text: string): string[] {
  const lines = text.trim().split(/\r?\n/);
  const first = lines.findIndex((l) => HEADING.test(l));
  let kept = lines;
  if (first >= 0) {
    const rest = lines.slice(first + 1);
    const next = rest.findIndex((l) => HEADING.test(l));
    kept = next >= 0 ? rest.slice(0, next) : rest;
  }
  return kept.map((l) => l.trim().replace(/^[-•*]\s+/, '').trim()).filter((l) => l !== '');
}

/** "1 / 3" and friends for the installation steps. */
export function step_counter(phase: UpdatePhase, backup: number | null): string {
  if (phase === 'backing_up') return `${backup !== null ? `${backup} % · ` : ''}1 / 3`;
  if (phase === 'installing') return '2 / 3';
  if (phase === 'restarting') return '3 / 3';
  return '';
}

/** What closing the dialog does: with release notes held, they are acknowledged first, and a failed
 * acknowledgement keeps the dialog open with its error, however many times closing is tried (the notes would
 * otherwise come back at every sign-in). */
export interface CloseOutcome {
  close: boolean;
  error: string | null;
}
export async function close_dialog(
  notesHeld: boolean,
  acknowledge: () => Promise<void>,
  message_of: (failure: unknown) => string,
): Promise<CloseOutcome> {
  if (!notesHeld) return { close: true, error: null };
  try {
    await acknowledge();
    return { close: true, error: null };
  } catch (failure) {
    return { close: false, error: message_of(failure) };
  }
}

export const INTERVAL_CHOICES: [number, string][] = [
  [60, '1 heure'],
  [1440, '1 jour'],
  [10080, '1 semaine'],
];

export const TICK_MS = 2_000;
export const MAX_JITTER_MS = 30_000;

/** The wait after `failures` failed ticks in a row: min(1 h, 60 s × 2^min(n, 6)). */
export function backoff_ms(failures: number): number {
  // 2^6 minutes is past the hour already: a higher bound on the exponent changes nothing.
  return Math.min(3_600_000, 60_000 * 2 ** Math.min(failures, 6));
}

export interface SchedulerHooks {
  now(): number;
  random(): number;
  setTimer(fn: () => void, ms: number): number;
  clearTimer(id: number): void;
  status(): Promise<Journal>;
  check(): Promise<Journal>;
  /** A user action of the panel is under way: no automatic check starts meanwhile. */
  busy(): boolean;
  /** Each answer of the core replaces the panel's status. */
  answered(status: Journal): void;
}

/** The automatic checks: a status read every 2 s, a check when one is due and nothing forbids it. */
export class UpdateScheduler {
  // Any instant before the first tick: the clock is the epoch's milliseconds.
  private nextCheck = 0;
  private failures = 0;
  private running = false;
  private timer: number | null = null;
  private stopped = false;

  constructor(private readonly hooks: SchedulerHooks) {}

  /** Starts at once; the first tick may check straight away. */
  start(): void {
    this.stopped = false;
    void this.tick();
  }

  /** Focus or network back: the pending tick runs at once. */
  wake(): void {
    if (this.stopped) return;
    if (this.timer !== null) this.hooks.clearTimer(this.timer);
    this.timer = null;
    void this.tick();
  }

  stop(): void {
    this.stopped = true;
    // A pending tick that still fired would find the scheduler stopped and do nothing.
    if (this.timer !== null) this.hooks.clearTimer(this.timer);
    this.timer = null;
  }

  get next_check(): number {
    return this.nextCheck;
  }

  async tick(): Promise<void> {
    if (this.running || this.stopped) return;
    this.running = true;
    try {
      const status = await this.hooks.status();
      if (this.stopped) return;
      this.hooks.answered(status);
      const phase = status.phase;
      if (
        status.preferences.automaticCheck &&
        this.hooks.now() >= this.nextCheck &&
        !this.hooks.busy() &&
        !NO_AUTOMATIC_CHECK.includes(phase)
      ) {
        this.nextCheck =
          this.hooks.now() + status.preferences.intervalMinutes * 60_000 + Math.floor(this.hooks.random() * MAX_JITTER_MS);
        const checked = await this.hooks.check();
        if (this.stopped) return;
        this.hooks.answered(checked);
        this.failures = 0;
      }
    } catch {
      // Silent: the next check only waits longer.
      this.failures += 1;
      this.nextCheck = this.hooks.now() + backoff_ms(this.failures);
    } finally {
      this.running = false;
      if (!this.stopped) {
        if (this.timer !== null) this.hooks.clearTimer(this.timer);
        this.timer = this.hooks.setTimer(() => {
          this.timer = null;
          void this.tick();
        }, TICK_MS);
      }
    }
  }
}
