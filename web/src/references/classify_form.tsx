// The dialog "Classer le document": the library's classifications ticked for one notice.
import { For, Show, createSignal } from 'solid-js';
import type { Library } from '../api/references';
import { Modal } from '../ui/modal';
import type { LibraryDocument } from '../ns1/symbol_index';
import { category_path } from './model';
import { DialogActions } from '../ui/dialog_actions';

export function ClassifyForm(props: { library: Library; doc: LibraryDocument; onClose: () => void; onSave: (ids: string[]) => void }) {
  const [ids, setIds] = createSignal<string[]>(((props.doc.categories as { id: string }[] | undefined) ?? []).map((c) => c.id));
  return (
    <Modal title="Classer le document" onClose={props.onClose}>
      <div class="form-stack">
        <Show when={props.library.categories.length} fallback={<p class="card-text">Aucun classement : créez-en dans « Organiser la bibliothèque ».</p>}>
          <div class="check-grid">
            <For each={props.library.categories}>
              {(c) => (
                <label class="checkbox-row">
                  <input type="checkbox" checked={ids().includes(c.id)} onChange={(e) => setIds((x) => (e.currentTarget.checked ? [...x, c.id] : x.filter((y) => y !== c.id)))} />
                  {category_path(props.library.categories, c.id)}
                </label>
              )}
            </For>
          </div>
        </Show>
        <DialogActions onCancel={props.onClose} onConfirm={() => props.onSave(ids())}>
          Enregistrer le classement
        </DialogActions>
      </div>
    </Modal>
  );
}
