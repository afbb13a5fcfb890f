// The dialog "Supprimer un import": the features of the ticked import groups are deleted one at a
// time, each with its own revision.
import { plural } from '../ui/format';
import { For, Show, createMemo, createSignal } from 'solid-js';
import { maps_api, type FeatureItem } from '../api/maps';
import { message_of } from '../bridge';
import { Modal } from '../ui/modal';
import { import_group } from './kml';
import { FieldError } from '../ui/alerts';
import { Action, DialogActions } from '../ui/dialog_actions';

export function ImportRemoval(props: {
  projectId: string;
  items: FeatureItem[];
  groups: [string, number][];
  onRemoved: (ids: string[], done: boolean) => void;
  onClose: () => void;
}) {
  const [ticked, setTicked] = createSignal<Record<string, boolean>>({});
  const [warned, setWarned] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [progress, setProgress] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const targets = createMemo(() =>
    props.items.filter((i) => {
      const g = import_group(i.event.notes);
      return g !== null && ticked()[g];
    }),
  );
  const n = () => targets().length;
  const toggle = (g: string, on: boolean) => {
    setTicked({ ...ticked(), [g]: on });
    setWarned(false);
  };
  const run = async () => {
    const list = targets();
    const removed: string[] = [];
    setBusy(true);
    setError(null);
    try {
      for (const item of list) {
        await maps_api.map_feature_save(props.projectId, item.id, item.revision, { ...item.event, deleted: true });
        removed.push(item.id);
        setProgress(`${removed.length} / ${list.length} supprimés`);
      }
      props.onRemoved(removed, true);
    } catch (failure) {
      props.onRemoved(removed, false);
      setError(`${message_of(failure)} ${plural(removed.length, 'élément supprimé', 'éléments supprimés')} avant l’arrêt.`);
      setWarned(false);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Supprimer un import" onClose={props.onClose} busy={busy()}>
      <p class="dialog-text">Cochez les calques importés à retirer de la carte.</p>
      <ul class="record-list">
        <For each={props.groups}>
          {([g, count], i) => (
            <li>
              <label class="checkbox-row" for={`import-group-${i()}`}>
                <input
                  id={`import-group-${i()}`}
                  type="checkbox"
                  checked={!!ticked()[g]}
                  disabled={busy()}
                  onChange={(e) => toggle(g, e.currentTarget.checked)}
                />
                <span>{g}</span>
              </label>
              <span class="card-note">{plural(count, 'élément', 'éléments')}</span>
            </li>
          )}
        </For>
      </ul>
      <Show when={warned()}>
        <p class="notice notice-warning" role="alert">
          {n() === 1
            ? '1 élément sera retiré de la carte pour toute l’équipe après synchronisation. Les postes des Données d’entrée ne sont pas touchés.'
            : `${n() > 1 ? `${n()} éléments seront retirés` : `${n()} élément sera retiré`} de la carte pour toute l’équipe après synchronisation. Les postes des Données d’entrée ne sont pas touchés.`}
        </p>
      </Show>
      <Show when={progress()}>
        <p class="card-note" role="status">{progress()}</p>
      </Show>
      <FieldError message={error()} />
      <DialogActions
        actions={
          <Show
            when={warned()}
            fallback={
              <Action tone="danger" disabled={n() === 0 || busy()} onClick={() => setWarned(true)}>
                Supprimer {plural(n(), 'élément', 'éléments')}
              </Action>
            }
          >
            <Action tone="danger" disabled={busy()} onClick={() => void run()}>
              Confirmer la suppression
            </Action>
          </Show>
        }
      />
    </Modal>
  );
}
