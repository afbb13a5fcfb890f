// The card a reference link opens over the current screen: the document as the library knows it, and the way to
// the library at that code.
import { Show, createResource } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import { cited_reference } from './labels';

export function ReferenceCard(props: { code: string; onClose: () => void; onLibrary: () => void }) {
  const [cited] = createResource(() => props.code, cited_reference);
  return (
    <Modal title={`Référentiel ${props.code}`} onClose={props.onClose}>
      <Show when={!cited.loading} fallback={<p class="card-text" role="status">Lecture de la bibliothèque…</p>}>
        <Show when={cited()} fallback={<p class="card-text">Ce référentiel n’est pas dans votre bibliothèque.</p>}>
          {(c) => (
            <div class="reference-card">
              <p class="card-title">
                {c().number}
                <Show when={c().title}> · {c().title}</Show>
              </p>
              <p class="badge" classList={{ 'badge-warning': c().label === 'Retiré', 'badge-info': c().label !== 'Retiré' }}>
                {c().label}
              </p>
            </div>
          )}
        </Show>
      </Show>
      <DialogActions onCancel={props.onClose} cancel="Fermer" onConfirm={props.onLibrary}>
        Ouvrir dans Référentiels
      </DialogActions>
    </Modal>
  );
}
