// Protected entries: in central mode, the core keeps a copy of an open form on this device (a recovery draft),
// written in order after every change, so that the input survives a crash or a close of the application.
// A close is held back by the core until the page has written its pending copies and confirmed the exit.
import { Show, createEffect, createSignal, on, onCleanup, onMount, type Accessor, type JSX } from 'solid-js';
import { is_unreachable, listen, message_of } from '../bridge';
import { cloud_api, type RecoveryDraft } from '../api/cloud';
import { flush_protected_entries, set_pending_write } from '../registries';
import { local_mode } from './session';
import { show_error } from '../ui/toast';
import { confirm } from '../ui/confirm';

/** A protected entry as the core lists it. */
export type ProtectedEntry = RecoveryDraft;

export interface ProtectedWriter {
  /** Writes the next copy; the returned promise settles with this write. */
  write(inputs: Record<string, string>, sheetId?: string | null, revision?: number | null): Promise<void>;
  /** The writer's ticket, which is also the id of the copy it writes. */
  ticket: Promise<string>;
  /** Waits for the writes sent so far (the newest failed one sent once more). */
  flush(): Promise<void>;
}

let writers = 0;

/** A writer for one form of a project: its copies are sent one after the other, in sequence order. */
export function protected_writer(projectId: string, kind: string | null): ProtectedWriter {
  const id = `writer-${++writers}-${Math.random().toString(36).slice(2)}`;
  // Opened at once; a failure here surfaces in the writes.
  const ticket = cloud_api.cloud_recovery_begin(projectId, kind);
  ticket.catch(() => undefined);
  let sequence = 0;
  let chain: Promise<void> = Promise.resolve();
  let last: (() => Promise<void>) | null = null;

  const settle_newest = (seq: number) => {
    if (seq === sequence) set_pending_write(id, null);
  };
  const flush = async () => {
    try {
      await chain;
    } catch {
      // The newest copy failed: it is sent once more.
      if (last) {
        const seq = sequence;
        await last();
        settle_newest(seq);
      }
    }
  };
  return {
    ticket,
    flush,
    write(inputs, sheetId = null, revision = null) {
      const seq = ++sequence;
      const copy = { ...inputs };
      const send = async () => {
        const t = await ticket;
        await cloud_api.cloud_recovery_write(t, seq, sheetId, revision, copy);
      };
      // After the previous write of this writer, whether it succeeded or not.
      const run = chain.catch(() => undefined).then(send);
      chain = run;
      last = send;
      set_pending_write(id, flush);
      run.then(
        () => settle_newest(seq),
        () => undefined,
      );
      return run;
    },
  };
}

let confirming = false;

/** Whether a copy refused for the close waits for the storage (its own failure, or a core out of reach), as against
 *  a refusal that trying again does not lift (the project's access, the account's state). */
export function storage_bound(failure: unknown): boolean {
  const code = failure && typeof failure === 'object' ? (failure as { code?: unknown }).code : undefined;
  return code === 'Storage' || is_unreachable(failure);
}

/** The close held back because a copy could not be written: what waits for the storage says so; any other cause is
 *  named with how to keep the text, since trying again would not lift it. */
export function exit_failure_text(failure: unknown): string {
  if (storage_bound(failure)) {
    return 'Fermeture suspendue\u202f: la saisie reste en mémoire. Réessayez après avoir rétabli le stockage. ' + message_of(failure);
  }
  return (
    'La saisie reste à l’écran, ce poste ne peut pas la conserver. ' +
    message_of(failure) +
    ' Copiez le texte saisi pour le garder, puis fermez sans le conserver.'
  );
}

/** On "cloud-recovery-before-exit": the pending copies are written, then the exit is confirmed. */
export async function confirm_exit(): Promise<void> {
  if (confirming) return;
  confirming = true;
  try {
    await flush_protected_entries();
    await cloud_api.cloud_recovery_confirm_exit();
  } catch (failure) {
    if (storage_bound(failure)) {
      show_error(exit_failure_text(failure));
      return;
    }
    // Asked above any dialog the typing is in: the choice to close without the copy, once the text is kept.
    const leave = await confirm(
      'Fermeture suspendue',
      exit_failure_text(failure),
      'Fermer sans conserver',
      true,
      'Garder la saisie à l’écran',
    );
    if (leave) await cloud_api.cloud_recovery_confirm_exit().catch((f) => show_error(message_of(f)));
  } finally {
    confirming = false;
  }
}

/** Mounted by the workspace: listens for the held-back exit in central mode. */
export function ExitProtection(): JSX.Element {
  const [failure, setFailure] = createSignal<string | null>(null);
  onMount(() => {
    if (local_mode()) return;
    let gone = false;
    const stops: (() => void)[] = [];
    const keep = (unsubscribe: () => void) => {
      if (gone) unsubscribe();
      else stops.push(unsubscribe);
    };
    listen('cloud-recovery-before-exit', () => void confirm_exit())
      .then(keep)
      .catch((f) => setFailure(message_of(f)));
    onCleanup(() => {
      gone = true;
      for (const stop of stops) stop();
    });
  });
  return (
    <Show when={failure()}>
      <p class="notice notice-error" role="alert">
        Protection de fermeture indisponible{'\u202f'}: {failure()}
      </p>
    </Show>
  );
}

