// The project folder "Fiches de travaux": the equipment reference (CDV, BSP, DCV) edited or pasted from a
// spreadsheet, the sheets created from it, printed in A3 for the agents, filled on return with their "Bilan",
// their scan, and their deletion.
import { For, Index, Show, createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, onMount } from 'solid-js';
import { work_sheets_api, WORK_SHEETS_CHANGED, type WorkSheetItem } from '../api/work_sheets';
import { message_of } from '../bridge';
import { register_editor_save } from '../registries';
import { confirm } from '../ui/confirm';
import { Modal } from '../ui/modal';
import { PrintButton } from '../pdf/print_action';
import { PreviewButton } from '../pdf/print_preview';
import { ScanView } from './scan_view';
import {
  QUANTITIES, READINGS, SHEET_TYPES, bilan, changed_ranges, empty_reference, french_decimal, frequency_text, merge_rows, number_text,
  new_sheet, out_line, out_of_range, parse_paste, paste_columns, paste_hint, range_note, take_ranges, TYPE_DESCRIPTIONS, with_typed_agents,
  type Family, type Reference, type SheetType, type WorkSheet, WORK_SHEET_SAVE_RUNNING,
} from './rules';
import { work_sheet_pdf } from './pdf';
import '../library.css';
import { FieldError, Notice, ReadFailed } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';
import type { UnreadableRow } from '../api/types/unreadable';
import { plural } from '../ui/format';
import { DialogActions } from '../ui/dialog_actions';
import { may_leave, register_leave_guard } from '../nav/leave_guard';
import { draft_box, list_drafts, type DraftEntry } from '../session/drafts';
import { DraftOffer, DraftsCard } from '../session/drafts_view';
import { TypedInputFailure, WaitingInputs, keep_typed_input, waiting_inputs } from '../session/form_draft';
import { Tabs } from '../ui/tabs';

/** A work sheet's draft: the sheet, and an agent's name typed but not yet added. */
interface SheetDraft {
  sheet: WorkSheet;
  agent: string;
}
const SHEET_FORM = 'work-sheet';
/** The first dialog of a new sheet, kept before the sheet exists. */
const NEW_SHEET_FORM = 'work-sheet-new';
const REFERENCE_FORM = 'work-sheet-reference';
/** The reference is one record of the project: its draft has one key. */
const REFERENCE_KEY = 'consignes';

/**
 * The draft and the ways out of an editor of this folder: kept after every change, offered back when the editor
 * opens with one, dropped once saved or left without saving; every way out asks while input is unsaved.
 */
function editor_draft<T>(form: string, projectId: string, key: string, o: {
  editable: () => boolean; dirty: () => boolean; value: () => T; revision: () => number; label: () => string;
  resumed?: DraftEntry<T>; restore: (v: T) => void; question: () => { title: string; message: string; confirm: string };
}) {
  const box = draft_box<T>(form, projectId);
  let listed = !!o.resumed;
  const [offer, setOffer] = createSignal<DraftEntry<T> | null>(null);
  createEffect(on(o.value, (v) => {
    if (!o.editable()) return;
    if (o.dirty()) box.keep(key, v, o.revision(), o.label());
    else box.drop(key, listed);
  }, { defer: true }));
  if (!o.resumed && o.editable()) {
    list_drafts<T>(form, projectId).then((found) => setOffer(found.find((d) => d.key === key) ?? null)).catch(() => undefined);
  }
  const abandon = () => box.drop(key, listed);
  onCleanup(register_leave_guard({ dirty: () => o.editable() && o.dirty(), question: o.question, discard: abandon }));
  onCleanup(() => box.close());
  return {
    box, offer, abandon,
    saved: () => { box.drop(key, listed); listed = false; setOffer(null); },
    resume: (e: DraftEntry<T>) => { listed = true; setOffer(null); o.restore(e.value); },
    discardOffer: (e: DraftEntry<T>) => { setOffer(null); box.drop(e.key, true); },
    /** The editor's own way back: asks while input is unsaved. */
    leave: async (done: () => void) => { if (await may_leave()) done(); },
  };
}

