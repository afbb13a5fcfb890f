// The way from a VT book fiche to the maintenance sheet of its installation: "FDM <repère>" opens the sheet whose
// repère is the fiche's identification; otherwise "FDM" creates that sheet (type, poste, repère) and opens it.
// The book editor shows it through its slots; the project's sheets and postes are read once per project and
// read again when sheets change.
import { For, Show, createResource, createSignal, createUniqueId } from 'solid-js';
import { message_of } from '../bridge';
import { CHANGED_EVENT, maintenance_api, type MaintenanceListing } from '../api/maintenance';
import { projects_api, SYNCED_EVENT, is_open, split_records, type Project } from '../api/projects';
import type { CahierVt, Fiche } from '../api/types/cahier_vt';
import { sort_postes } from '../ui/record_rules';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { user } from '../session/session';
import { open_project_panel } from '../nav/frame_state';
import { new_sheet_for, sheet_type, type Installation, type SheetType } from './catalogue';
import { installation_of } from './panel_state';
import { FORM_TYPES, existing_sheet, proposed_installation, sheet_of_fiche } from './list_rules';

interface Sources {
  listing: MaintenanceListing;
  postes: Installation[];
}

const cache = new Map<string, Promise<Sources>>();
const [version, setVersion] = createSignal(0);
const forget = () => {
  cache.clear();
  setVersion((v) => v + 1);
};
window.addEventListener(CHANGED_EVENT, forget);
window.addEventListener(SYNCED_EVENT, forget);

async function read_sources(projectId: string): Promise<Sources> {
  const [listing, records] = await Promise.all([maintenance_api.maintenance_list(projectId), projects_api.list_project_records(projectId)]);
  return { listing, postes: sort_postes(split_records(records).records.filter((r) => r.kind === 'installation')).map(installation_of) };
}

function sources(projectId: string): Promise<Sources> {
  let found = cache.get(projectId);
  if (!found) {
    found = read_sources(projectId);
    // A failed reading is tried again by the next card that asks.
    found.catch(() => cache.delete(projectId));
    cache.set(projectId, found);
  }
  return found;
}

export function MaintenanceLink(props: { project: Project; book: CahierVt; fiche: Fiche }) {
  const types = () => (FORM_TYPES[props.fiche.template] ?? []).map((id) => sheet_type(id)).filter((t): t is SheetType => !!t?.ready);
  const [data] = createResource(
    () => (types().length > 0 ? ([props.project.id, version()] as const) : null),
    ([id]) => sources(id).then((d) => d, (f) => ({ failure: message_of(f) })),
  );
  // Whether this fiche has its maintenance sheet is unknown while the sheets cannot be read: told on the fiche.
  const failure = () => {
    const d = data();
    return d && 'failure' in d ? d.failure : null;
  };
  const read = () => {
    const d = data();
    return d && !('failure' in d) ? d : null;
  };
  const found = () => (read() ? sheet_of_fiche(props.fiche.template, props.fiche.identification, read()!.listing.items) : null);
  const unreadable = () => (read()?.listing.unreadable ?? []).map((r) => r.refusal).filter((t, i, all) => all.indexOf(t) === i).join(' ');
  const editable = () => !!read()?.listing.canEdit && is_open(props.project.status) && user()?.role !== 'reader';
  const [creating, setCreating] = createSignal(false);
  return (
    <>
    <Show when={failure()}>
      <span class="card-note" role="status" title={failure()!}>Fiche de maintenance non lue : {failure()}</span>
    </Show>
    {/* A sheet that does not read may be this fiche's: said before a new one is offered. */}
    <Show when={read() && !found() && unreadable()}>
      <span class="card-note" role="status" data-testid="vt-maintenance-unreadable">Fiche de maintenance non lue : {unreadable()}</span>
    </Show>
    <Show when={read()}>
      <Show
        when={found()}
        fallback={
          <Show when={editable()}>
            <button type="button" class="button secondary" title="Créer la fiche de maintenance de cette installation" onClick={() => setCreating(true)}>
              FDM
            </button>
            <Show when={creating()}>
              <CreateSheet project={props.project} book={props.book} fiche={props.fiche} types={types()} onClose={() => setCreating(false)} />
            </Show>
          </Show>
        }
      >
        {(s) => (
          <button type="button" class="button secondary" title="Ouvrir la fiche de maintenance" onClick={() => void open_project_panel(props.project.id, 'maintenance', s().id)}>
            FDM {s().sheet.repere}
          </button>
        )}
      </Show>
    </Show>
    </>
  );
}

