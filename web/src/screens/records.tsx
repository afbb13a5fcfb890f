// "Données d’entrée": the bases and postes of a project, with the centres of each poste.
import { For, Index, Show, createMemo, createSignal, createUniqueId, onCleanup, onMount } from 'solid-js';
import { projects_api, SYNCED_EVENT, is_open, split_records, type Project, type ProjectRecord, type ProjectRecordKind } from '../api/projects';
import type { UnreadableRow } from '../api/types/unreadable';
import { UnreadableRows } from '../ui/unreadable';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { toast_failure } from '../ui/toast';
import { collator } from '../ui/format';
import { read_centres, sort_postes, write_centres, type Centre } from '../ui/record_rules';
import { ArrowLeft, Pencil, Plus, Trash2 } from '../ui/icons';
import { user } from '../session/session';
import { AddressField, PositionField } from '../map/fields';
import { project_area, type Area } from '../map/preview';
import { InputDocuments } from '../management/inputs';
import { FieldError, ReadFailed } from '../ui/alerts';
import { message_of } from '../bridge';
import { InputOffer, TypedInputFailure, WaitingInputs, keep_typed_input, offered_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';
import { DialogActions } from '../ui/dialog_actions';

export const DESIGNATION_MESSAGE = 'Renseignez la désignation.';
export const TOO_MANY_CENTRES =
  'Trop de centres pour ce poste : retirez-en quelques-uns ou raccourcissez leurs noms.';
const POSTE_TYPES = ['PRS', 'PAI', 'SEI', 'CAI'];

/** The form of a base's or a poste's kept input among the drafts of this device. */
export const RECORD_DRAFT_FORM = 'record';

export function RecordsPanel(props: { project: Project; onBack: () => void }) {
  const id = createUniqueId();
  const [records, setRecords] = createSignal<ProjectRecord[] | null>(null);
  const [editing, setEditing] = createSignal<ProjectRecord | null>(null);
  // The kept input the dialog was opened with, taken back from the list: the dialog keeps it under its key.
  const [resumed, setResumed] = createSignal<DraftEntry<ProjectRecord> | undefined>(undefined);
  const edit = (r: ProjectRecord | null, draft?: DraftEntry<ProjectRecord>) => {
    setResumed(draft);
    setEditing(r);
  };
  const canEdit = () => user()?.role !== 'reader' && is_open(props.project.status);
  // A list that could not be read is told in its place, not shown as a project with no base nor poste.
  const [readFailure, setReadFailure] = createSignal<string | null>(null);
  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const list = await projects_api.list_project_records(props.project.id);
      if (mine === generation) {
        setRecords(list);
        setReadFailure(null);
      }
    } catch (failure) {
      if (mine !== generation) return;
      if (records()) toast_failure(failure);
      else setReadFailure(message_of(failure));
    }
  };
  // Bases and postes typed and not saved (a reload, a closed tab), offered back above the lists.
  const waiting = waiting_inputs<ProjectRecord>([RECORD_DRAFT_FORM], props.project.id, () => editing() === null);
  const onSynced = () => void reload();
  onMount(() => {
    void reload();
    window.addEventListener(SYNCED_EVENT, onSynced);
  });
  onCleanup(() => window.removeEventListener(SYNCED_EVENT, onSynced));
  // A record whose stored fields do not read is named in its card, never offered to edit (its fields are not known).
  const read = createMemo(() => split_records(records() ?? []));
  const unreadableOf = (kind: ProjectRecordKind) => split_records((records() ?? []).filter((r) => r.kind === kind)).unreadable;
  const bases = createMemo(() =>
    read().records.filter((r) => r.kind === 'site').sort((a, b) => collator.compare(a.fields.name ?? '', b.fields.name ?? '')),
  );
  const postes = createMemo(() => sort_postes(read().records.filter((r) => r.kind === 'installation')));
  const fresh = (kind: ProjectRecordKind): ProjectRecord => ({
    id: null,
    projectId: props.project.id,
    kind,
    parentId: null,
    equipmentId: null,
    revision: null,
    fields: {},
  });
  const baseName = (parent: string | null) => bases().find((b) => b.id === parent)?.fields.name ?? 'Sans base';

  return (
    <section class="page" aria-labelledby={id}>
      <div class="page-back">
        <button type="button" class="button secondary" onClick={props.onBack}>
          <ArrowLeft size={16} aria-hidden="true" /> {props.project.name}
        </button>
      </div>
      <PageHeader id={id} title="Données d’entrée" subtitle={`${props.project.number} · bases et postes du chantier`} />
      <ReadFailed what="Bases et postes non lus" message={readFailure()} onRetry={() => void reload()} />
      <WaitingInputs waiting={waiting} hidden={!canEdit()} onResume={(e) => edit(e.value, e)} />
      <Show when={records()} fallback={<Show when={!readFailure()}><p class="card-text" role="status">Chargement des données…</p></Show>}>
        <div class="project-columns">
          <RecordCard
            title="Bases"
            add="Ajouter une base"
            empty="Aucune base sur ce chantier."
            records={bases()}
            unreadable={unreadableOf('site')}
            unreadableWords={['base illisible', 'bases illisibles']}
            canEdit={canEdit()}
            name={(b) => b.fields.name}
            detail={(b) => b.fields.location || 'Adresse non renseignée'}
            onAdd={() => edit(fresh('site'))}
            onEdit={(r) => edit(r)}
          />
          <RecordCard
            title="Postes"
            add="Ajouter un poste"
            empty="Aucun poste sur ce chantier."
            records={postes()}
            unreadable={unreadableOf('installation')}
            unreadableWords={['poste illisible', 'postes illisibles']}
            canEdit={canEdit()}
            name={(r) => r.fields.name || 'Poste sans nom'}
            detail={(r) => [r.fields.type, baseName(r.parentId), r.fields.commune, r.fields.pk && `PK ${r.fields.pk}`].filter(Boolean).join(' · ')}
            onAdd={() => edit(fresh('installation'))}
            onEdit={(r) => edit(r)}
          />
        </div>
        <InputDocuments project={props.project} postes={postes()} />
      </Show>
      <Show when={editing()}>
        {(r) => (
          <RecordEditor
            record={r()}
            draft={resumed()}
            stored={r().id ? (records() ?? []).find((x) => x.id === r().id) : null}
            bases={bases()}
            region={(props.project.details.country ?? '').trim().toUpperCase() || null}
            area={project_area(props.project.details.country)}
            onClose={() => edit(null)}
            onSaved={() => {
              edit(null);
              void reload();
            }}
          />
        )}
      </Show>
    </section>
  );
}