function DraftLines<T>(props: { d: ReturnType<typeof editor_draft<T>>; revision: number }) {
  return (
    <>
      <DraftOffer entry={props.d.offer()} revision={props.revision} onResume={props.d.resume} onDiscard={props.d.discardOffer} />
      <FieldError message={props.d.box.failure() && `Saisie non conservée sur cet appareil : ${props.d.box.failure()}`} />
    </>
  );
}

const FAMILY_HINTS: Record<Family, string> = {
  cdv: 'Un CDV par ligne, dans l’ordre de parcours de la voie (PK croissants ou décroissants). Les plages sont imprimées sur les fiches ; Icc n’a qu’un seuil bas (A).',
  bsp: 'Une BSP par ligne. Plages : UA= (V=), UA~ (88–117 ou 133–177 selon la BSP), UB~, UTB~ (V~).',
  dcv: 'Un DCV par ligne. Plages facultatives : une grandeur sans plage est seulement relevée ; l’isolement n’a qu’un seuil bas (MΩ).',
};

const french_date = (iso: string) => iso.split('-').reverse().join('/');
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

export function WorkSheetsPanel(props: { project: { id: string; number: string; name: string }; onBack: () => void }) {
  const id = createUniqueId();
  const [items, setItems] = createSignal<WorkSheetItem<WorkSheet>[] | null>(null);
  const [reference, setReference] = createSignal<{ id: string | null; revision: number; doc: Reference }>({ id: null, revision: 0, doc: empty_reference() });
  const [canEdit, setCanEdit] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const [view, setView] = createSignal<'list' | 'reference' | 'new' | { sheet: string }>('list');
  // What the last save from a view left said above the list, until another view opens.
  const [done, setDone] = createSignal<string | null>(null);
  createEffect(on(view, (v) => v !== 'list' && setDone(null), { defer: true }));
  // Sheets and the reference whose input was kept without being saved, offered back above the list.
  const [drafts, setDrafts] = createSignal<DraftEntry<SheetDraft | Reference>[]>([]);
  const [resumed, setResumed] = createSignal<DraftEntry<SheetDraft | Reference> | undefined>(undefined);
  const [draftsFailure, setDraftsFailure] = createSignal<string | null>(null);
  const reloadDrafts = async () => {
    try {
      const [sheets, reference] = await Promise.all([
        list_drafts<SheetDraft>(SHEET_FORM, props.project.id),
        list_drafts<Reference>(REFERENCE_FORM, props.project.id),
      ]);
      setDrafts([...reference, ...sheets]);
      setDraftsFailure(null);
    } catch (failure) {
      setDraftsFailure(message_of(failure));
    }
  };
  createEffect(() => {
    if (view() === 'list') void reloadDrafts();
  });
  const waitingNew = waiting_inputs<NewSheetInput>([NEW_SHEET_FORM], props.project.id, () => view() === 'list');
  // A new sheet's first dialog taken back from the list opens with what was typed in it.
  const [resumedNew, setResumedNew] = createSignal<DraftEntry<NewSheetInput> | undefined>(undefined);
  const openNew = (draft?: DraftEntry<NewSheetInput>) => {
    setResumedNew(draft);
    setView('new');
  };
  const sheetsBox = draft_box<unknown>(SHEET_FORM, props.project.id);
  const referenceBox = draft_box<unknown>(REFERENCE_FORM, props.project.id);
  const resumeDraft = (e: DraftEntry<SheetDraft | Reference>) => {
    setResumed(e);
    setView(e.key === REFERENCE_KEY ? 'reference' : { sheet: e.key });
  };
  const discardDraft = (e: DraftEntry<SheetDraft | Reference>) => {
    (e.key === REFERENCE_KEY ? referenceBox : sheetsBox).drop(e.key, true);
    setDrafts((list) => list.filter((x) => x.key !== e.key));
  };
  const showList = () => {
    setResumed(undefined);
    setView('list');
  };

  // The list that could not be read is told where it stands; the reference is not known then, so neither it nor a
  // new sheet built on it opens.
  const [listFailure, setListFailure] = createSignal<string | null>(null);
  const [unreadable, setUnreadable] = createSignal<UnreadableRow[]>([]);
  const load = async () => {
    try {
      const list = await work_sheets_api.work_sheet_list(props.project.id);
      setItems(list.items as unknown as WorkSheetItem<WorkSheet>[]);
      setUnreadable(list.unreadable);
      if (list.consignes) setReference({ id: list.consignes.id, revision: list.consignes.revision, doc: { ...empty_reference(), ...(list.consignes.doc as Partial<Reference>) } });
      setCanEdit(list.canEdit);
      setListFailure(null);
    } catch (failure) {
      setListFailure(message_of(failure));
    }
  };
  onMount(() => void load());
  const changed = () => window.dispatchEvent(new CustomEvent(WORK_SHEETS_CHANGED, { detail: { projectId: props.project.id } }));

  const current = createMemo(() => {
    const v = view();
    return typeof v === 'object' ? items()?.find((i) => i.id === v.sheet) ?? null : null;
  });
  // Only the sheets that still exist are offered; the reference always is.
  const offered = () => drafts().filter((d) => d.key === REFERENCE_KEY || (items() ?? []).some((i) => i.id === d.key));

  return (
    <section class="page" aria-labelledby={id}>
      <div class="page-back">
        <button type="button" class="button secondary" onClick={props.onBack}>
          {props.project.name}
        </button>
      </div>
      <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
        Fiches de travaux
      </h1>
      <p class="page-subtitle">Relevés à imprimer pour les agents, contrôle des valeurs au retour du terrain.</p>
      <FieldError message={error()} />
      <Show when={view() === 'list'}>
        <Notice message={done()} />
        <Show when={canEdit()}>
          <DraftsCard entries={offered()} onResume={resumeDraft} onDiscard={discardDraft} failure={draftsFailure()} onRetry={() => void reloadDrafts()} />
          <WaitingInputs waiting={waitingNew} onResume={(e) => openNew(e)} />
        </Show>
        <div class="button-row">
          <button type="button" class="button secondary" disabled={items() === null} onClick={() => { setResumed(undefined); setView('reference'); }}>
            Référentiel
          </button>
          <Show when={canEdit()}>
            <button type="button" class="button primary" disabled={items() === null} onClick={() => openNew()}>
              Nouvelle fiche de travail
            </button>
          </Show>
        </div>
        <ReadFailed what="Fiches de travaux non lues" message={listFailure()} onRetry={() => void load()} testid="work-sheets-read-failed" />
        <UnreadableRows rows={unreadable()} one="fiche de travail illisible" many="fiches de travail illisibles" testid="work-sheets-unreadable" />
        <Show when={items()} fallback={<Show when={!listFailure()}><p class="card-text" role="status">Chargement des fiches…</p></Show>}>
          <Show
            when={items()!.length > 0 || unreadable().length > 0}
            fallback={
              <div class="empty-state">
                <p class="card-title">Aucune fiche de travail : créez-en une pour la prochaine intervention.</p>
                <p class="card-text">Commencez par le référentiel (CDV, BSP, DCV : repères, fréquences, PK, plages min/max), puis créez une fiche.</p>
              </div>
            }
          >
            <ul class="record-list">
              <For each={items()}>
                {(it) => (
                  <li class="card">
                    <p class="card-title">{it.doc.title}</p>
                    <p class="card-text">{bilan(it.doc, french_date).text}</p>
                    <button type="button" class="button secondary" onClick={() => { setResumed(undefined); setView({ sheet: it.id }); }}>
                      Ouvrir<span class="visually-hidden"> {it.doc.title}</span>
                    </button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
        </Show>
      </Show>
      <Show when={view() === 'reference'}>
        <ReferenceEditor
          projectId={props.project.id}
          reference={reference()}
          canEdit={canEdit()}
          resumed={resumed() as DraftEntry<Reference> | undefined}
          onClose={showList}
          onSaved={(r) => {
            setReference(r);
            changed();
            showList();
            const n = r.doc.cdv.length + r.doc.bsp.length + r.doc.dcv.length;
            setDone(`Référentiel enregistré : ${plural(n, 'équipement', 'équipements')}.`);
          }}
        />
      </Show>
      <Show when={view() === 'new'}>
        <NewSheet
          projectId={props.project.id}
          reference={reference().doc}
          resumed={resumedNew()}
          onClose={() => setView('list')}
          onCreate={async (sheet) => {
            try {
              const saved = await work_sheets_api.work_sheet_save(props.project.id, null, 0, sheet);
              changed();
              await load();
              setView({ sheet: saved.id });
              return true;
            } catch (failure) {
              setError(message_of(failure));
              return false;
            }
          }}
        />
      </Show>
      <Show when={current()}>
        {(it) => (
          <SheetEditor
            project={props.project}
            item={it()}
            reference={reference().doc}
            canEdit={canEdit()}
            resumed={resumed() as DraftEntry<SheetDraft> | undefined}
            onClose={showList}
            onChanged={async () => {
              changed();
              await load();
            }}
            onDeleted={async () => {
              changed();
              showList();
              await load();
            }}
          />
        )}
      </Show>
    </section>
  );
}

function ReferenceEditor(props: {
  projectId: string;
  reference: { id: string | null; revision: number; doc: Reference };
  canEdit: boolean;
  resumed?: DraftEntry<Reference>;
  onClose: () => void;
  onSaved: (r: { id: string | null; revision: number; doc: Reference }) => void;
}) {
  const [family, setFamily] = createSignal<Family>('cdv');
  const [doc, setDoc] = createSignal<Reference>(structuredClone(props.resumed?.value ?? props.reference.doc));
  const [paste, setPaste] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const dirty = () => JSON.stringify(doc()) !== JSON.stringify(props.reference.doc);
  const draft = editor_draft<Reference>(REFERENCE_FORM, props.projectId, REFERENCE_KEY, {
    editable: () => props.canEdit, dirty, value: doc, revision: () => props.reference.revision, label: () => 'Référentiel des équipements',
    resumed: props.resumed, restore: (v) => setDoc(structuredClone(v)),
    question: () => ({ title: 'Quitter sans enregistrer ?', message: 'Les modifications du référentiel seront perdues.', confirm: 'Quitter' }),
  });
  const close = () => void draft.leave(props.onClose);
  const save = async () => {
    try {
      const saved = await work_sheets_api.work_sheet_save(props.projectId, props.reference.id, props.reference.revision, { ...doc(), docType: 'consignes' });
      draft.saved();
      props.onSaved({ id: saved.id, revision: saved.revision, doc: doc() });
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  const apply_paste = () => {
    const rows = parse_paste(paste() ?? '', family());
    setDoc((d) => ({ ...d, [family()]: merge_rows(d[family()], rows) }));
    setPaste(null);
  };
  return (
    <article class="card stack" aria-label="Référentiel des équipements">
      <Tabs
        label="Familles d’équipements"
        tabs={(['cdv', 'bsp', 'dcv'] as Family[]).map((f) => ({ id: f, label: f.toUpperCase() }))}
        selected={family()}
        onSelect={setFamily}
      />
      <DraftLines d={draft} revision={props.reference.revision} />
      <p class="card-note">{FAMILY_HINTS[family()]}</p>
      <div class="table-scroll">
        <table class="table">
          <thead>
            <tr>
              <For each={paste_columns(family())}>{(c) => <th scope="col">{c}</th>}</For>
            </tr>
          </thead>
          <tbody>
            <For each={doc()[family()]}>
              {(r) => (
                <tr>
                  <td>{r.marker}</td>
                  <Show when={family() === 'cdv'}>
                    <td>{frequency_text(r.frequency)}</td>
                    <td>{r.track}</td>
                    <td>{r.pk}</td>
                  </Show>
                  <For each={QUANTITIES[family()]}>
                    {(q) => (
                      <Show when={!q.lowOnly} fallback={<td>{number_text(r.ranges[q.id]?.min)}</td>}>
                        <td>{number_text(r.ranges[q.id]?.min)}</td>
                        <td>{number_text(r.ranges[q.id]?.max)}</td>
                      </Show>
                    )}
                  </For>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </div>
      <Show when={props.canEdit}>
        <button type="button" class="button secondary" onClick={() => setPaste('')}>
          Coller depuis un tableur
        </button>
      </Show>
      <FieldError message={error()} />
      <div class="button-row">
        <button type="button" class="button secondary" onClick={close}>
          Fermer
        </button>
        <Show when={props.canEdit}>
          <button type="button" class="button primary" disabled={!dirty()} onClick={() => void save()}>
            Enregistrer le référentiel
          </button>
        </Show>
      </div>
      <Show when={paste() !== null}>
        <Modal title="Coller depuis un tableur" onClose={() => setPaste(null)}>
          <div class="form-stack">
            <p class="card-text">Colonnes attendues : {paste_hint(family())} — avec la ligne d’en-tête si possible.</p>
            <p class="card-note">Ajoutez ou complétez le référentiel en une seule fois.</p>
            <div class="field">
              <label class="field-label" for="ws-paste">Lignes copiées</label>
              <textarea id="ws-paste" class="input" rows={8} value={paste() ?? ''} onInput={(e) => setPaste(e.currentTarget.value)} />
            </div>
            <DialogActions onCancel={() => setPaste(null)} onConfirm={apply_paste}>
              Compléter le référentiel
            </DialogActions>
          </div>
        </Modal>
      </Show>
    </article>
  );
}

/** The first dialog's choices as typed. */
interface NewSheetInput {
  type: SheetType;
  poste: string;
  centre: string;
  track: string;
  unticked: string[];
}

function NewSheet(props: {
  projectId: string; reference: Reference; resumed?: DraftEntry<NewSheetInput>; onClose: () => void; onCreate: (sheet: WorkSheet) => Promise<boolean>;
}) {
  const from = props.resumed?.value;
  const [type, setType] = createSignal<SheetType>(from?.type ?? 'cdv-voie');
  const [poste, setPoste] = createSignal(from?.poste ?? '');
  const [centre, setCentre] = createSignal(from?.centre ?? '');
  const [track, setTrack] = createSignal(from?.track ?? '');
  const family = () => SHEET_TYPES.find((t) => t.id === type())!.family;
  const [unticked, setUnticked] = createSignal<string[]>(from?.unticked ?? []);
  const rows = () => props.reference[family()];
  // What is typed is kept on this device from the first key, each new sheet's under a key of its own, and offered
  // back above the list.
  const input = (): NewSheetInput => ({ type: type(), poste: poste(), centre: centre(), track: track(), unticked: unticked() });
  const opened = JSON.stringify(input());
  const typed = keep_typed_input({
    form: NEW_SHEET_FORM,
    projectId: props.projectId,
    id: () => null,
    resumed: props.resumed,
    label: () => `Nouvelle fiche de travail${poste().trim() ? ` · ${poste().trim()}` : ''}`,
    value: input,
    dirty: () => JSON.stringify(input()) !== opened,
  });
  return (
    <Modal title="Nouvelle fiche de travail" onClose={props.onClose} wide>
      <form
        class="form-stack"
        onSubmit={(e) => {
          e.preventDefault();
          const markers = rows().map((r) => r.marker).filter((m) => !unticked().includes(m));
          void props
            .onCreate(new_sheet(type(), props.reference, markers, { poste: poste(), centre: centre(), track: type() === 'cdv-voie' ? track() : '' }, today()))
            .then((ok) => ok && typed.saved());
        }}
      >
        <TypedInputFailure input={typed} />
        <p class="card-text">Choisissez le relevé, le lieu, puis les équipements.</p>
        <Show when={TYPE_DESCRIPTIONS[type()]}>
          <p class="card-note">{TYPE_DESCRIPTIONS[type()]}</p>
        </Show>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="ws-type">Relevé</label>
            <select id="ws-type" class="input select" value={type()} onChange={(e) => setType(e.currentTarget.value as SheetType)}>
              <For each={SHEET_TYPES.filter((t) => t.offered)}>{(t) => <option value={t.id}>{t.label}</option>}</For>
            </select>
          </div>
          <div class="field">
            <label class="field-label" for="ws-poste">Poste</label>
            <input id="ws-poste" class="input" value={poste()} onInput={(e) => setPoste(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="ws-centre">Centre</label>
            <input id="ws-centre" class="input" placeholder="Tous les centres" value={centre()} onInput={(e) => setCentre(e.currentTarget.value)} />
          </div>
          <Show when={type() === 'cdv-voie'}>
            <div class="field">
              <label class="field-label" for="ws-track">Voie</label>
              <input id="ws-track" class="input" value={track()} onInput={(e) => setTrack(e.currentTarget.value)} />
            </div>
          </Show>
        </div>
        <fieldset class="fieldset">
          <legend>Équipements</legend>
          <div class="check-grid">
            <For each={rows()}>
              {(r) => (
                <label class="checkbox-row">
                  <input
                    type="checkbox"
                    checked={!unticked().includes(r.marker)}
                    onChange={(e) => setUnticked((u) => (e.currentTarget.checked ? u.filter((m) => m !== r.marker) : [...u, r.marker]))}
                  />
                  {r.marker}
                </label>
              )}
            </For>
          </div>
        </fieldset>
        <p class="card-note">Les plages min/max sont copiées du référentiel à la création : la fiche reste celle imprimée pour le terrain.</p>
        <DialogActions onCancel={props.onClose} submit>
          Créer la fiche
        </DialogActions>
      </form>
    </Modal>
  );
}

function SheetEditor(props: {
  project: { id: string; number: string; name: string };
  item: WorkSheetItem<WorkSheet>;
  reference: Reference;
  canEdit: boolean;
  resumed?: DraftEntry<SheetDraft>;
  onClose: () => void;
  onChanged: () => Promise<void>;
  onDeleted: () => Promise<void>;
}) {
  const [sheet, setSheet] = createSignal<WorkSheet>(structuredClone(props.resumed?.value.sheet ?? props.item.doc));
  const [revision, setRevision] = createSignal(props.item.revision);
  const [agent, setAgent] = createSignal(props.resumed?.value.agent ?? '');
  // The sheet as last saved: what is typed since is the draft, and what every way out asks about.
  const [savedDoc, setSavedDoc] = createSignal<WorkSheet>(props.item.doc);
  const [saving, setSaving] = createSignal(false);
  const dirty = () => JSON.stringify(sheet()) !== JSON.stringify(savedDoc()) || agent().trim() !== '';
  const draftValue = createMemo(() => ({ sheet: sheet(), agent: agent() }));
  const draft = editor_draft<SheetDraft>(SHEET_FORM, props.project.id, props.item.id, {
    editable: () => props.canEdit, dirty, value: draftValue, revision, label: () => sheet().title,
    resumed: props.resumed, restore: (v) => { setSheet(structuredClone(v.sheet)); setAgent(v.agent); },
    question: () => ({ title: 'Quitter sans enregistrer ?', message: `Les valeurs saisies sur « ${sheet().title} » ne sont pas enregistrées : elles seront perdues.`, confirm: 'Quitter sans enregistrer' }),
  });
  const [error, setError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [deleting, setDeleting] = createSignal(false);
  const [showScan, setShowScan] = createSignal(false);
  const [sure, setSure] = createSignal(false);
  const b = createMemo(() => bilan(sheet(), french_date));
  const changedRanges = createMemo(() => changed_ranges(sheet(), props.reference));

  // The names left in the agents' field are the sheet's too: saved with it, printed on it, never dropped.
  const current = () => with_typed_agents(sheet(), agent());
  const send = async (given: WorkSheet) => {
    const next = with_typed_agents(given, agent());
    setSheet(next);
    setAgent('');
    setSaving(true);
    try {
      const saved = await work_sheets_api.work_sheet_save(props.project.id, props.item.id, revision(), next);
      setRevision(saved.revision);
      setSavedDoc(next);
      if (JSON.stringify(sheet()) === JSON.stringify(next) && !agent().trim()) draft.saved();
      setError(null);
      setNotice(`Fiche « ${next.title} » enregistrée.`);
    } catch (failure) {
      setNotice(null);
      setError(message_of(failure));
      throw failure;
    } finally {
      setSaving(false);
    }
    await props.onChanged();
  };
  const save = (next: WorkSheet) => send(next).catch(() => undefined);
  // A synchronisation first saves the values typed here.
  onCleanup(register_editor_save({
    editable: () => props.canEdit,
    dirty: () => JSON.stringify(current()) !== JSON.stringify(savedDoc()),
    saving,
    save: () => send(sheet()),
    running: WORK_SHEET_SAVE_RUNNING,
  }));
  // The sheet as printed for the agents: the first print of a sheet with nothing entered yet records its date.
  const printed = async (): Promise<WorkSheet> => {
    let s = current();
    if (!s.imprimeeLe && b().entered === 0) {
      s = { ...s, imprimeeLe: today() };
      await save(s);
    }
    return s;
  };
  const printBytes = async () => work_sheet_pdf(await printed(), props.project, new Date());
  const fileName = () => `${sheet().title}.pdf`;
  const savePdf = async () => {
    try {
      const s = await printed();
      const bytes = await work_sheet_pdf(s, props.project, new Date());
      const path = await work_sheets_api.work_sheet_save_file(props.project.id, bytes, `${s.title}.pdf`);
      // Null: the save dialog was cancelled.
      if (path) setNotice(`PDF enregistré : ${path}`);
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  const attach = async (file: File | undefined) => {
    if (!file) return;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const reply = await work_sheets_api.work_sheet_scan_import(props.project.id, file.name, bytes);
      await save({ ...sheet(), scan: reply });
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  const remove_scan = async () => {
    const s = sheet().scan;
    if (!s || !(await confirm('Supprimer définitivement le scan ?', `${s.name} — effacé de ce poste, du serveur et de l’historique : il ne peut pas être restauré.`, 'Supprimer', true))) return;
    await save({ ...sheet(), scan: null });
  };
  const remove = async () => {
    try {
      await work_sheets_api.work_sheet_delete(props.project.id, props.item.id, revision());
      await props.onDeleted();
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  // The reading columns of the sheet's type, made once a type: rows keyed by new objects at every key would make
  // their inputs again and lose the focus after the first key.
  const columns = createMemo(() => READINGS[sheet().type].flatMap((r) => r.sides.map((side) => ({ q: r.quantity, side }))), undefined, {
    equals: (a, b) => a.length === b.length && a.every((c, i) => c.q === b[i].q && c.side === b[i].side),
  });
  const set_value = (marker: string, key: string, value: string) =>
    setSheet((s) => ({ ...s, rows: s.rows.map((r) => (r.marker === marker ? { ...r, values: { ...r.values, [key]: value } } : r)) }));

  return (
    <article class="card stack" aria-label={sheet().title}>
      <div class="card-head">
        <h2 class="card-title">{sheet().title}</h2>
        <button type="button" class="button secondary" onClick={() => void draft.leave(props.onClose)}>
          Fermer
        </button>
      </div>
      <DraftLines d={draft} revision={revision()} />
      <FieldError message={error()} />
      <Notice message={notice()} />
      <Show when={changedRanges().length}>
        <p class="notice notice-warning">
          Les plages du référentiel ont changé depuis la création de la fiche ({changedRanges().join(', ')}).{' '}
          <button type="button" class="link-button" onClick={() => void save(take_ranges(sheet(), props.reference))}>
            Reprendre les plages
          </button>
        </p>
      </Show>
      <div class="field">
        <label class="field-label" for="ws-agent">Agents</label>
        <input
          id="ws-agent"
          class="input"
          placeholder="Nom de l’agent, puis Entrée (vide : saisie à la main)"
          value={agent()}
          onInput={(e) => setAgent(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ',' || e.key === ';') {
              e.preventDefault();
              setSheet((s) => with_typed_agents(s, agent()));
              setAgent('');
            }
          }}
        />
        <p class="card-note">{sheet().agents.join(', ')}</p>
      </div>
      <Show when={sheet().type === 'cdv-voie'}>
        <div class="field">
          <label class="field-label" for="ws-supply">Alimentation du centre (V=)</label>
          <input id="ws-supply" class="input" value={sheet().supply} onInput={(e) => { const v = e.currentTarget.value; setSheet((s) => ({ ...s, supply: v })); }} />
        </div>
      </Show>
      <div class="table-scroll">
        <table class="table">
          <thead>
            <tr>
              <th scope="col">Équipement</th>
              <For each={columns()}>
                {(c) => <th scope="col">{c.side === '—' ? c.q : `${c.q} ${c.side}`}</th>}
              </For>
            </tr>
          </thead>
          <tbody>
            <Index each={sheet().rows}>
              {(row) => (
                <tr>
                  <th scope="row">
                    {row().marker}
                    <Show when={!Object.keys(row().ranges).length}>
                      <span class="card-note"> Aucune plage min/max : valeurs non contrôlées. Complétez le référentiel.</span>
                    </Show>
                  </th>
                  <For each={columns()}>
                    {(c) => {
                      const key = `${c.q}|${c.side}`;
                      const out = () => out_of_range(row().values[key] ?? '', row().ranges[c.q]);
                      return (
                        <td>
                          <input
                            class="input"
                            aria-label={`${row().marker} ${c.q} ${c.side} ${range_note(row().ranges[c.q])}`}
                            value={row().values[key] ?? ''}
                            onInput={(e) => set_value(row().marker, key, e.currentTarget.value)}
                            onChange={(e) => {
                              const v = french_decimal(e.currentTarget.value);
                              if (v !== e.currentTarget.value) set_value(row().marker, key, v);
                            }}
                          />
                          <Show when={out()}>
                            <span class="field-error">Hors tolérance</span>
                          </Show>
                        </td>
                      );
                    }}
                  </For>
                </tr>
              )}
            </Index>
          </tbody>
        </table>
      </div>
      <section aria-label="Bilan">
        <h3 class="section-title">Bilan</h3>
        <p data-testid="ws-bilan">{b().text}</p>
        <ul>
          <For each={b().out}>{(o) => <li>{out_line(o)}</li>}</For>
        </ul>
      </section>
      <div class="button-row">
        <button type="button" class="button primary" disabled={!props.canEdit || saving()} onClick={() => void save(sheet())}>
          Enregistrer les valeurs
        </button>
        <PreviewButton make={() => work_sheet_pdf(current(), props.project, new Date())} fileName={fileName} number={props.project.number} printable={false} />
        <button type="button" class="button secondary" onClick={() => void savePdf()}>
          PDF (A3)
        </button>
        <PrintButton make={printBytes} fileName={fileName} label="Imprimer (A3)" />
      </div>
      <section aria-label="Scan de la fiche">
        <Show when={sheet().scan} fallback={<p class="card-text">Aucun scan joint.</p>}>
          <p class="card-text">Scan : {sheet().scan!.name}</p>
          <button type="button" class="button secondary" onClick={() => setShowScan(true)}>
            Afficher le scan
          </button>
        </Show>
        <label class="button secondary file-button">
          {sheet().scan ? 'Remplacer' : 'Joindre le scan de la fiche signée'}
          <input type="file" class="visually-hidden" accept="application/pdf,image/png,image/jpeg" onChange={(e) => void attach(e.currentTarget.files?.[0])} />
        </label>
        <Show when={sheet().scan}>
          <button type="button" class="button secondary" onClick={() => void remove_scan()}>
            Supprimer le scan
          </button>
          <p class="card-note">Remplacer ou supprimer le scan l’efface définitivement, sur ce poste et sur le serveur.</p>
        </Show>
      </section>
      <Show when={props.canEdit}>
        <button type="button" class="button secondary" onClick={() => setDeleting(true)}>
          Supprimer la fiche
        </button>
      </Show>
      <Show when={deleting()}>
        <Modal title="Supprimer cette fiche ?" onClose={() => setDeleting(false)}>
          <div class="form-stack">
            <p class="dialog-text">{sheet().title} et ses valeurs saisies — suppression définitive : elle ne peut pas être annulée.</p>
            <label class="checkbox-row">
              <input type="checkbox" checked={sure()} onChange={(e) => setSure(e.currentTarget.checked)} />
              Je supprime définitivement cette fiche de travail.
            </label>
            <DialogActions onCancel={() => setDeleting(false)} onConfirm={() => void remove()} disabled={!sure()}>
              {' '}Supprimer définitivement
            </DialogActions>
          </div>
        </Modal>
      </Show>
      <Show when={showScan() && sheet().scan}>{(scan) => <ScanView projectId={props.project.id} scan={scan()} onClose={() => setShowScan(false)} />}</Show>
    </article>
  );
}