function CreateSheet(props: { project: Project; book: CahierVt; fiche: Fiche; types: SheetType[]; onClose: () => void }) {
  const id = createUniqueId();
  const [postes] = createResource(() => sources(props.project.id).then((s) => s.postes));
  const [typeId, setTypeId] = createSignal(props.types[0]?.id ?? '');
  const [posteId, setPosteId] = createSignal<string | null>(null);
  const [repere, setRepere] = createSignal(props.fiche.identification.trim());
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const type = () => props.types.find((t) => t.id === typeId()) ?? props.types[0];
  const poste = () => {
    const list = postes() ?? [];
    return list.find((p) => p.id === posteId()) ?? proposed_installation(list, props.book.header.location ?? '', props.book.header.centre ?? '');
  };
  const confirm = async () => {
    const t = type();
    const p = poste();
    if (!t || !p) return;
    setBusy(true);
    setError(null);
    try {
      // Read again: a sheet made meanwhile on this poste is opened rather than made twice.
      cache.delete(props.project.id);
      const fresh = await sources(props.project.id);
      const rep = t.repere ? repere().trim() : '';
      let sheetId = existing_sheet(fresh.listing.items, t, p.id, rep)?.id;
      if (!sheetId) {
        const sheet = { ...new_sheet_for(t, p, props.project.details?.line ?? '', null), repere: rep };
        sheetId = (await maintenance_api.maintenance_save(props.project.id, null, 0, sheet)).id;
        window.dispatchEvent(new CustomEvent(CHANGED_EVENT));
      }
      props.onClose();
      await open_project_panel(props.project.id, 'maintenance', sheetId);
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Fiche de maintenance" onClose={props.onClose} busy={busy()}>
      <form class="form-stack" onSubmit={(e) => { e.preventDefault(); void confirm(); }}>
        <p class="card-text">Créée pour l’installation de la fiche {props.fiche.template} « {props.fiche.identification} », puis ouverte pour la remplir.</p>
        <Show when={props.types.length > 1} fallback={<p class="card-text">{type()?.label}</p>}>
          <div class="field">
            <label class="field-label" for={`${id}-type`}>Type de fiche</label>
            <select id={`${id}-type`} class="input select" value={typeId()} onChange={(e) => setTypeId(e.currentTarget.value)}>
              <For each={props.types}>{(t) => <option value={t.id}>{t.label}</option>}</For>
            </select>
          </div>
        </Show>
        <Show when={postes()} fallback={<p class="card-text" role="status">Chargement des postes…</p>}>
          <Show when={postes()!.length > 0} fallback={<p class="field-error">Aucun poste : créez-le dans Données d’entrée</p>}>
            <div class="field">
              <label class="field-label" for={`${id}-poste`}>Poste</label>
              <select id={`${id}-poste`} class="input select" value={poste()?.id ?? ''} onChange={(e) => setPosteId(e.currentTarget.value)}>
                <For each={postes()!}>{(p) => <option value={p.id}>{p.name}</option>}</For>
              </select>
            </div>
          </Show>
        </Show>
        <Show when={type()?.repere}>
          {(r) => (
            <div class="field">
              <label class="field-label" for={`${id}-repere`}>{r().label}</label>
              <input id={`${id}-repere`} class="input" maxLength={80} required value={repere()} onInput={(e) => setRepere(e.currentTarget.value)} />
            </div>
          )}
        </Show>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit disabled={busy() || !poste() || (!!type()?.repere && !repere().trim())}>
          Créer et ouvrir
        </DialogActions>
      </form>
    </Modal>
  );
}
