// The drafts a screen offers back: the list of a folder's unsaved sheets, and the offer inside an editor opened
// on a sheet whose input was kept.
import { For, Show } from 'solid-js';
import { entry_date } from './protected_entries';
import type { DraftEntry } from './drafts';
import { ReadFailed } from '../ui/alerts';

const kept_on = (e: DraftEntry<unknown>) => (e.savedAt ? `Conservée sur cet appareil le ${entry_date(e.savedAt)}.` : 'Conservée sur cet appareil.');

/** The buttons of an input kept on this device: taken back (when it still can be) or let go. */
export function KeptEntryButtons(props: {
  /** The first button's label, "Reprendre" unless given. */
  resume?: string;
  drop: string;
  /** False hides the first button: the input can no longer be taken back. */
  resumable?: boolean;
  onResume: () => void;
  onDrop: () => void;
}) {
  return (
    <span class="button-row">
      <Show when={props.resumable ?? true}>
        <button type="button" class="button primary" onClick={() => props.onResume()}>
          {props.resume ?? 'Reprendre'}
        </button>
      </Show>
      <button type="button" class="button secondary" onClick={() => props.onDrop()}>
        {props.drop}
      </button>
    </span>
  );
}

/** A folder's sheets whose input was kept without being saved; `failure`, the kept input that could not be read
 *  (unknown, not none). */
export function DraftsCard<T>(props: {
  entries: DraftEntry<T>[];
  onResume: (entry: DraftEntry<T>) => void;
  onDiscard: (entry: DraftEntry<T>) => void;
  failure?: string | null;
  onRetry?: () => void;
}) {
  return (
    <>
    <ReadFailed what="Saisies non enregistrées non lues" message={props.failure} onRetry={props.onRetry} testid="drafts-read-failed" />
    <Show when={props.entries.length > 0}>
      <section class="notice notice-warning drafts-card" aria-label="Saisies non enregistrées">
        <strong>Saisies non enregistrées</strong>
        <ul class="drafts-list">
          <For each={props.entries}>
            {(e) => (
              <li>
                <span>
                  <strong>{e.label || 'Fiche sans nom'}</strong> · {kept_on(e)}
                </span>
                <KeptEntryButtons drop="Écarter" onResume={() => props.onResume(e)} onDrop={() => props.onDiscard(e)} />
              </li>
            )}
          </For>
        </ul>
      </section>
    </Show>
    </>
  );
}

/** Inside an editor: the input kept for this very sheet, offered before it is typed over. */
export function DraftOffer<T>(props: {
  entry: DraftEntry<T> | null;
  /** The revision the editor holds: a draft typed on an older one is told. */
  revision: number;
  /** What the input was typed in, and what taking it back over a newer revision does, when not a sheet. */
  of?: { title: string; since: string };
  onResume: (entry: DraftEntry<T>) => void;
  onDiscard: (entry: DraftEntry<T>) => void;
}) {
  return (
    <Show when={props.entry}>
      {(e) => (
        <section class="notice notice-warning drafts-card" aria-label="Saisie non enregistrée">
          <strong>{props.of?.title ?? 'Saisie non enregistrée de cette fiche'}</strong>
          <span>{kept_on(e())}</span>
          <Show when={e().revision !== props.revision}>
            <span>
              {props.of?.since ?? 'La fiche a été enregistrée depuis, peut-être sur un autre poste : vérifiez les valeurs reprises avant d’enregistrer.'}
            </span>
          </Show>
          <KeptEntryButtons
            resume="Reprendre la saisie"
            drop="Écarter"
            onResume={() => props.onResume(e())}
            onDrop={() => props.onDiscard(e())}
          />
        </section>
      )}
    </Show>
  );
}
