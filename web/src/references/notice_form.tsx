// A local notice's own fields: its reference number, title, former references and aliases (one a line) and
// the user index. A new notice starts without any edition.
import { createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import type { LibraryDocument } from '../ns1/symbol_index';
import { aliases_of } from './model';
import { InputOffer, TypedInputFailure, keep_typed_input, offered_input } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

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
export interface TypedNotice {
  number: string;
  title: string;
  aliases: string;
  userIndex: string;
}

export function NoticeForm(props: {
  doc: LibraryDocument | null;
  /** The input taken back from the library's list. */
  resumed?: DraftEntry<TypedNotice>;
  onClose: () => void;
  /** Answers whether the notice was saved; the form then closes. */
  onSave: (fields: NoticeFields) => Promise<boolean>;
}) {
  const from = props.resumed?.value;
  const [number, setNumber] = createSignal(from?.number ?? props.doc?.number ?? '');
  const [title, setTitle] = createSignal(from?.title ?? String(props.doc?.title ?? ''));
  const [aliases, setAliases] = createSignal(from?.aliases ?? aliases_text(props.doc));
  const [userIndex, setUserIndex] = createSignal(from?.userIndex ?? String(props.doc?.user_index ?? ''));
  const [error, setError] = createSignal<string | null>(null);
  // What is typed is kept on this device from the first key, a new notice's under a key of its own; a notice opened
  // with input kept for it offers that input first, and waits for the answer.
  const typedNotice = (): TypedNotice => ({ number: number(), title: title(), aliases: aliases(), userIndex: userIndex() });
  const opened = JSON.stringify({
    number: props.doc?.number ?? '', title: String(props.doc?.title ?? ''), aliases: aliases_text(props.doc), userIndex: String(props.doc?.user_index ?? ''),
  });
  const id = props.doc?.id ? String(props.doc.id) : null;
  const offered = offered_input<TypedNotice>(NOTICE_DRAFT_FORM, NOTICE_DRAFT_SPACE, props.resumed ? null : id, () => true, (v) => JSON.stringify(v) !== opened);
  const typed = keep_typed_input({
    form: NOTICE_DRAFT_FORM,
    projectId: NOTICE_DRAFT_SPACE,
    id: () => id,
    resumed: props.resumed,
    label: () => `Notice ${number().trim() || title().trim() || 'sans référence'}`,
    value: typedNotice,
    dirty: () => JSON.stringify(typedNotice()) !== opened,
    held: offered.holding,
  });
  const resume = (v: TypedNotice, e: DraftEntry<TypedNotice>) => {
    typed.taken(e.key);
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
    // Its kept input goes before the dialog closes, so that the library lists what is left.
    if (!(await props.onSave({ number: number().trim(), title: title().trim(), aliases: aliases_of(aliases()), userIndex: userIndex().trim() }))) return;
    typed.saved();
    props.onClose();
  };
  const ro = () => offered.holding();
  return (
    <Modal title={props.doc ? 'Modifier la notice' : 'Nouvelle notice'} onClose={props.onClose} wide>
      <form class="form-stack" onSubmit={(e) => void submit(e)} noValidate>
        <InputOffer offered={offered} revision={0} onResume={resume} />
        <TypedInputFailure input={typed} />
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="notice-number">Numéro de référence</label>
            <input id="notice-number" class="input" readOnly={ro()} required value={number()} onInput={(e) => setNumber(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="notice-title">Titre</label>
            <input id="notice-title" class="input" readOnly={ro()} required value={title()} onInput={(e) => setTitle(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="notice-index">Index utilisateur</label>
            <input id="notice-index" class="input" readOnly={ro()} value={userIndex()} onInput={(e) => setUserIndex(e.currentTarget.value)} />
          </div>
        </div>
        <div class="field">
          <label class="field-label" for="notice-aliases">Anciennes références et alias (un par ligne)</label>
          <textarea id="notice-aliases" class="input" readOnly={ro()} rows={4} value={aliases()} onInput={(e) => setAliases(e.currentTarget.value)} />
        </div>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit>
          Enregistrer la notice
        </DialogActions>
      </form>
    </Modal>
  );
}
