// The dialog of an edition's metadata, new or changed; the dates are typed JJ/MM/AAAA and stored as the core
// keeps them.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { metadata_of, type LibraryEdition } from '../ns1/symbol_index';
import { EDITION_DATES, EDITION_FIELDS, shown_edition_date, stored_edition_date } from './model';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { InputOffer, TypedInputFailure, keep_typed_input, offered_input } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';
import { NOTICE_DRAFT_SPACE } from './notice_form';

/** The form of an edition's kept input among the drafts of this device, under the library: an edition's under its
 *  id, a new one's under a key of its own; each names its notice. */
export const EDITION_DRAFT_FORM = 'edition';

/** An edition's fields as typed, with the notice they belong to. */
export interface TypedEdition {
  documentId: string;
  label: string;
  values: Record<string, string>;
}

export function EditionForm(props: {
  documentId: string;
  /** What the user recognises the notice by (its number). */
  notice: string;
  edition: LibraryEdition | null;
  /** The input taken back after a reload. */
  resumed?: DraftEntry<TypedEdition>;
  onClose: () => void;
  /** Answers whether the edition was saved; the form then closes. */
  onSave: (label: string, metadata: Record<string, unknown>) => Promise<boolean>;
}) {
  const start = props.edition ? metadata_of(props.edition) : {};
  const [label, setLabel] = createSignal(props.resumed?.value.label ?? props.edition?.label ?? '');
  const openedValues = (): Record<string, string> =>
    Object.fromEntries(
      EDITION_FIELDS.map((f) => {
        const v = start[f.key];
        if (typeof v === 'string') return [f.key, EDITION_DATES.includes(f.key) ? shown_edition_date(v) : v];
        return [f.key, typeof v === 'boolean' ? (v ? 'yes' : 'no') : ''];
      }),
    );
  const [values, setValues] = createSignal<Record<string, string>>({ ...openedValues(), ...(props.resumed?.value.values ?? {}) });
  const [error, setError] = createSignal<string | null>(null);
  // What is typed is kept on this device from the first key, and offered back by the notice after a reload.
  const typedEdition = (): TypedEdition => ({ documentId: props.documentId, label: label(), values: values() });
  const opened = JSON.stringify({ documentId: props.documentId, label: props.edition?.label ?? '', values: openedValues() });
  // A saved edition opened while its input waits offers that input first and holds its fields until it is answered.
  const offered = offered_input<TypedEdition>(EDITION_DRAFT_FORM, NOTICE_DRAFT_SPACE, props.resumed || !props.edition ? null : String(props.edition.id),
    () => true, (v) => JSON.stringify(v) !== opened);
  const typed = keep_typed_input({
    form: EDITION_DRAFT_FORM,
    projectId: NOTICE_DRAFT_SPACE,
    held: offered.holding,
    id: () => (props.edition ? String(props.edition.id) : null),
    resumed: props.resumed,
    label: () => `${props.notice} · ${label().trim() || (props.edition ? String(props.edition.label ?? '') : 'Ajouter une édition')}`,
    value: typedEdition,
    dirty: () => !!props.resumed || JSON.stringify(typedEdition()) !== opened,
    revision: () => Number(props.edition?.revision ?? 0),
  });
  const submit = async (e: Event) => {
    e.preventDefault();
    if (!label().trim()) {
      setError('Veuillez renseigner « N° de version ».');
      return;
    }
    const metadata: Record<string, unknown> = { ...start };
    for (const f of EDITION_FIELDS) {
      const v = values()[f.key];
      if (f.yesNo) metadata[f.key] = v === 'yes' ? true : v === 'no' ? false : null;
      else if (EDITION_DATES.includes(f.key)) {
        const date = stored_edition_date(v, typeof start[f.key] === 'string' ? (start[f.key] as string) : '');
        if (date === null) {
          setError(`Veuillez saisir « ${f.label} » au format JJ/MM/AAAA.`);
          return;
        }
        metadata[f.key] = date;
      } else metadata[f.key] = v;
    }
    // Its kept input goes before the dialog closes, so that the notice lists what is left.
    if (!(await props.onSave(label().trim(), metadata))) return;
    typed.saved();
    props.onClose();
  };
  return (
    <Modal title={props.edition ? 'Modifier les métadonnées de l’édition' : 'Ajouter une édition'} onClose={props.onClose} wide>
      <form class="form-stack" onSubmit={(e) => void submit(e)} noValidate>
        <InputOffer
          offered={offered}
          revision={Number(props.edition?.revision ?? 0)}
          onResume={(v, e) => {
            typed.taken(e.key);
            setLabel(v.label);
            setValues({ ...openedValues(), ...v.values });
          }}
        />
        <TypedInputFailure input={typed} />
        <fieldset class="form-stack plain-fieldset" disabled={offered.holding()}>
        <p class="card-text">Renseignez les informations du document. Pour les dates : JJ/MM/AAAA ; pour l’application, une date ou Dès réception.</p>
        <div class="field">
          <label class="field-label" for="edition-label">N° de version</label>
          <input id="edition-label" class="input" required value={label()} onInput={(e) => setLabel(e.currentTarget.value)} />
        </div>
        <div class="field-grid">
          <For each={EDITION_FIELDS}>
            {(f) => (
              <div class="field">
                <label class="field-label" for={`edition-${f.key}`}>{f.label}</label>
                <Show
                  when={f.yesNo}
                  fallback={<input id={`edition-${f.key}`} class="input" value={values()[f.key]} onInput={(e) => { const v = e.currentTarget.value; setValues((x) => ({ ...x, [f.key]: v })); }} />}
                >
                  <select id={`edition-${f.key}`} class="input select" value={values()[f.key]} onChange={(e) => { const v = e.currentTarget.value; setValues((x) => ({ ...x, [f.key]: v })); }}>
                    <option value="">Non renseigné</option>
                    <option value="yes">Oui</option>
                    <option value="no">Non</option>
                  </select>
                </Show>
              </div>
            )}
          </For>
        </div>
        </fieldset>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit disabled={offered.holding()}>
          Enregistrer l’édition
        </DialogActions>
      </form>
    </Modal>
  );
}
