// The dialog "Lier à un document": another notice of the library and the nature of the link.
import { For, createSignal } from 'solid-js';
import type { Library } from '../api/references';
import { Modal } from '../ui/modal';
import type { LibraryDocument } from '../ns1/symbol_index';
import { RELATION_KINDS } from './model';
import { DialogActions } from '../ui/dialog_actions';

export function LinkForm(props: { library: Library; doc: LibraryDocument; onClose: () => void; onSave: (targetId: string, kind: string) => void }) {
  const others = () => props.library.documents.filter((d) => d.id !== props.doc.id);
  const [target, setTarget] = createSignal(others()[0]?.id ?? '');
  const [kind, setKind] = createSignal('associated');
  return (
    <Modal title="Lier à un document" onClose={props.onClose}>
      <div class="form-stack">
        <div class="field">
          <label class="field-label" for="link-target">Document</label>
          <select id="link-target" class="input select" value={target()} onChange={(e) => setTarget(e.currentTarget.value)}>
            <For each={others()}>{(d) => <option value={d.id}>{`${d.number} · ${String(d.title ?? '')}`}</option>}</For>
          </select>
        </div>
        <div class="field">
          <label class="field-label" for="link-kind">Nature du lien</label>
          <select id="link-kind" class="input select" value={kind()} onChange={(e) => setKind(e.currentTarget.value)}>
            <For each={Object.entries(RELATION_KINDS)}>{([k, v]) => <option value={k}>{v}</option>}</For>
          </select>
        </div>
        <DialogActions onCancel={props.onClose} onConfirm={() => props.onSave(target(), kind())} disabled={!target()}>
          Ajouter le lien
        </DialogActions>
      </div>
    </Modal>
  );
}
