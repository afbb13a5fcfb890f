// ITE sheets kept from an older version without a project: the project page offers to attach them to it.
import { For, Show, createSignal, onCleanup, onMount } from 'solid-js';
import { toast_failure } from '../ui/toast';
import { format_date_time } from '../ui/format';
import { ite_api, type IteSheetSummary } from '../api/ite';
import { SYNCED_EVENT } from '../api/projects';

export function IteSheetsToAttach(props: { projectId: string; editable: boolean }) {
  const [sheets, setSheets] = createSignal<IteSheetSummary[]>([]);
  const [busy, setBusy] = createSignal<string | null>(null);
  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const list = await ite_api.list_ite_sheets(null);
      if (mine === generation) setSheets(list);
    } catch {
      // Nothing to offer then: the card stays hidden.
      if (mine === generation) setSheets([]);
    }
  };
  onMount(() => {
    void reload();
    window.addEventListener(SYNCED_EVENT, reload);
  });
  onCleanup(() => window.removeEventListener(SYNCED_EVENT, reload));
  const attach = async (s: IteSheetSummary) => {
    setBusy(s.id);
    try {
      await ite_api.attach_ite_sheet(s.id, s.revision, props.projectId);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(null);
    }
  };
  return (
    <Show when={sheets().length > 0}>
      <article class="card" aria-labelledby="ite-attach-title">
        <h2 id="ite-attach-title" class="card-title">Fiches ITE antérieures à rattacher</h2>
        <p class="card-text">Ces fiches ont été conservées lors de la mise à jour. Choisissez celles qui appartiennent à ce chantier.</p>
        <ul class="record-list">
          <For each={sheets()}>
            {(s) => (
              <li class="toolbar">
                <span>
                  {s.title || 'Fiche ITE sans titre'} · {format_date_time(s.updatedAt)}
                </span>
                <Show when={props.editable}>
                  <button type="button" class="button secondary" disabled={busy() !== null} onClick={() => void attach(s)}>
                    Rattacher à ce chantier<span class="visually-hidden"> : {s.title}</span>
                  </button>
                </Show>
              </li>
            )}
          </For>
        </ul>
      </article>
    </Show>
  );
}
