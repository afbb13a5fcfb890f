// The dialog that deletes an unused import of an edition.
import { createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import type { LibraryEdition } from '../ns1/symbol_index';

/** Deleting an unused import asks for "SUPPRIMER" typed in upper case. */
export function DeleteImport(props: { edition: LibraryEdition; onClose: () => void; onConfirm: () => void }) {
  const [typed, setTyped] = createSignal('');
  return (
    <Modal title={`Supprimer l’import ${props.edition.label} ?`} onClose={props.onClose}>
      <div class="form-stack">
        <p class="dialog-text">Seul un import inutilisé et sans dépendance conservée peut être supprimé. Saisissez SUPPRIMER pour confirmer.</p>
        <div class="field">
          <label class="field-label" for="ref-delete-confirm">Confirmation</label>
          <input id="ref-delete-confirm" class="input" autocomplete="off" value={typed()} onInput={(e) => setTyped(e.currentTarget.value)} />
        </div>
        <DialogActions onCancel={props.onClose} onConfirm={props.onConfirm} disabled={typed() !== 'SUPPRIMER'}>
          Supprimer l’import
        </DialogActions>
      </div>
    </Modal>
  );
}
