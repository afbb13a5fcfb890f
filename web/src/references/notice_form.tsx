// A local notice's own fields: its reference number, title, former references and aliases (one a line) and
// the user index. A new notice starts without any edition.
import { createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import type { LibraryDocument } from '../ns1/symbol_index';
import { aliases_of } from './model';

export interface NoticeFields {
  number: string;
  title: string;
  aliases: string[];
  userIndex: string;
}

function aliases_text(d: LibraryDocument | null): string {
  const a = d?.aliases_json ?? d?.aliases;
  return Array.isArray(a) ? (a as unknown[]).map(String).join('\n') : '';
}

export function NoticeForm(props: { doc: LibraryDocument | null; onClose: () => void; onSave: (fields: NoticeFields) => void }) {
  const [number, setNumber] = createSignal(props.doc?.number ?? '');
  const [title, setTitle] = createSignal(String(props.doc?.title ?? ''));
  const [aliases, setAliases] = createSignal(aliases_text(props.doc));
  const [userIndex, setUserIndex] = createSignal(String(props.doc?.user_index ?? ''));
  const [error, setError] = createSignal<string | null>(null);
  const submit = (e: Event) => {
    e.preventDefault();
    if (!number().trim() || !title().trim()) {
      setError('Renseignez le numéro de référence et le titre de la notice.');
      return;
    }
    props.onSave({ number: number().trim(), title: title().trim(), aliases: aliases_of(aliases()), userIndex: userIndex().trim() });
  };
  return (
    <Modal title={props.doc ? 'Modifier la notice' : 'Nouvelle notice'} onClose={props.onClose} wide>
      <form class="form-stack" onSubmit={submit} noValidate>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="notice-number">Numéro de référence</label>
            <input id="notice-number" class="input" required value={number()} onInput={(e) => setNumber(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="notice-title">Titre</label>
            <input id="notice-title" class="input" required value={title()} onInput={(e) => setTitle(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="notice-index">Index utilisateur</label>
            <input id="notice-index" class="input" value={userIndex()} onInput={(e) => setUserIndex(e.currentTarget.value)} />
          </div>
        </div>
        <div class="field">
          <label class="field-label" for="notice-aliases">Anciennes références et alias (un par ligne)</label>
          <textarea id="notice-aliases" class="input" rows={4} value={aliases()} onInput={(e) => setAliases(e.currentTarget.value)} />
        </div>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit>
          Enregistrer la notice
        </DialogActions>
      </form>
    </Modal>
  );
}
