// The dialog "Organiser la bibliothèque": the classifications, added under a parent or at the root, and
// removed (their documents stay).
import { For, createSignal } from 'solid-js';
import { references_api, type Library } from '../api/references';
import { Modal } from '../ui/modal';
import { category_path } from './model';
import type { Run } from './failures';

export function Organise(props: { library: Library; run: Run; onClose: () => void }) {
  const [name, setName] = createSignal('');
  const [parent, setParent] = createSignal('');
  const add = async (e: Event) => {
    e.preventDefault();
    if (!name().trim()) return;
    if (await props.run(() => references_api.change_reference({ action: 'category', id: null, revision: null, data: { name: name().trim(), kind: parent() ? 'family' : 'domain', parentId: parent() || null } })))
      setName('');
  };
  const remove = (id: string) => props.run(() => references_api.change_reference({ action: 'deleteCategory', id, revision: null, data: {} }));
  return (
    <Modal title="Organiser la bibliothèque" onClose={props.onClose} wide>
      <div class="form-stack">
        <p class="card-text">Les classements regroupent vos référentiels par thème. Leur suppression ne supprime aucun document.</p>
        <ul class="record-list">
          <For each={props.library.categories}>
            {(c) => (
              <li>
                {category_path(props.library.categories, c.id)}{' '}
                <button type="button" class="link-button" onClick={() => void remove(c.id)}>
                  Supprimer
                </button>
              </li>
            )}
          </For>
        </ul>
        <form class="field-row" onSubmit={add}>
          <div class="field">
            <label class="field-label" for="cat-name">Nouveau classement</label>
            <input id="cat-name" class="input" value={name()} onInput={(e) => setName(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="cat-parent">Sous</label>
            <select id="cat-parent" class="input select" value={parent()} onChange={(e) => setParent(e.currentTarget.value)}>
              <option value="">Aucun (racine)</option>
              <For each={props.library.categories}>{(c) => <option value={c.id}>{category_path(props.library.categories, c.id)}</option>}</For>
            </select>
          </div>
          <button type="submit" class="button primary">
            Ajouter
          </button>
        </form>
      </div>
    </Modal>
  );
}
