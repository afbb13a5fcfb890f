// The update panel: the "Mises à jour" button of the top bar (and of the central sign-in screen), the dialog
// "Centre de mise à jour", the automatic checks while it is mounted, and the release notes of a new version shown
// once per profile.
import { For, Show, createEffect, createSignal, on, onCleanup, onMount, type JSX } from 'solid-js';
import * as Dialog from '@kobalte/core/dialog';
import { default as AlertTriangle } from 'lucide-solid/icons/triangle-alert';
import { default as ArrowDownToLine } from 'lucide-solid/icons/arrow-down-to-line';
import { default as Check } from 'lucide-solid/icons/check';
import { default as RefreshCw } from 'lucide-solid/icons/refresh-cw';
import { default as Shield } from 'lucide-solid/icons/shield';
import { TrainFront } from '../ui/icons';
import { default as X } from 'lucide-solid/icons/x';
import { listen, message_of } from '../bridge';
import { updates_api } from '../api/updates';
import { CORE_EVENTS } from '../events';
import {
  INTERVAL_CHOICES, UpdateScheduler, backup_percent, close_dialog, download_percent, notes_items, operation_under_way, phase_of,
  phase_texts, step_counter, tone_of, update_available, type Journal, type Preferences,
  type ReleaseNotes,
} from './model';
import './panel.css';
import { Action, DialogActions } from '../ui/dialog_actions';

const STEPS: [string, string][] = [
  ['backing_up', 'Sauvegarde'],
  ['installing', 'Installation'],
  ['restarting', 'Redémarrage automatique'],
];

function PhaseIcon(props: { status: Journal | null }): JSX.Element {
  const phase = () => phase_of(props.status);
  return (
    <Show
      when={!operation_under_way(props.status)}
      fallback={<RefreshCw size={18} class="update-spin" aria-hidden="true" />}
    >
      <Show when={phase() !== 'available' && phase() !== 'ready'} fallback={<ArrowDownToLine size={18} aria-hidden="true" />}>
        <Show when={phase() !== 'recoverable_error'} fallback={<AlertTriangle size={18} class="update-icon-warning" aria-hidden="true" />}>
          <Check size={18} aria-hidden="true" />
        </Show>
      </Show>
    </Show>
  );
}

export interface UpdatePanelProps {
  /** True in the top bar when the mode is "cloud" and a user is signed in. */
  profileReady?: boolean;
  /** Run just before the installation; a failure stops it with its message. */
  beforeInstall?: () => Promise<void>;
}

export function UpdatePanel(props: UpdatePanelProps): JSX.Element {
  const s = create_update_panel(props);
  const { available, setOpen, status, open, close } = s;
  return (
    <>
      <button
        type="button"
        class="update-trigger"
        classList={{ 'update-available': available() }}
        aria-label={available() ? 'Mises à jour : 1 nouvelle version disponible' : 'Mises à jour'}
        onClick={() => setOpen(true)}
      >
        <PhaseIcon status={status()} />
        <span class="update-trigger-label">Mises à jour</span>
        <Show when={available()}>
          <span class="update-badge" aria-hidden="true">1</span>
        </Show>
      </button>
      <Show when={open()}>
        <Dialog.Root
          open
          modal
          onOpenChange={(next) => {
            if (!next) void close();
          }}
        >
          <Dialog.Portal>
            <Dialog.Overlay class="dialog-overlay" />
            <div class="dialog-positioner">
              <Dialog.Content
                class="dialog update-dialog"
                onOpenAutoFocus={(e) => {
                  // No button should look pressed when the dialog opens.
                  e.preventDefault();
                  (document.activeElement as HTMLElement | null)?.blur?.();
                }}
                onEscapeKeyDown={(e) => {
                  e.preventDefault();
                  void close();
                }}
                onPointerDownOutside={(e) => e.preventDefault()}
              >
                <UpdateStatus s={s} />

                <UpdateChoices s={s} />
              </Dialog.Content>
            </div>
          </Dialog.Portal>
        </Dialog.Root>
      </Show>
    </>
  );
}

