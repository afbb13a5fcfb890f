// The saved versions of the book, newest first.
import { For, createResource } from 'solid-js';
import { cahiers } from '../api/cahier_vt';
import { STATE_LABELS } from './model';
import { format_date_time, plural } from '../ui/format';

export function History(props: { id: string; revision: number }) {
  const [entries] = createResource(
    () => [props.id, props.revision] as const,
    ([id]) => cahiers.history(id).catch(() => [] as unknown[]),
  );
  const rows = () => ((entries() ?? []) as { revision: number; at: string; state: string; trashed: boolean }[]).slice().reverse();
  return (
    <details>
      <summary>Historique ({plural(rows().length, 'version', 'versions')})</summary>
      <ul class="record-list">
        <For each={rows()}>
          {(e) => (
            <li>
              Version {e.revision} · {format_date_time(e.at)} · {STATE_LABELS[e.state] ?? e.state}
              {e.trashed ? ' · à la corbeille' : ''}
            </li>
          )}
        </For>
      </ul>
    </details>
  );
}
