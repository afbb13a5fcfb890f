// The drafts a screen offers back: the list of a folder's unsaved sheets, and the offer inside an editor opened
// on a sheet whose input was kept.
import { For, Show } from 'solid-js';
import { entry_date } from './protected_entries';
import type { DraftEntry } from './drafts';

const kept_on = (e: DraftEntry<unknown>) => (e.savedAt ? `Conservée sur cet appareil le ${entry_date(e.savedAt)}.` : 'Conservée sur cet appareil.');

/** A folder's sheets whose input was kept without being saved. */
export function DraftsCard<T>(props: {
  entries: DraftEntry<T>[];
  onResume: (entry: DraftEntry<T>) => void;
  onDiscard: (entry: DraftEntry<T>) => void;
}) {
  return (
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
                <span class="button-row">
                  <button type="button" class="button primary" onClick={() => props.onResume(e)}>
                    Reprendre
                  </button>
                  <button type="button" class="button secondary" onClick={() => props.onDiscard(e)}>
                    Écarter
                  </button>
                </span>
              </li>
            )}
          </For>
        </ul>
      </section>
    </Show>
  );
}

/** Inside an editor: the input kept for this very sheet, offered before it is typed over. */
export function DraftOffer<T>(props: {
  entry: DraftEntry<T> | null;
  /** The revision the editor holds: a draft typed on an older one is told. */
  revision: number;
  onResume: (entry: DraftEntry<T>) => void;
  onDiscard: (entry: DraftEntry<T>) => void;
}) {
  return (
    <Show when={props.entry}>
      {(e) => (
        <section class="notice notice-warning drafts-card" aria-label="Saisie non enregistrée">
          <strong>Saisie non enregistrée de cette fiche</strong>
          <span>{kept_on(e())}</span>
          <Show when={e().revision !== props.revision}>
            <span>La fiche a été enregistrée depuis, peut-être sur un autre poste : vérifiez les valeurs reprises avant d’enregistrer.</span>
          </Show>
          <span class="button-row">
            <button type="button" class="button primary" onClick={() => props.onResume(e())}>
              Reprendre la saisie
            </button>
            <button type="button" class="button secondary" onClick={() => props.onDiscard(e())}>
              Écarter
            </button>
          </span>
        </section>
      )}
    </Show>
  );
}
