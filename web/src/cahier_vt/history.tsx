// The saved versions of the book, newest first.
import { For, Show, createResource } from 'solid-js';
import { cahiers } from '../api/cahier_vt';
import { ReadFailed } from '../ui/alerts';
import { message_of } from '../bridge';
import { STATE_LABELS } from './model';
import { format_date_time, plural } from '../ui/format';

export function History(props: { id: string; revision: number }) {
  // A history that could not be read is told, not shown as a book with no version.
  const [entries, { refetch }] = createResource(
    () => [props.id, props.revision] as const,
    ([id]) => cahiers.history(id).then((list) => ({ list, failure: null }), (f) => ({ list: [] as unknown[], failure: message_of(f) })),
  );
  // A version whose stored book does not read is listed with its time and its refusal.
  const rows = () =>
    ((entries()?.list ?? []) as { revision: number; at: string; state: string; trashed: boolean; refusal?: string | null }[]).slice().reverse();
  return (
    <details>
      <summary>Historique ({entries()?.failure ? 'non lu' : plural(rows().length, 'version', 'versions')})</summary>
      <Show when={entries()?.failure}>
        <ReadFailed what="Historique non lu" message={entries()?.failure} onRetry={() => void refetch()} />
      </Show>
      <ul class="record-list">
        <For each={rows()}>
          {(e) => (
            <li>
              Version {e.revision} · {format_date_time(e.at)}
              {e.refusal ? ` · version illisible : ${e.refusal}` : ` · ${STATE_LABELS[e.state] ?? e.state}${e.trashed ? ' · à la corbeille' : ''}`}
            </li>
          )}
        </For>
      </ul>
    </details>
  );
}
