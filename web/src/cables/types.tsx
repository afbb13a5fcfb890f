// "Types de câbles": the catalogue of cable types offered by the sheets (name, symbol, conductor kind and count,
// section), created, edited and deleted with `cable_type_save` and `cable_type_delete`. A sheet keeps its own
// copy of the type it was given, so editing or deleting a type changes no saved sheet.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { message_of } from '../bridge';
import { cables_api, type CableType, type ConductorKind } from '../api/cables';
import { KIND_LABELS, form_number, type_summary } from './rules';

export function CableTypes(props: { types: CableType[]; canEdit: boolean; onChanged: (types: CableType[]) => void; onClose: () => void }) {
  const [editing, setEditing] = createSignal<CableType | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const remove = async (t: CableType) => {
    if (!(await confirm(`Supprimer le type « ${t.name} » ?`, 'Les fiches déjà enregistrées gardent leur copie de ce type.', 'Supprimer', true))) return;
    try {
      props.onChanged(await cables_api.cable_type_delete(t.id ?? ''));
      setError(null);
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  return (
    <Modal title="Types de câbles" onClose={props.onClose}>
      <div class="form-stack">
        <FieldError message={error()} />
        <Show when={props.types.length > 0} fallback={<p class="empty-state">Aucun type de câble : ajoutez le premier.</p>}>
          <ul class="stack" aria-label="Types de câbles">
            <For each={props.types}>
              {(t) => (
                <li class="toolbar" data-testid="cable-type">
                  <span><strong>{t.name}</strong> <span class="card-text">{type_summary(t)}</span></span>
                  <Show when={props.canEdit}>
                    <button type="button" class="button secondary" onClick={() => setEditing({ ...t })}>Modifier<span class="visually-hidden"> {t.name}</span></button>
                    <button type="button" class="button danger" onClick={() => void remove(t)}>Supprimer<span class="visually-hidden"> {t.name}</span></button>
                  </Show>
                </li>
              )}
            </For>
          </ul>
        </Show>
        <Show when={props.canEdit}>
          <DialogActions onConfirm={() => setEditing({ name: '', symbol: '', kind: 'paire', count: 1, sectionMm2: null })}>Nouveau type</DialogActions>
        </Show>
      </div>
      <Show when={editing()}>
        {(t) => <TypeForm type={t()} onClose={() => setEditing(null)} onSaved={(types) => { setEditing(null); props.onChanged(types); }} />}
      </Show>
    </Modal>
  );
}

function TypeForm(props: { type: CableType; onClose: () => void; onSaved: (types: CableType[]) => void }) {
  const [t, setT] = createSignal<CableType>(props.type);
  const [count, setCount] = createSignal(String(props.type.count || ''));
  const [section, setSection] = createSignal(props.type.sectionMm2 === null ? '' : String(props.type.sectionMm2).replace('.', ','));
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const save = async (e: Event) => {
    e.preventDefault();
    const n = form_number(count());
    if (n === null || !Number.isInteger(n) || n < 1) return setError('Nombre de paires, quartes ou conducteurs : un entier d’au moins 1.');
    const s = section().trim() === '' ? null : form_number(section());
    if (section().trim() !== '' && (s === null || !(s > 0))) return setError('Section : un nombre de mm² supérieur à 0, ou rien.');
    setBusy(true);
    try {
      props.onSaved(await cables_api.cable_type_save({ ...t(), name: t().name.trim(), symbol: t().symbol.trim(), count: n, sectionMm2: s }));
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={props.type.id ? `Modifier le type « ${props.type.name} »` : 'Nouveau type de câble'} onClose={props.onClose} busy={busy()}>
      <form class="form-stack" onSubmit={(e) => void save(e)}>
        <div class="field">
          <label class="field-label" for="ct-name">Nom du type</label>
          <input id="ct-name" class="input" required maxLength={120} value={t().name} onInput={(e) => setT({ ...t(), name: e.currentTarget.value })} />
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="ct-symbol">Symbole</label>
            <input id="ct-symbol" class="input" maxLength={40} value={t().symbol} onInput={(e) => setT({ ...t(), symbol: e.currentTarget.value })} />
          </div>
          <div class="field">
            <label class="field-label" for="ct-kind">Constitution</label>
            <select id="ct-kind" class="input select" value={t().kind} onChange={(e) => setT({ ...t(), kind: e.currentTarget.value as ConductorKind })}>
              <For each={Object.entries(KIND_LABELS)}>{([v, l]) => <option value={v}>{l}</option>}</For>
            </select>
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="ct-count">Nombre</label>
            <input id="ct-count" class="input" inputMode="numeric" required value={count()} onInput={(e) => setCount(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="ct-section">Section (mm²)</label>
            <input id="ct-section" class="input" inputMode="decimal" value={section()} onInput={(e) => setSection(e.currentTarget.value)} />
          </div>
        </div>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit disabled={busy() || t().name.trim() === ''}>
          Enregistrer le type
        </DialogActions>
      </form>
    </Modal>
  );
}