/** "dd/mm/yyyy à hh:mm" in local time. */
export function entry_date(recordedAt: string): string {
  const d = new Date(recordedAt);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()} à ${two(d.getHours())}:${two(d.getMinutes())}`;
}

type Tone = 'warning' | 'success' | 'error';

export interface ProtectedState<T> {
  value: Accessor<T>;
  /** A change of the form value: kept, and protected in central mode. */
  set: (value: T) => void;
  /** The protection line and the card of protected entries, for the form to place. */
  view: () => JSX.Element;
}

/** A form value protected on this device in central mode (`kind` and `projectId` name the form). */
export function protected_state<T>(initial: T, kind: Accessor<string>, projectId: Accessor<string>): ProtectedState<T> {
  const [value, setValue] = createSignal<T>(initial);
  const [entries, setEntries] = createSignal<ProtectedEntry[]>([]);
  const [listError, setListError] = createSignal<string | null>(null);
  const [line, setLine] = createSignal<{ tone: Tone; text: string } | null>(null);
  const [notice, setNotice] = createSignal<{ tone: Tone; text: string } | null>(null);
  const [asking, setAsking] = createSignal(false);
  const [deleting, setDeleting] = createSignal(false);
  let writer: ProtectedWriter | null = null;
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  const central = () => !local_mode();

  const flash = (tone: Tone, text: string, ms = 5_000) => {
    clearTimeout(noticeTimer);
    setNotice({ tone, text });
    if (tone !== 'error') noticeTimer = setTimeout(() => setNotice(null), ms);
  };
  onCleanup(() => clearTimeout(noticeTimer));

  const protect = (v: T) => {
    if (!central() || !writer || v === undefined) return;
    setLine({ tone: 'warning', text: 'Protection de la saisie en cours…' });
    writer
      .write({ projectId: projectId(), payload: JSON.stringify(v) })
      .then(() => setLine({ tone: 'success', text: 'Saisie protégée sur cet appareil' }))
      .catch((f) =>
        setLine({ tone: 'error', text: 'Protection échouée — ne fermez pas l’application\u202f: ' + message_of(f) }),
      );
  };

  createEffect(
    on([kind, projectId], ([k, p]) => {
      if (!central()) return;
      writer = protected_writer(p, k);
      setListError(null);
      cloud_api
        .cloud_recovery_list(p, k)
        .then((list) => setEntries(list))
        .catch((f) => setListError(message_of(f)));
    }),
  );

  const set = (v: T) => {
    setValue(() => v);
    protect(v);
  };

  const resume = async () => {
    const newest = entries()[0];
    if (!newest) return;
    try {
      const restored = JSON.parse(newest.inputs.payload ?? 'null') as T;
      await flush_protected_entries();
      writer = protected_writer(projectId(), kind());
      await writer.write({ projectId: projectId(), payload: JSON.stringify(restored) });
      setValue(() => restored);
      setEntries([]);
      flash('success', 'Saisie restaurée\u202f; saisie précédente conservée sur cet appareil');
    } catch (f) {
      flash('error', 'Restauration refusée, les saisies sont conservées\u202f: ' + message_of(f));
    }
  };

  const remove = async () => {
    setDeleting(true);
    try {
      await flush_protected_entries();
      await cloud_api.cloud_recovery_delete(projectId(), kind(), entries().map((e) => e.id));
      setEntries([]);
      setAsking(false);
      flash('success', 'Anciennes saisies protégées supprimées de cet appareil.');
    } catch (f) {
      flash('error', 'Suppression impossible\u202f: ' + message_of(f));
    } finally {
      setDeleting(false);
    }
  };

  const view = () => (
    <Show when={central()}>
      <div class="protected-entries">
        <Show when={listError()}>
          <p class="field-error" role="alert">
            {listError()}
          </p>
        </Show>
        <Show when={line()}>
          {(l) => (
            <p class={`protection-line tone-${l().tone}`} role={l().tone === 'error' ? 'alert' : 'status'}>
              {l().text}
            </p>
          )}
        </Show>
        <Show when={notice()}>
          {(n) => (
            <p class={`protection-line tone-${n().tone}`} role={n().tone === 'error' ? 'alert' : 'status'}>
              {n().text}
            </p>
          )}
        </Show>
        <Show when={entries().length > 0}>
          <section class="notice notice-warning protected-card" aria-label="Saisie protégée disponible">
            <strong>Saisie protégée disponible</strong>
            <span>
              Enregistrée sur cet appareil le {entry_date(entries()[0].recordedAt)}
              {entries().length > 1 ? ` · ${entries().length} saisies conservées` : ''}
            </span>
            <Show
              when={asking()}
              fallback={
                <div class="button-row">
                  <button type="button" class="button primary" onClick={() => void resume()}>
                    Reprendre
                  </button>
                  <button type="button" class="button secondary" onClick={() => setAsking(true)}>
                    Supprimer
                  </button>
                </div>
              }
            >
              <div role="group" aria-label="Supprimer les anciennes saisies protégées ?">
                <p>
                  <strong>Supprimer les anciennes saisies protégées ?</strong>
                </p>
                <p>Elles n’existent que sur cet appareil. Le formulaire en cours et les chantiers enregistrés sont conservés.</p>
                <div class="button-row">
                  <button type="button" class="button secondary" disabled={deleting()} onClick={() => setAsking(false)}>
                    Annuler
                  </button>
                  <button type="button" class="button danger" disabled={deleting()} onClick={() => void remove()}>
                    {deleting() ? 'Suppression…' : 'Supprimer définitivement'}
                  </button>
                </div>
              </div>
            </Show>
          </section>
        </Show>
      </div>
    </Show>
  );

  return { value, set, view };
}