export function create_update_panel(props: UpdatePanelProps) {
  const [status, setStatus] = createSignal<Journal | null>(null);
  const [releaseNotes, setReleaseNotes] = createSignal<ReleaseNotes | null>(null);
  const [open, setOpen] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal('');
  const [backup, setBackup] = createSignal<number | null>(null);
  let busyNow = false;
  let mounted = true;

  const answered = (journal: Journal) => {
    if (mounted) setStatus(journal);
  };
  const scheduler = new UpdateScheduler({
    now: () => Date.now(),
    random: () => Math.random(),
    setTimer: (fn, ms) => window.setTimeout(fn, ms),
    clearTimer: (id) => window.clearTimeout(id),
    status: () => updates_api.updates_status(),
    check: () => updates_api.updates_check(),
    busy: () => busyNow,
    answered,
  });

  const wake = () => scheduler.wake();
  onMount(() => {
    scheduler.start();
    window.addEventListener('focus', wake);
    window.addEventListener('online', wake);
  });
  const stops: Promise<() => void>[] = [
    listen<Journal>(CORE_EVENTS.updatesStatus, (journal) => {
      if (!mounted) return;
      setStatus(journal);
      if (journal.phase !== 'backing_up') setBackup(null);
    }),
    listen<{ done: number; total: number }>(CORE_EVENTS.updatesBackupProgress, (payload) => {
      if (mounted) setBackup((current) => backup_percent(payload, current));
    }),
  ];
  onCleanup(() => {
    mounted = false;
    scheduler.stop();
    window.removeEventListener('focus', wake);
    window.removeEventListener('online', wake);
    for (const stop of stops) void stop.then((f) => f());
  });

  // The release notes of a new version, once per profile.
  createEffect(
    on(
      () => !!props.profileReady,
      async (ready) => {
        if (!ready) return;
        try {
          const answer = await updates_api.updates_profile_ready(false);
          if (mounted && answer.show) {
            setReleaseNotes(answer);
            setOpen(true);
          }
        } catch {
          // Nothing to show.
        }
      },
    ),
  );

  const refresh = async () => {
    try {
      answered(await updates_api.updates_status());
    } catch {
      // The alert already says what failed.
    }
  };

  const act = async (work: () => Promise<void>) => {
    if (busyNow) return;
    busyNow = true;
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (failure) {
      setError(message_of(failure));
      await refresh();
    } finally {
      busyNow = false;
      setBusy(false);
    }
  };

  const check = () => act(async () => answered(await updates_api.updates_check()));
  const defer = () => act(async () => answered(await updates_api.updates_defer()));
  const install = () =>
    act(async () => {
      if (phase_of(status()) !== 'ready') {
        const downloaded = await updates_api.updates_download();
        answered(downloaded);
        if (downloaded.phase !== 'ready') throw { message: 'Le téléchargement n’est pas terminé. Réessayez l’installation.' };
      }
      if (props.beforeInstall) await props.beforeInstall();
      setBackup(null);
      setStatus((s) => (s ? { ...s, phase: 'backing_up', message: null } : s));
      await updates_api.updates_install(true);
    });

  const savePreferences = async (change: Partial<Preferences>) => {
    const current = status();
    if (!current || busyNow) return;
    try {
      answered(await updates_api.updates_preferences({ ...current.preferences, ...change }));
    } catch (failure) {
      setError(message_of(failure));
    }
  };

  const close = async () => {
    if (busyNow) return;
    busyNow = true;
    setBusy(true);
    try {
      const outcome = await close_dialog(
        releaseNotes() !== null,
        async () => void (await updates_api.updates_profile_ready(true)),
        message_of,
      );
      if (outcome.error !== null) setError(outcome.error);
      if (outcome.close) {
        setReleaseNotes(null);
        setOpen(false);
      }
    } finally {
      busyNow = false;
      setBusy(false);
    }
  };

  const available = () => update_available(status());
  const phase = () => phase_of(status());
  const underWay = () => operation_under_way(status());
  const texts = () => phase_texts(status() ? phase() : null);
  const title = () => {
    const notes = releaseNotes();
    return notes && !available() ? `Nouveautés ${notes.version}` : 'Centre de mise à jour';
  };
  const kicker = () => (underWay() ? 'OPÉRATION EN COURS' : available() ? 'MISE À JOUR DISPONIBLE' : 'ÉTAT DU LOGICIEL');
  const badge = () => (underWay() ? 'EN COURS' : phase() === 'up_to_date' ? 'À JOUR' : available() ? 'DISPONIBLE' : 'ACTIF');
  const notesText = () => {
    const s = status();
    if (available()) return s?.notes ?? '';
    const held = releaseNotes()?.notes ?? '';
    return held !== '' ? held : s?.notes ?? '';
  };
  const notesVersion = () => status()?.targetVersion ?? releaseNotes()?.version ?? status()?.runningVersion ?? '';
  const alert = () => error() || status()?.message || '';
  const stepState = (step: string) => {
    const order = STEPS.map(([p]) => p);
    const at = order.indexOf(phase());
    const mine = order.indexOf(step);
    return mine < at ? 'done' : mine === at ? 'active' : 'todo';
  };
  return {
    available, setOpen, status, open, close, title, busy, kicker, texts, badge, phase, backup, stepState, notesText,
    notesVersion, alert, savePreferences, defer, underWay, check, install, error,
  };
}

export type UpdatePanelState = ReturnType<typeof create_update_panel>;

