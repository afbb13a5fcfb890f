// A local notice's own fields: its reference number, title, former references and aliases (one a line) and
// the user index. A new notice starts without any edition.
import { createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import type { LibraryDocument } from '../ns1/symbol_index';
import { aliases_of } from './model';
import { InputOffer, NEW_RECORD, TypedInputFailure, keep_typed_input, offered_input } from '../session/form_draft';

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

/** The form of a notice's kept input among the drafts of this device, under the library (of no project). */
export const NOTICE_DRAFT_FORM = 'notice';
export const NOTICE_DRAFT_SPACE = 'library';

/** A notice's fields as typed. */
interface TypedNotice {
  number: string;
  title: string;
  aliases: string;
  userIndex: string;
}

export function NoticeForm(props: { doc: LibraryDocument | null; onClose: () => void; onSave: (fields: NoticeFields) => Promise<boolean> }) {
  const [number, setNumber] = createSignal(props.doc?.number ?? '');
  const [title, setTitle] = createSignal(String(props.doc?.title ?? ''));
  const [aliases, setAliases] = createSignal(aliases_text(props.doc));
  const [userIndex, setUserIndex] = createSignal(String(props.doc?.user_index ?? ''));
  const [error, setError] = createSignal<string | null>(null);
  // What is typed is kept on this device from the first key, and offered back when the form opens again.
  const typedNotice = (): TypedNotice => ({ number: number(), title: title(), aliases: aliases(), userIndex: userIndex() });
  const opened = JSON.stringify(typedNotice());
  const key = props.doc?.id ? String(props.doc.id) : NEW_RECORD;
  const typed = keep_typed_input({
    form: NOTICE_DRAFT_FORM,
    projectId: NOTICE_DRAFT_SPACE,
    key: () => key,
    label: () => `Notice ${number().trim() || title().trim() || 'sans référence'}`,
    value: typedNotice,
    dirty: () => JSON.stringify(typedNotice()) !== opened,
  });
  const offered = offered_input<TypedNotice>(NOTICE_DRAFT_FORM, NOTICE_DRAFT_SPACE, key);
  const resume = (v: TypedNotice) => {
    setNumber(v.number);
    setTitle(v.title);
    setAliases(v.aliases);
    setUserIndex(v.userIndex);
  };
  const submit = async (e: Event) => {
    e.preventDefault();
    if (!number().trim() || !title().trim()) {
      setError('Renseignez le numéro de référence et le titre de la notice.');
      return;
    }
    if (await props.onSave({ number: number().trim(), title: title().trim(), aliases: aliases_of(aliases()), userIndex: userIndex().trim() })) typed.saved();
  };
  return (
    <Modal title={props.doc ? 'Modifier la notice' : 'Nouvelle notice'} onClose={props.onClose} wide>
      <form class="form-stack" onSubmit={(e) => void submit(e)} noValidate>
        <InputOffer offered={offered} revision={0} onResume={resume} />
        <TypedInputFailure input={typed} />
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
