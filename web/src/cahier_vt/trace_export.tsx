// Before a project is deleted: every VT book of the project, trashed ones included, can be saved whole as
// PDF or Excel. Loaded on demand by the deletion dialog; absent when the project has no book.
import { For, Show, createResource } from 'solid-js';
import { ReadFailed } from '../ui/alerts';
import { message_of } from '../bridge';
import { cahiers, type BookView } from '../api/cahier_vt';
import { STATE_LABELS, display_number, words } from './model';
import { book_title } from './outputs';
import { TraceButtons, TraceMessage, trace_runner } from './book_trace';

export function ProjectCahiersExport(props: { project: { id: string; name: string; details?: Record<string, string> } }) {
  const [books, { refetch }] = createResource(
    () => props.project.id,
    async (id) => {
      // A list that could not be read is told: the books it would offer to keep may well be there.
      const l = await cahiers.list(id).then((list) => list, (f) => ({ failure: message_of(f) }));
      if ('failure' in l) return { failure: l.failure, items: [] };
      return { failure: null, items: [...l.items.map((b) => ({ b, trashed: false })), ...l.trash.map((b) => ({ b, trashed: true }))] };
    },
  );
  const runner = trace_runner();
  const label = (b: BookView, trashed: boolean) =>
    `${words(b.cahier).book} ${display_number(b.cahier.header)} · ${b.cahier.header.title}${trashed ? ' · corbeille' : ''}`;
  return (
    <>
    <ReadFailed what="Cahiers du chantier non lus : leur trace ne peut pas être proposée" message={books()?.failure} onRetry={() => void refetch()} />
    <Show when={(books()?.items ?? []).length > 0}>
      <section class="fieldset" aria-labelledby="trace-export-title">
        <h3 id="trace-export-title" class="field-label">Conserver une trace</h3>
        <p class="field-hint">Enregistrez chaque cahier complet avant la suppression : il ne pourra plus être récupéré ensuite.</p>
        <ul class="record-list" aria-label="Cahiers du chantier">
          <For each={books()?.items}>
            {({ b, trashed }) => (
              <li class="toolbar">
                <span>
                  {label(b, trashed)}
                  <Show when={b.cahier.state === 'closed'}> <span class="badge">{` ${STATE_LABELS.closed}`}</span></Show>
                </span>
                <TraceButtons id={b.id} book={b.cahier} project={props.project} runner={runner} label={book_title(b.cahier)} />
              </li>
            )}
          </For>
        </ul>
        <TraceMessage runner={runner} />
      </section>
    </Show>
    </>
  );
}

export default ProjectCahiersExport;
