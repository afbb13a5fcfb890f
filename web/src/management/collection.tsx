// The collection reading of a DEX dossier: started and stopped by a manager, its phases followed through the
// core's "management-collection" events, and its result shown as the BSP loops found on the folios with the
// discrepancies to check on the drawing.
import { For, Show, createSignal, onCleanup } from 'solid-js';
import { listen, message_of } from '../bridge';
import { management_api, type DocumentItem } from '../api/management';
import { FieldError } from '../ui/alerts';
import { current_version } from './rules';
import { bornes_text, cep_text, collection_of, progress_text, releve_gaps, type Progress } from './collection_rules';

export function CollectionReading(props: { item: DocumentItem; canManage: boolean; onDone: () => Promise<void> }) {
  const version = () => current_version(props.item.document);
  const view = () => collection_of(version()?.extract ?? null);
  const [running, setRunning] = createSignal(false);
  const [progress, setProgress] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  let stop: (() => void) | null = null;
  onCleanup(() => stop?.());

  const read = async () => {
    const v = version();
    if (!v) return;
    setError(null);
    setRunning(true);
    setProgress(null);
    stop = await listen<Progress>('management-collection', (p) => {
      if (p?.id === props.item.id) setProgress(progress_text(p));
    });
    try {
      await management_api.management_collection(props.item.id, v.id);
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      stop?.();
      stop = null;
      setRunning(false);
      setProgress(null);
      await props.onDone();
    }
  };
  const cancel = () => void management_api.management_collection_cancel(props.item.id).catch(() => undefined);

  return (
    <div class="collection" data-testid="dex-collection">
      <Show when={props.canManage && version()?.kind === 'pdf'}>
        <div class="button-row">
          <Show
            when={running()}
            fallback={
              <button type="button" class="button secondary" onClick={() => void read()}>
                {view() ? 'Relire le dossier' : 'Lire le dossier'}
              </button>
            }
          >
            <button type="button" class="button secondary" onClick={cancel}>
              Arrêter la lecture
            </button>
          </Show>
        </div>
      </Show>
      <Show when={progress()}>
        <p class="card-note" role="status">{progress()}</p>
      </Show>
      <FieldError message={error()} />
      <Show when={view()}>
        {(c) => (
          <section class="collection-result" aria-label="Lecture du dossier">
            <p class="card-text">
              Dossier {c().dossier || 'sans numéro'} · {c().pages} page{c().pages > 1 ? 's' : ''} · {c().releves.length} BSP repérée{c().releves.length > 1 ? 's' : ''}
            </p>
            <Show when={c().releves.length > 0} fallback={<p class="card-note">Aucune BSP lue sur les folios de ce dossier.</p>}>
              <table class="table collection-table">
                <thead>
                  <tr>
                    <th scope="col">BSP</th>
                    <th scope="col">Folio</th>
                    <th scope="col">PK</th>
                    <th scope="col">CEP</th>
                    <th scope="col">Bornes</th>
                    <th scope="col">Schéma</th>
                  </tr>
                </thead>
                <tbody>
                  <For each={c().releves}>
                    {(r) => (
                      <tr>
                        <th scope="row">{r.bsp}</th>
                        <td>{String(r.folio ?? '')}{r.page ? ` · page ${r.page}` : ''}</td>
                        <td>{r.km ?? '—'}</td>
                        <td>{cep_text(r.cep)}</td>
                        <td>{bornes_text(r.cep?.bornes ?? null)}</td>
                        <td>{r.schema ? `${(r.schema.points ?? []).join(' · ') || '—'} · bornes ${bornes_text(r.schema.bornes ?? null)}` : 'non lu'}</td>
                      </tr>
                    )}
                  </For>
                </tbody>
              </table>
              <Show when={c().releves.some((r) => releve_gaps(r).length > 0)}>
                <h5 class="setting-title">Écarts relevés</h5>
                <ul class="collection-gaps">
                  <For each={c().releves.filter((r) => releve_gaps(r).length > 0)}>
                    {(r) => (
                      <li>
                        <strong>{r.bsp}</strong>
                        <ul>
                          <For each={releve_gaps(r)}>{(g) => <li>{g}</li>}</For>
                        </ul>
                      </li>
                    )}
                  </For>
                </ul>
              </Show>
            </Show>
            <Show when={c().anomalies.length > 0}>
              <details>
                <summary>Remarques de la lecture ({c().anomalies.length})</summary>
                <ul>
                  <For each={c().anomalies}>{(a) => <li>{a}</li>}</For>
                </ul>
              </details>
            </Show>
          </section>
        )}
      </Show>
    </div>
  );
}
