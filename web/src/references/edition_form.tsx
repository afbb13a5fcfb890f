// The dialog of an edition's metadata, new or changed; the dates are typed JJ/MM/AAAA and stored as the core
// keeps them.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { metadata_of, type LibraryEdition } from '../ns1/symbol_index';
import { EDITION_DATES, EDITION_FIELDS, shown_edition_date, stored_edition_date } from './model';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';

export function EditionForm(props: { edition: LibraryEdition | null; onClose: () => void; onSave: (label: string, metadata: Record<string, unknown>) => void }) {
  const start = props.edition ? metadata_of(props.edition) : {};
  const [label, setLabel] = createSignal(props.edition?.label ?? '');
  const [values, setValues] = createSignal<Record<string, string>>(
    Object.fromEntries(
      EDITION_FIELDS.map((f) => {
        const v = start[f.key];
        if (typeof v === 'string') return [f.key, EDITION_DATES.includes(f.key) ? shown_edition_date(v) : v];
        return [f.key, typeof v === 'boolean' ? (v ? 'yes' : 'no') : ''];
      }),
    ),
  );
  const [error, setError] = createSignal<string | null>(null);
  const submit = (e: Event) => {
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
    props.onSave(label().trim(), metadata);
  };
  return (
    <Modal title={props.edition ? 'Modifier les métadonnées de l’édition' : 'Ajouter une édition'} onClose={props.onClose} wide>
      <form class="form-stack" onSubmit={submit} noValidate>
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
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit>
          Enregistrer l’édition
        </DialogActions>
      </form>
    </Modal>
  );
}