/** A card of the project's records of one kind: each with its detail and, for an editor, its way to be changed. */
function RecordCard(props: {
  title: string;
  add: string;
  empty: string;
  records: ProjectRecord[];
  unreadable: UnreadableRow[];
  unreadableWords: [string, string];
  canEdit: boolean;
  name: (r: ProjectRecord) => string;
  detail: (r: ProjectRecord) => string;
  onAdd: () => void;
  onEdit: (r: ProjectRecord) => void;
}) {
  return (
    <article class="card">
      <div class="card-head">
        <h2 class="card-title">{props.title}</h2>
        <Show when={props.canEdit}>
          <button type="button" class="button secondary" onClick={() => props.onAdd()}>
            <Plus size={16} aria-hidden="true" /> {props.add}
          </button>
        </Show>
      </div>
      <UnreadableRows rows={props.unreadable} one={props.unreadableWords[0]} many={props.unreadableWords[1]} />
      <Show when={props.records.length > 0 || props.unreadable.length > 0} fallback={<p class="card-text">{props.empty}</p>}>
        <ul class="record-list">
          <For each={props.records}>
            {(r) => (
              <li>
                <span>
                  <strong>{props.name(r)}</strong>
                  <span class="card-text">{props.detail(r)}</span>
                </span>
                <Show when={props.canEdit}>
                  <button type="button" class="icon-button" aria-label={`Modifier ${props.name(r)}`} onClick={() => props.onEdit(r)}>
                    <Pencil size={16} aria-hidden="true" />
                  </button>
                </Show>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </article>
  );
}
function RecordEditor(props: {
  record: ProjectRecord;
  /** The kept input `record` was taken back from, and the record as saved when it is one. */
  draft?: DraftEntry<ProjectRecord>;
  stored?: ProjectRecord | null;
  bases: ProjectRecord[];
  region: string | null;
  area: Area | null;
  onClose: () => void;
  onSaved: () => void;
}) {
  const base = props.record.kind === 'site';
  const [fields, setFields] = createSignal<Record<string, string>>({ ...props.record.fields });
  const [parent, setParent] = createSignal<string | null>(props.record.parentId);
  const [centres, setCentres] = createSignal<Centre[]>(read_centres(props.record.fields.centres));
  const [error, setError] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  const f = (k: string) => fields()[k] ?? '';
  const set = (k: string, v: string) => setFields({ ...fields(), [k]: v });
  const types = () => (f('type') && !POSTE_TYPES.includes(f('type')) ? [...POSTE_TYPES, f('type')] : POSTE_TYPES);
  // What is typed is kept on this device from the first key, as the record it would save.
  const as_typed = (r: ProjectRecord, parentId: string | null, f: Record<string, string>, c: Centre[]): ProjectRecord => ({
    ...r,
    parentId: base ? null : parentId,
    fields: base ? { ...f } : { ...f, centres: write_centres(c) },
  });
  const typedRecord = () => as_typed(props.record, parent(), fields(), centres());
  // Taken back, the input is compared with the record as saved, not with itself.
  const from = props.stored ?? props.record;
  const opened = JSON.stringify(as_typed(props.record, from.parentId, { ...from.fields }, read_centres(from.fields.centres)));
  // A saved base or poste opened from its card while its input waits offers that input first, and holds its fields
  // until it is answered, so that the waiting input is never typed over.
  const offered = offered_input<ProjectRecord>(RECORD_DRAFT_FORM, props.record.projectId, props.draft ? null : props.record.id,
    () => true, (v) => JSON.stringify(v) !== opened);
  const typed = keep_typed_input({
    form: RECORD_DRAFT_FORM,
    projectId: props.record.projectId,
    id: () => props.record.id,
    resumed: props.draft,
    label: () => `${base ? 'Base' : 'Poste'} · ${f('name').trim() || 'sans désignation'}`,
    value: typedRecord,
    dirty: () => JSON.stringify(typedRecord()) !== opened,
    held: offered.holding,
  });
  const resume = (v: ProjectRecord, e: DraftEntry<ProjectRecord>) => {
    typed.taken(e.key);
    setFields({ ...v.fields });
    setParent(v.parentId);
    setCentres(read_centres(v.fields.centres));
  };

  const save = async (e: Event) => {
    e.preventDefault();
    if (f('name').trim() === '') {
      setError(DESIGNATION_MESSAGE);
      return;
    }
    const out: Record<string, string> = { ...fields(), name: f('name').trim() };
    if (!base) {
      const text = write_centres(centres());
      if (text.length > 4000) {
        setError(TOO_MANY_CENTRES);
        return;
      }
      out.centres = text;
    }
    setError(null);
    setBusy(true);
    try {
      await projects_api.save_project_record({ ...props.record, parentId: base ? null : parent(), fields: out });
      typed.saved();
      props.onSaved();
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  const text = (key: string, label: string, max: number, placeholder?: string, filter?: (s: string) => string) => (
    <div class="field">
      <label class="field-label" for={`record-${key}`}>
        {label}
      </label>
      <input
        id={`record-${key}`}
        class="input"
        maxLength={max}
        placeholder={placeholder}
        value={f(key)}
        onInput={(e) => {
          const v = filter ? filter(e.currentTarget.value) : e.currentTarget.value;
          if (v !== e.currentTarget.value) e.currentTarget.value = v;
          set(key, v);
        }}
      />
    </div>
  );
  const title = () => `${props.record.id ? 'Modifier' : 'Ajouter'} ${base ? 'une base' : 'un poste'}`;
  return (
    <Modal title={title()} onClose={props.onClose} busy={busy()} wide>
      <form class="form-stack" onSubmit={save} noValidate>
        <InputOffer offered={offered} revision={props.record.revision ?? 0} onResume={resume} />
        <TypedInputFailure input={typed} />
        <fieldset class="form-stack plain-fieldset" disabled={offered.holding()}>
        {text('name', 'Désignation *', 200, base ? 'Base de Vémars' : 'Poste SEI 13')}
        <Show
          when={base}
          fallback={
            <>
              <div class="field-row">
                <div class="field">
                  <label class="field-label" for="record-type">Type de Poste</label>
                  <select id="record-type" class="input select" value={f('type')} onChange={(e) => set('type', e.currentTarget.value)}>
                    <option value="">—</option>
                    <For each={types()}>{(t) => <option value={t} selected={t === f('type')}>{t}</option>}</For>
                  </select>
                </div>
                <div class="field">
                  <label class="field-label" for="record-parent">Base de rattachement</label>
                  <select id="record-parent" class="input select" value={parent() ?? ''} onChange={(e) => setParent(e.currentTarget.value || null)}>
                    <option value="">Sans base</option>
                    <For each={props.bases}>{(b) => <option value={b.id!} selected={b.id === parent()}>{b.fields.name}</option>}</For>
                  </select>
                </div>
              </div>
              <div class="field-row">
                {text('commune', 'Commune / gare', 200)}
                {text('lineName', 'Nom de la ligne', 200)}
              </div>
              <div class="field-row three">
                {text('line', 'N° de ligne', 40)}
                {text('track', 'Voie', 40)}
                {text('pk', 'PK', 40, '456+194', (s) => s.replace(/[^0-9+.,]/g, ''))}
              </div>
              <PositionField id="record-position" value={f('position')} address={f('commune')} area={props.area} onChange={(v) => set('position', v)} />
              <fieldset class="fieldset">
                <legend>Centres du poste</legend>
                <p class="field-hint">
                  Facultatif. Pour un poste qui gère plusieurs centres (LGV KM Centre 456…) : les fiches de maintenance s’y rattachent d’après leur PK.
                </p>
                <Index each={centres()}>
                  {(c, i) => {
                    const patch = (p: Partial<Centre>) => setCentres(centres().map((x, j) => (j === i ? { ...x, ...p } : x)));
                    return (
                      <div class="field-row centre-row">
                        <input class="input" aria-label={`Nom du centre ${i + 1}`} maxLength={60} value={c().n} onInput={(e) => patch({ n: e.currentTarget.value })} />
                        <input class="input" aria-label={`PK du centre ${i + 1}`} maxLength={20} value={c().pk} onInput={(e) => patch({ pk: e.currentTarget.value })} />
                        <input class="input" aria-label={`Zone d’action du centre ${i + 1} : de`} maxLength={20} value={c().de} onInput={(e) => patch({ de: e.currentTarget.value })} />
                        <input class="input" aria-label={`Zone d’action du centre ${i + 1} : à`} maxLength={20} value={c().a} onInput={(e) => patch({ a: e.currentTarget.value })} />
                        <button type="button" class="icon-button" aria-label={`Retirer le centre ${i + 1}`} onClick={() => setCentres(centres().filter((_, j) => j !== i))}>
                          <Trash2 size={16} aria-hidden="true" />
                        </button>
                      </div>
                    );
                  }}
                </Index>
                <button
                  type="button"
                  class="button secondary"
                  onClick={() => setCentres([...centres(), { id: crypto.randomUUID(), n: '', pk: '', de: '', a: '' }])}
                >
                  <Plus size={16} aria-hidden="true" /> Ajouter un centre
                </button>
              </fieldset>
            </>
          }
        >
          <AddressField
            id="record-location"
            label="Adresse"
            placeholder="Rechercher l’adresse de la base…"
            value={f('location')}
            position={f('position')}
            region={props.region}
            area={props.area}
            onChange={(address, position) => setFields({ ...fields(), location: address, position })}
          />
          {text('contact', 'Responsable / contact', 200)}
          <div class="field">
            <label class="field-label" for="record-notes">Notes</label>
            <textarea id="record-notes" class="input" rows={3} maxLength={4000} value={f('notes')} onInput={(e) => set('notes', e.currentTarget.value)} />
          </div>
        </Show>
        </fieldset>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit busy={busy()} disabled={offered.holding()}>
          {busy() ? 'Enregistrement…' : 'Enregistrer'}
        </DialogActions>
      </form>
    </Modal>
  );
}