function UpdateStatus({ s }: { s: UpdatePanelState }) {
  const {
    title, busy, close, status, kicker, texts, badge, phase, backup, stepState, notesText, notesVersion, alert,
  } = s;
  return (
    <>
      <div class="dialog-head update-head">
        <span class="brand-mark update-mark" aria-hidden="true">
          <TrainFront size={18} />
        </span>
        <div class="update-head-text">
          <div class="update-brand">QUENTROVIA STUDIO</div>
          <Dialog.Title class="dialog-title">{title()}</Dialog.Title>
        </div>
        <button type="button" class="icon-button" aria-label="Fermer" disabled={busy()} onClick={() => void close()}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>

      <section class={`update-state tone-${tone_of(status())}`} aria-live="polite">
        <PhaseIcon status={status()} />
        <div class="update-state-text">
          <div class="update-kicker">{kicker()}</div>
          <div class="update-phase-title">
            {texts()[0]} <span class="update-state-badge">{badge()}</span>
          </div>
          <p class="update-phase-description">{texts()[1]}</p>
          <p class="update-versions">
            Version installée <strong>{status()?.runningVersion ?? '…'}</strong>
            <Show when={status()?.targetVersion}>
              {' '}→ Nouvelle version <strong>{status()!.targetVersion}</strong>
            </Show>
          </p>
        </div>
      </section>

      <Show when={['backing_up', 'installing', 'restarting'].includes(phase())}>
        <div class="update-live" role="status">
          {texts()[0]} <span class="update-step-counter">{step_counter(phase(), backup())}</span>
        </div>
        <ol class="update-steps">
          <For each={STEPS}>
            {([step, label]) => (
              <li class={`update-step step-${stepState(step)}`}>
                {label}
                <Show when={step === 'backing_up' && stepState(step) === 'active' && backup() !== null}>
                  <span class="update-step-fill" style={{ width: `${backup()}%` }} aria-hidden="true" />
                </Show>
              </li>
            )}
          </For>
        </ol>
      </Show>

      <Show when={phase() === 'downloading'}>
        <div class="update-download">
          Téléchargement {status()?.total ? `${download_percent(status())} %` : '…'}
          <progress max={status()?.total ?? undefined} value={status()?.downloaded ?? 0} aria-label="Téléchargement" />
        </div>
      </Show>

      <Show when={notesText() !== ''}>
        <section class="update-notes">
          <div class="update-kicker">NOTES DE VERSION</div>
          <div class="update-notes-version">{notesVersion()}</div>
          <ul>
            <For each={notes_items(notesText())}>{(item) => <li>{item}</li>}</For>
          </ul>
        </section>
      </Show>

      <Show when={alert() !== ''}>
        <div class="update-alert" role="alert">
          <span class="update-alert-mark" aria-hidden="true">!</span>
          <div>
            <strong>Une attention est requise</strong>
            <p>{alert()}</p>
          </div>
        </div>
      </Show>
    </>
  );
}

function UpdateChoices({ s }: { s: UpdatePanelState }) {
  const { status, busy, savePreferences, available, defer, underWay, check, install, texts, close } = s;
  return (
    <>
      <section class="update-reassurance">
        <strong>Mise à jour sécurisée</strong>
        <p>Votre travail est enregistré et une sauvegarde locale est créée avant l’installation.</p>
      </section>

      <Show when={status()}>
        <fieldset class="update-preferences" disabled={busy()}>
          <legend>
            <span class="update-kicker">PRÉFÉRENCES</span> Gestion automatique
          </legend>
          <label class="update-switch">
            <input
              type="checkbox"
              checked={status()!.preferences.automaticCheck}
              onChange={(e) => void savePreferences({ automaticCheck: e.currentTarget.checked })}
            />
            <span>
              Vérifier automatiquement
              <small>Rechercher les nouvelles versions en arrière-plan.</small>
            </span>
          </label>
          <label class="update-frequency">
            <span>
              Fréquence de vérification
              <small>Choisissez la fréquence de recherche.</small>
            </span>
            <select
              value={String(status()!.preferences.intervalMinutes)}
              onChange={(e) => void savePreferences({ intervalMinutes: Number(e.currentTarget.value) })}
            >
              <For each={INTERVAL_CHOICES}>{([value, label]) => <option value={String(value)}>{label}</option>}</For>
            </select>
          </label>
        </fieldset>
      </Show>

      <DialogActions
        class="update-actions"
        onCancel={() => void close()}
        cancel={<><X size={14} aria-hidden="true" /> Fermer</>}
        busy={busy()}
        outLast
        actions={
          <>
            <span class="update-channel">
              <Shield size={14} aria-hidden="true" /> Canal sécurisé
            </span>
            <Show when={available()}>
              <Action tone="secondary" disabled={busy()} onClick={() => void defer()}>
                Reporter 24 h
              </Action>
            </Show>
            <Action tone="secondary" disabled={busy() || underWay()} onClick={() => void check()}>
              <RefreshCw size={14} aria-hidden="true" /> Vérifier
            </Action>
            <Show when={available()}>
              <Action disabled={busy() || underWay()} onClick={() => void install()}>
                {underWay() ? texts()[0] : 'Installer la mise à jour'}
              </Action>
            </Show>
          </>
        }
      />
    </>
  );
}

