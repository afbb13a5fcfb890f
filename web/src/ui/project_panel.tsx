// The frame of a project's document panel (discharge tests, safety documents…): the way back to the project
// and the panel's title, and the panel's records, listed at mount and again after each received
// synchronisation. A failed listing keeps what was shown and says why.
import { For, Show, createSignal, onCleanup, onMount } from 'solid-js';
import { BUS, on } from '../events';
import { is_open, type Project } from '../api/studio';
import { ArrowLeft } from './icons';
import { PageHeader } from './page_header';
import { toast_failure } from './toast';
import { ReadFailed } from './alerts';
import { message_of } from '../bridge';
import type { UnreadableRow } from '../api/types/unreadable';
import { UnreadableRows } from './unreadable';

/** The panel's records, those stored and not read, and whether they may be changed (the listing allows it and the
 *  project is open). */
export function panel_records<T>(project: () => Project, list: (projectId: string) => Promise<{ items: T[]; unreadable: UnreadableRow[]; canEdit: boolean }>) {
  const [items, setItems] = createSignal<T[] | null>(null);
  const [unreadable, setUnreadable] = createSignal<UnreadableRow[]>([]);
  const [canEdit, setCanEdit] = createSignal(false);
  // A list that could not be read is told in its place, not shown as one with no record.
  const [failure, setFailure] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      const l = await list(project().id);
      setItems(() => l.items);
      setUnreadable(l.unreadable);
      setCanEdit(l.canEdit && is_open(project().status));
      setFailure(null);
    } catch (f) {
      if (items()) toast_failure(f);
      else setFailure(message_of(f));
    }
  };
  onMount(() => void reload());
  onCleanup(on(BUS.businessSynced, () => void reload()));
  return { items, unreadable, canEdit, reload, failure };
}

export function PanelHead(props: { project: Project; onBack: () => void; id: string; title: string; subtitle: string }) {
  return (
    <>
      <div class="page-back">
        <button type="button" class="button secondary" onClick={props.onBack}><ArrowLeft size={16} aria-hidden="true" /> {props.project.name}</button>
      </div>
      <PageHeader id={props.id} title={props.title} subtitle={props.subtitle} />
    </>
  );
}

/** The records as cards, each opening its editor. */
export function PanelCards<T>(props: {
  items: T[] | null;
  loading: string;
  empty: string;
  label: string;
  title: (item: T) => string;
  onOpen: (item: T) => void;
  /** The failure of the list's read, told in its place. */
  failure?: string | null;
  onRetry?: () => void;
  /** The records stored and not read, told above the others ("1 document illisible"). */
  unreadable?: UnreadableRow[];
  unreadableWords?: { one: string; many: string };
}) {
  return (
    <Show
      when={props.items}
      fallback={
        <Show when={props.failure} fallback={<p class="card-text" role="status">{props.loading}</p>}>
          <ReadFailed what="Liste non lue" message={props.failure} onRetry={props.onRetry} />
        </Show>
      }
    >
      <UnreadableRows rows={props.unreadable} one={props.unreadableWords?.one ?? 'fiche illisible'} many={props.unreadableWords?.many ?? 'fiches illisibles'} />
      <Show when={props.items!.length > 0 || (props.unreadable?.length ?? 0) > 0} fallback={<p class="empty-state">{props.empty}</p>}>
        <ul class="stack" aria-label={props.label}>
          <For each={props.items!}>
            {(i) => (
              <li class="card toolbar">
                <button type="button" class="link-button" onClick={() => props.onOpen(i)}>{props.title(i)}</button>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </Show>
  );
}
