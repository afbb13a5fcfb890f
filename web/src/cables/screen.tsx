// "Fiches câbles": the project's cable-life sheets grouped by poste and centre, the sheet editor with its
// live review, checks with their insulation matrix, settings, and the cable PDFs.
import { For, Index, Show, createEffect, createMemo, createSignal, on as track, onCleanup, onMount } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { choose, confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { PrintButton } from '../pdf/print_action';
import { PreviewButton } from '../pdf/print_preview';
import { ArrowLeft } from '../ui/icons';
import { BUS, emit, on } from '../events';
import { is_open, studio, type Project } from '../api/studio';
import { split_records } from '../api/projects';
import { cahiers } from '../api/cahier_vt';
import type { UnreadableRow } from '../api/types/unreadable';
import { cables_api, type Cable, type CableCheck, type CableEvent, type CableItem, type CableListing, type CableReview, type CableSettings, type CableState } from '../api/cables';
import { read_centres, sort_postes } from '../ui/record_rules';
import {
  CHECK_LABELS, EVENT_DESCRIPTION_MAX, EVENT_LABELS, EVENT_PARTY_MAX, NO_EVENTS, STATE_LABELS, STATUS_FILTERS, STATUS_TEXT, agent_signature,
  LAID_ON_FORM, MATRIX_MINIMA_HINT, cable_status, cell_label, checks_newest_first, events_newest_first, fill_cells, fill_value, new_event, set_cell, with_matrix,
  conductor_count, flagged, form_number, format_pk, matrix_keys, matrix_units, minimum_insulation, new_cable, new_check, parse_pk,
  paste_block, pdf_file_name, read_value, cable_groups, line_ends, line_text, type CablePoste,
} from './rules';
import { CableTypes } from './types';
import { DOCUMENTS, cable_pdf, type CableDocument } from './pdf';
import { CableHistory, CableRoute } from './route';
import type { CahierVt } from '../cahier_vt/model';
import { FieldError, Notice, ReadFailed } from '../ui/alerts';
import { footer_date } from '../cahier_vt/diagram_references';
import { UnreadableRows, counted } from '../ui/unreadable';
import { message_of } from '../bridge';
import { calendar_date, plural, typographic } from '../ui/format';
import { register_leave_guard } from '../nav/leave_guard';
import { draft_box, list_drafts, new_draft_key, type DraftBox, type DraftEntry } from '../session/drafts';
import { DraftOffer, DraftsCard } from '../session/drafts_view';
import { Action, DialogActions } from '../ui/dialog_actions';
import { NumberInput } from '../ui/number_input';
import './cables.css';
import { TypedInputFailure, kept_input } from '../session/form_draft';

/** What a cable sheet's draft holds: the sheet, and the PK as typed (read into the sheet when the field is left). */
interface CableDraft {
  cable: Cable;
  pk: string;
}
const DRAFT_FORM = 'cable';

type Poste = CablePoste;

export default function CablePanel(props: { project: Project; onBack: () => void }) {
  const [listing, setListing] = createSignal<CableListing | null>(null);
  const [postes, setPostes] = createSignal<Poste[]>([]);
  const [bases, setBases] = createSignal<{ id: string; name: string }[] | null>(null);
  const [typesOpen, setTypesOpen] = createSignal(false);
  const [books, setBooks] = createSignal<CahierVt[]>([]);
  const [query, setQuery] = createSignal('');
  const [status, setStatus] = createSignal('all');
  const foldKey = `fvc-folds:${props.project.id}`;
  const [folds, setFolds] = createSignal<Record<string, boolean>>(JSON.parse(localStorage.getItem(foldKey) ?? '{}'));
  const [editing, setEditing] = createSignal<{ item: CableItem | null; cable: Cable } | null>(null);
  const [choosing, setChoosing] = createSignal(false);
  const [settings, setSettings] = createSignal<CableSettings | null>(null);
  // The settings typed in their dialog and not saved: kept on this device from the first key, the dialog open again
  // with them after a reload.
  const keptSettings = kept_input<CableSettings | null>({
    form: 'cable-settings',
    projectId: props.project.id,
    key: 'settings',
    label: () => 'Réglages câbles du chantier',
    value: settings,
    empty: null,
    set: setSettings,
  });
  const [note, setNote] = createSignal<string | null>(null);
  const [editingDraft, setEditingDraft] = createSignal<DraftEntry<CableDraft> | undefined>(undefined);
  // Cable sheets whose input was kept without being saved, offered back above the list.
  const [drafts, setDrafts] = createSignal<DraftEntry<CableDraft>[]>([]);
  const draftsBox = draft_box<CableDraft>(DRAFT_FORM, props.project.id);
  const [draftsFailure, setDraftsFailure] = createSignal<string | null>(null);
  const reloadDrafts = () =>
    list_drafts<CableDraft>(DRAFT_FORM, props.project.id).then(
      (l) => {
        setDrafts(l);
        setDraftsFailure(null);
      },
      (f) => setDraftsFailure(message_of(f)),
    );
  onMount(() => void reloadDrafts());
  const resumeDraft = (e: DraftEntry<CableDraft>) => {
    const found = e.key.startsWith('new-') ? null : items().find((i) => i.id === e.key) ?? null;
    // A cable deleted meanwhile comes back as a new sheet, kept under a key of its own.
    if (!e.key.startsWith('new-') && !found) draftsBox.drop(e.key, true);
    const draft = found || e.key.startsWith('new-') ? e : { ...e, key: new_draft_key(), revision: 0 };
    setEditingDraft(draft);
    setEditing({ item: found, cable: found ? structuredClone(found.cable) : e.value.cable });
  };
  const discardDraft = (e: DraftEntry<CableDraft>) => {
    draftsBox.drop(e.key, true);
    setDrafts((list) => list.filter((x) => x.key !== e.key));
  };

  // Each read that failed is told where its result stands: the sheets' list and count, the bases and postes (the
  // new cable's choice), the VT books (the agents' signatures of the PDFs).
  const [listFailure, setListFailure] = createSignal<string | null>(null);
  const [recordsFailure, setRecordsFailure] = createSignal<string | null>(null);
  // The bases and postes whose stored fields do not read: named, never taken for none (no "create a base first").
  const [recordsUnreadable, setRecordsUnreadable] = createSignal<UnreadableRow[]>([]);
  const [booksFailure, setBooksFailure] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      setListing(await cables_api.cable_list(props.project.id));
      setListFailure(null);
    } catch (failure) {
      if (listing()) toast_failure(failure);
      else setListFailure(message_of(failure));
    }
  };
  const reloadRecords = async () => {
    try {
      const listed = await studio.list_project_records(props.project.id);
      const { records, unreadable: unread } = split_records(listed);
      setRecordsUnreadable(unread);
      setBases(records.filter((r) => r.kind === 'site').map((r) => ({ id: r.id ?? '', name: (r.fields.name ?? '').trim() || 'Base sans nom' }))
        .sort((a, b) => a.name.localeCompare(b.name, 'fr', { numeric: true })));
      setPostes(sort_postes(records.filter((r) => r.kind === 'installation')).map((r) => ({
        id: r.id ?? '', name: (r.fields.name ?? '').trim() || 'Poste sans nom', baseId: r.parentId ?? null,
        centres: read_centres(r.fields.centres).map((c) => ({ id: c.id, name: c.n })),
      })));
      setRecordsFailure(null);
    } catch (failure) {
      setRecordsFailure(message_of(failure));
    }
  };
  const reloadBooks = async () => {
    try {
      setBooks((await cahiers.list(props.project.id)).items.map((b) => b.cahier));
      setBooksFailure(null);
    } catch (failure) {
      setBooksFailure(message_of(failure));
    }
  };
  onMount(() => {
    void reload();
    void reloadRecords();
    void reloadBooks();
  });
  const off = [on(BUS.businessSynced, () => void reload())];
  onCleanup(() => off.forEach((f) => f()));

  const canEdit = () => !!listing()?.canEdit && is_open(props.project.status);
  const items = () => listing()?.items ?? [];
  const unreadable = () => listing()?.unreadable ?? [];
  const missingCount = () => items().filter((i) => cable_status(i) === 'missing').length;
  // An unreadable sheet is a cable of the project all the same; whether it is complete is not known.
  const countText = () => {
    if (!listing()) return listFailure() ? 'câbles non lus' : '…';
    return `${plural(items().length + unreadable().length, 'câble', 'câbles')} dont ${counted(missingCount(), unreadable().length)} à compléter`;
  };
  const filtering = () => query().trim() !== '' || status() !== 'all';
  const sections = createMemo(() => {
    const q = query().trim().toLocaleLowerCase('fr');
    const shown = items().filter((i) =>
      (status() === 'all' || cable_status(i) === status()) &&
      (!q || `${i.cable.name} ${i.cable.sheetNumber} ${i.cable.poste} ${i.cable.centre}`.toLocaleLowerCase('fr').includes(q)));
    return cable_groups(shown, postes(), bases() ?? []);
  });
  const toggleFold = (key: string) => {
    const next = { ...folds(), [key]: !folds()[key] };
    setFolds(next);
    localStorage.setItem(foldKey, JSON.stringify(next));
  };
  const s = () => listing()?.settings;

  // Empty settings start from what the project already says: its line's two ends, its poste.
  const settings_defaults = () => {
    const ends = line_ends(props.project.details.line);
    return {
      lineFrom: s()?.lineFrom || ends?.[0] || '',
      lineTo: s()?.lineTo || ends?.[1] || '',
      station: s()?.station || props.project.details.post || props.project.details.location || '',
    };
  };
  const saveSettings = async () => {
    try {
      await cables_api.cable_settings_save(props.project.id, settings()!);
      setSettings(null);
      setNote('Réglages câbles du chantier enregistrés : ils s’appliquent aux nouveaux câbles.');
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  return (
    <section class="page" aria-labelledby="cables-title">
      <div class="page-back">
        <button type="button" class="button secondary" onClick={props.onBack}><ArrowLeft size={16} aria-hidden="true" /> {props.project.name}</button>
      </div>
      <PageHeader id="cables-title" title="Fiches de vie câbles"
        subtitle={[props.project.number, line_text(s()?.lineFrom, s()?.lineTo, props.project.details.line), countText()].filter(Boolean).join(' · ')} />
      <ReadFailed what="Bases et postes du chantier non lus" message={recordsFailure()} onRetry={() => void reloadRecords()} testid="cable-records-failed" />
      <UnreadableRows rows={recordsUnreadable()} one="base ou poste illisible" many="bases ou postes illisibles" testid="cable-records-unreadable" />
      <Show when={bases() !== null && postes().length === 0 && recordsUnreadable().length === 0}>
        <p class="notice">
          {bases()!.length === 0
            ? 'Aucune base sur ce chantier : créez d’abord une base, puis ses postes, dans Données d’entrée.'
            : 'Aucun poste sur ce chantier : créez d’abord un poste dans Données d’entrée.'}
        </p>
      </Show>
      <Show when={canEdit()}>
        <div class="toolbar" role="group" aria-label="Actions des câbles">
          <button type="button" class="button primary" disabled={postes().length === 0} onClick={() => setChoosing(true)}>Nouveau câble</button>
          <button type="button" class="button secondary" onClick={() => setSettings({ ...(s() as CableSettings), ...settings_defaults() })}>Réglages câbles du chantier</button>
          <button type="button" class="button secondary" onClick={() => setTypesOpen(true)}>Types de câbles</button>
        </div>
      </Show>
      <Notice message={note()} testid="cable-note" />
      <ReadFailed what="Fiches câbles non lues" message={listFailure()} onRetry={() => void reload()} testid="cable-read-failed" />
      <UnreadableRows rows={unreadable()} one="fiche câble illisible" many="fiches câbles illisibles" testid="cable-unreadable" />
      <Show when={canEdit()}>
        <DraftsCard entries={drafts()} onResume={resumeDraft} onDiscard={discardDraft} failure={draftsFailure()} onRetry={() => void reloadDrafts()} />
      </Show>
      <div class="toolbar">
        <label class="visually-hidden" for="cable-search">Rechercher un câble</label>
        <input id="cable-search" class="input" type="search" placeholder="Nom, numéro, poste…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        <label class="visually-hidden" for="cable-status">Statut des câbles</label>
        <select id="cable-status" class="input select" value={status()} onChange={(e) => setStatus(e.currentTarget.value)}>
          <For each={STATUS_FILTERS}>{([v, l]) => <option value={v}>{l}</option>}</For>
        </select>
        <button type="button" class="button secondary" onClick={() => { setFolds({}); localStorage.setItem(foldKey, '{}'); }}>Tout déplier</button>
      </div>
      <For each={sections()}>
        {(section) => (
          <section class="stack" aria-label={section.base}>
            <h2 class="section-title">{section.base}</h2>
            <For each={section.groups}>
              {({ key, label, items: list }) => (
                <section class="card" aria-label={label}>
                  <button type="button" class="link-button" aria-expanded={filtering() || !folds()[key]} onClick={() => toggleFold(key)}>{label} ({list.length})</button>
                  <Show when={filtering() || !folds()[key]}>
                    <ul class="stack">
                      <For each={list}>
                        {(i) => (
                          <li class="toolbar">
                            <button type="button" class="link-button" onClick={() => { setEditingDraft(undefined); setEditing({ item: i, cable: structuredClone(i.cable) }); }}>{i.cable.name}</button>
                            <span class="badge">{STATUS_TEXT[cable_status(i)]}</span>
                            <span class="card-text">{STATE_LABELS[i.cable.state] ?? i.cable.state}</span>
                          </li>
                        )}
                      </For>
                    </ul>
                  </Show>
                </section>
              )}
            </For>
          </section>
        )}
      </For>
      <Show when={typesOpen() && listing()}>
        <CableTypes types={listing()!.types} canEdit={canEdit()} onClose={() => setTypesOpen(false)}
          onChanged={(types) => setListing((l) => (l ? { ...l, types } : l))} />
      </Show>
      <Show when={choosing()}>
        <NewCableDialog postes={postes()} onClose={() => setChoosing(false)} onChosen={(p, c) => {
          setChoosing(false);
          setEditingDraft(undefined);
          setEditing({ item: null, cable: new_cable(p, c, (s() ?? {}) as Record<string, unknown>) });
        }} />
      </Show>
      <Show when={editing()}>
        {(e) => (
          <CableEditor project={props.project} listing={listing()!} item={e().item} cable={e().cable} draft={editingDraft()} books={books()} booksFailure={booksFailure()} canEdit={canEdit()}
            onDone={async (message) => { setEditing(null); if (message) setNote(message); void reloadDrafts(); await reload(); }} />
        )}
      </Show>
      <Show when={settings()}>
        {(st) => (
          <Modal title="Réglages câbles du chantier" onClose={() => setSettings(null)} wide>
            <TypedInputFailure input={keptSettings} />
            <div class="field-grid">
              <For each={[['lineFrom', 'Ligne de'], ['lineTo', 'à'], ['station', 'Gare / poste'], ['establishment', 'Établissement'], ['schema', 'Schéma'],
                ['originConnection', 'Raccordement origine'], ['destinationConnection', 'Raccordement destination'], ['temperature', 'Température'],
                ['humidity', 'Hygrométrie'], ['continuity', 'Continuité'], ['witnessPair', 'Paire témoin'], ['agent', 'Agent'], ['entity', 'Entité']] as [keyof CableSettings, string][]}>
                {([k, l]) => (
                  <div class="field">
                    <label class="field-label" for={`cs-${String(k)}`}>{l}</label>
                    <input id={`cs-${String(k)}`} class="input" value={String(st()[k] ?? '')} onInput={(ev) => setSettings({ ...st(), [k]: ev.currentTarget.value })} />
                  </div>
                )}
              </For>
            </div>
            <DialogActions onConfirm={() => void saveSettings()}>Enregistrer</DialogActions>
          </Modal>
        )}
      </Show>
    </section>
  );
}

function NewCableDialog(props: { postes: Poste[]; onClose: () => void; onChosen: (p: { id: string; name: string }, c: { id: string; name: string } | null) => void }) {
  const [poste, setPoste] = createSignal(props.postes[0]?.id ?? '');
  const [centre, setCentre] = createSignal('');
  const chosen = () => props.postes.find((p) => p.id === poste());
  return (
    <Modal title="Nouveau câble" onClose={props.onClose}>
      <div class="form-stack">
        <div class="field">
          <label class="field-label" for="nc-poste">Poste</label>
          <select id="nc-poste" class="input select" value={poste()} onChange={(e) => { setPoste(e.currentTarget.value); setCentre(''); }}>
            <For each={props.postes}>{(p) => <option value={p.id}>{p.name}</option>}</For>
          </select>
        </div>
        <div class="field">
          <label class="field-label" for="nc-centre">Centre</label>
          <select id="nc-centre" class="input select" value={centre()} onChange={(e) => setCentre(e.currentTarget.value)}>
            <option value="">Aucun centre</option>
            <For each={chosen()?.centres ?? []}>{(c) => <option value={c.id}>{c.name}</option>}</For>
          </select>
        </div>
        <DialogActions disabled={!chosen()} onConfirm={() => props.onChosen({ id: chosen()!.id, name: chosen()!.name }, chosen()!.centres.find((c) => c.id === centre()) ?? null)}>
          Créer la fiche
        </DialogActions>
      </div>
    </Modal>
  );
}

/**
 * The draft and the ways out of a cable sheet being edited: kept after every change, offered back when the sheet
 * opens with one, dropped once saved or left without saving; every way out asks while input is unsaved.
 */
function cable_draft(props: { project: Project; item: CableItem | null; cable: Cable; draft?: DraftEntry<CableDraft>; canEdit: boolean },
  state: { cable: () => Cable; pk: () => string; item: () => CableItem | null; restore: (d: CableDraft) => void }) {
  const box: DraftBox<CableDraft> = draft_box<CableDraft>(DRAFT_FORM, props.project.id);
  const newKey = props.draft?.key ?? new_draft_key();
  const key = () => state.item()?.id ?? newKey;
  let listed = !!props.draft;
  // A new cable resumed from its draft holds unsaved input before anything more is typed.
  const [resumedNew, setResumedNew] = createSignal(!!props.draft && !props.item);
  const base = () => state.item()?.cable ?? props.cable;
  const dirty = () =>
    props.canEdit && (resumedNew() || JSON.stringify(state.cable()) !== JSON.stringify(base()) || state.pk() !== format_pk(base().pkKm));
  const [offer, setOffer] = createSignal<DraftEntry<CableDraft> | null>(null);
  createEffect(track([state.cable, state.pk], () => {
    if (!props.canEdit) return;
    if (dirty()) box.keep(key(), { cable: state.cable(), pk: state.pk() }, state.item()?.revision ?? 0, `${state.cable().name || 'Nouveau câble'} · ${state.cable().poste}`);
    else box.drop(key(), listed);
  }, { defer: true }));
  if (props.item && !props.draft && props.canEdit) {
    const mine = props.item.id;
    list_drafts<CableDraft>(DRAFT_FORM, props.project.id)
      .then((found) => setOffer(found.find((d) => d.key === mine) ?? null))
      .catch(() => undefined);
  }
  const abandon = () => box.drop(key(), listed);
  onCleanup(register_leave_guard({
    dirty,
    question: () => ({ title: 'Quitter sans enregistrer ?', message: leave_message(state.cable()), confirm: 'Quitter sans enregistrer' }),
    discard: abandon,
  }));
  onCleanup(() => box.close());
  return {
    box, dirty, offer, abandon,
    saved: () => { box.drop(key(), listed); listed = false; setResumedNew(false); setOffer(null); },
    resume: (e: DraftEntry<CableDraft>) => { listed = true; setOffer(null); state.restore(e.value); },
    discardOffer: (e: DraftEntry<CableDraft>) => { setOffer(null); box.drop(e.key, true); },
  };
}

const leave_message = (c: Cable) => `« ${c.name || 'Nouveau câble'} » a des modifications non enregistrées. Si vous quittez maintenant, elles seront perdues.`;

function CableEditor(props: {
  project: Project; listing: CableListing; item: CableItem | null; cable: Cable; draft?: DraftEntry<CableDraft>; books: CahierVt[]; booksFailure: string | null; canEdit: boolean;
  onDone: (message?: string) => Promise<void>;
}) {
  const [cable, setCable] = createSignal<Cable>(props.draft?.value.cable ?? props.cable);
  const [item, setItem] = createSignal<CableItem | null>(props.item);
  const [review, setReview] = createSignal<CableReview | null>(props.item ? { missing: props.item.missing, warnings: props.item.warnings, issue: null } : null);
  const [busy, setBusy] = createSignal(false);
  const [pdfs, setPdfs] = createSignal(false);
  // "Posé le" as typed while it does not read as a day, and whether the field was left since.
  const [laidTyped, setLaidTyped] = createSignal<string | null>(null);
  const [laidLeft, setLaidLeft] = createSignal(false);
  const laidProblem = () => {
    const day = cable().laidOn;
    return laidLeft() && day && !/^\d{4}-\d{2}-\d{2}$/.test(day) ? LAID_ON_FORM : null;
  };
  const [history, setHistory] = createSignal(false);
  const [pk, setPk] = createSignal(props.draft?.value.pk ?? format_pk(props.cable.pkKm));
  let timer: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  const askReview = () => {
    clearTimeout(timer);
    const mine = ++generation;
    timer = setTimeout(async () => {
      try {
        const r = await cables_api.cable_review(cable());
        if (mine === generation) setReview(r);
      } catch {
        // the previous checklist stays
      }
    }, 250);
  };
  onCleanup(() => clearTimeout(timer));
  const set = (patch: Partial<Cable>) => {
    setCable({ ...cable(), ...patch });
    askReview();
  };
  onMount(askReview);
  const ro = () => !props.canEdit;
  const draft = cable_draft(props, { cable, pk, item, restore: (d) => { setCable(d.cable); setPk(d.pk); askReview(); } });

  const save = async (): Promise<boolean> => {
    setBusy(true);
    try {
      const r = await cables_api.cable_save(props.project.id, item()?.id ?? null, item()?.revision ?? 0, cable());
      draft.saved();
      setItem(r);
      setCable(r.cable);
      setPk(format_pk(r.cable.pkKm));
      emit(BUS.cablesChanged, { id: r.id });
      const n = (r.missing ?? []).length;
      await props.onDone(n === 0 ? `Câble « ${r.cable.name} » enregistré : fiche complète.` : `Câble « ${r.cable.name} » enregistré — ${n} élément${n > 1 ? 's' : ''} encore à saisir.`);
      return true;
    } catch (failure) {
      toast_failure(failure);
      return false;
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    if (!item()) return;
    if (!(await confirm(`Supprimer le câble « ${cable().name} » ?`, undefined, 'Supprimer', true))) return;
    try {
      await cables_api.cable_delete(props.project.id, item()!.id, item()!.revision);
      emit(BUS.cablesChanged, { id: item()!.id });
      await props.onDone(`Câble « ${cable().name} » supprimé.`);
    } catch (failure) {
      toast_failure(failure);
    }
  };
  // Closing with unsaved input: save and leave, leave without saving, or stay (Escape stays too).
  const close = async () => {
    if (draft.dirty()) {
      const choice = await choose('Quitter sans enregistrer ?', leave_message(cable()), [
        { text: 'Quitter sans enregistrer', value: 'leave' as const, dangerous: true },
        { text: 'Enregistrer et quitter', value: 'save' as const },
      ], 'Rester sur la fiche');
      if (choice === null) return;
      if (choice === 'save') {
        await save();
        return;
      }
      draft.abandon();
    }
    await props.onDone();
  };

  const typeOf = (id: string) => props.listing.types.find((t) => t.id === id) ?? null;
  const text = (k: keyof Cable, label: string) => (
    <div class="field">
      <label class="field-label" for={`cable-${String(k)}`}>{label}</label>
      <input id={`cable-${String(k)}`} class="input" readOnly={ro()} value={String(cable()[k] ?? '')} onInput={(e) => set({ [k]: e.currentTarget.value } as Partial<Cable>)} />
    </div>
  );
  const updateEvent = (id: string, patch: Partial<CableEvent>) => set({ events: cable().events.map((x) => (x.id === id ? { ...x, ...patch } : x)) });
  const updateCheck = (id: string, patch: Partial<CableCheck>) => set({ checks: cable().checks.map((c) => (c.id === id ? { ...c, ...patch } : c)) });
  const setMatrix = (id: string, matrix: Record<string, string>) => set({ checks: cable().checks.map((c) => (c.id === id ? with_matrix(c, matrix) : c)) });

  return (
    <Modal title={cable().name || 'Nouveau câble'} onClose={() => void close()} busy={busy()} wide>
      <div class="form-stack">
        <p class="card-text">{cable().poste}{cable().centre ? ` · ${cable().centre}` : ''}</p>
        <DraftOffer entry={draft.offer()} revision={item()?.revision ?? 0} onResume={draft.resume} onDiscard={draft.discardOffer} />
        <Show when={draft.box.failure()}>
          <p class="field-error" role="alert">Saisie non conservée sur cet appareil : {draft.box.failure()}</p>
        </Show>
        <div class="field-row">
          {text('name', 'Nom du câble')}
          {text('sheetNumber', 'N° de fiche')}
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="cable-type">Type de câble</label>
            <select id="cable-type" class="input select" disabled={ro()} value={cable().cableType?.id ?? ''} onChange={(e) => set({ cableType: typeOf(e.currentTarget.value) })}>
              <option value="">Choisir un type</option>
              <For each={props.listing.types}>{(t) => <option value={t.id}>{t.name}</option>}</For>
            </select>
            <Show when={cable().cableType}>{(t) => <p class="field-hint">{t().symbol} · {conductor_count(t())} conducteurs</p>}</Show>
          </div>
          <div class="field">
            <label class="field-label" for="cable-length">Longueur (m)</label>
            <NumberInput id="cable-length" class="input" inputMode="decimal" readOnly={ro()} value={cable().lengthM} read={form_number} onValue={(lengthM) => set({ lengthM })} />
          </div>
          <div class="field">
            <label class="field-label" for="cable-state">État</label>
            <select id="cable-state" class="input select" disabled={ro()} value={cable().state} onChange={(e) => set({ state: e.currentTarget.value as CableState })}>
              <For each={Object.entries(STATE_LABELS)}>{([v, l]) => <option value={v}>{l}</option>}</For>
            </select>
          </div>
        </div>
        <div class="field-row">
          {text('track', 'Voie')}
          <div class="field">
            <label class="field-label" for="cable-pk">PK</label>
            <input id="cable-pk" class="input" readOnly={ro()} value={pk()} onInput={(e) => setPk(e.currentTarget.value)} onBlur={() => { const v = parse_pk(pk()); set({ pkKm: v }); setPk(format_pk(v)); }} />
          </div>
          <div class="field">
            <label class="field-label" for="cable-laidOn">Posé le</label>
            {/* Typed the French way (an ISO day is read too) and kept as the record's day; a text that is no day is
                kept as typed and its form said once the field is left, not at the save. */}
            <input id="cable-laidOn" class="input" inputMode="numeric" placeholder="JJ/MM/AAAA" readOnly={ro()}
              value={laidTyped() ?? calendar_date(cable().laidOn)} aria-invalid={laidProblem() ? 'true' : undefined}
              onInput={(e) => {
                const t = e.currentTarget.value;
                setLaidTyped(t);
                set({ laidOn: t.trim() ? footer_date(t) || t : '' });
              }}
              onBlur={() => {
                setLaidLeft(true);
                if (!laidProblem()) setLaidTyped(null);
              }} />
            <FieldError message={laidProblem()} testid="cable-laidOn-error" />
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="cable-origin">Origine · centre</label>
            <input id="cable-origin" class="input" readOnly={ro()} value={cable().origin.centre} onInput={(e) => set({ origin: { ...cable().origin, centre: e.currentTarget.value } })} />
          </div>
          <div class="field">
            <label class="field-label" for="cable-destination">Destination · centre</label>
            <input id="cable-destination" class="input" readOnly={ro()} value={cable().destination.centre} onInput={(e) => set({ destination: { ...cable().destination, centre: e.currentTarget.value } })} />
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="cable-origin-connection">Origine · raccordement</label>
            <input id="cable-origin-connection" class="input" list="cable-connections" readOnly={ro()} value={cable().origin.connection} onInput={(e) => set({ origin: { ...cable().origin, connection: e.currentTarget.value } })} />
          </div>
          <div class="field">
            <label class="field-label" for="cable-destination-connection">Destination · raccordement</label>
            <input id="cable-destination-connection" class="input" list="cable-connections" readOnly={ro()} value={cable().destination.connection} onInput={(e) => set({ destination: { ...cable().destination, connection: e.currentTarget.value } })} />
          </div>
        </div>
        <CableRoute cable={cable()} readOnly={ro()} settings={(props.listing.settings ?? null) as Record<string, unknown> | null} onChange={set} />
        <Show when={review()}>
          {(r) => (
            <div class="card" aria-label="Contrôle de la fiche" data-testid="cable-review">
              <Show when={r().missing.length === 0 && !r().issue} fallback={<p class="field-hint">À compléter : {r().missing.map(typographic).join(', ')}{r().issue ? ` · ${typographic(r().issue!)}` : ''}</p>}>
                <p class="field-hint">Fiche complète.</p>
              </Show>
              <For each={r().warnings}>{(w) => <p class="notice">{typographic(w)}</p>}</For>
            </div>
          )}
        </Show>
        <fieldset class="fieldset">
          <legend>Vérifications</legend>
          {/* Latest first, rows by id so that a row keeps its inputs (and the focus) while the list reorders. */}
          <For each={checks_newest_first(cable().checks).map((c) => c.id)}>
            {(id, k) => {
              const c = () => cable().checks.find((x) => x.id === id)!;
              const field = (key: 'temperature' | 'humidity' | 'continuity' | 'witnessPair' | 'entity', label: string) => (
                <div class="field">
                  <label class="field-label" for={`chk-${key}-${id}`}>{label}</label>
                  <input id={`chk-${key}-${id}`} class="input" readOnly={ro()} value={c()[key]} onInput={(e) => updateCheck(id, { [key]: e.currentTarget.value })} />
                </div>
              );
              const insulation = (key: 'insulationWiresMohm' | 'insulationEarthMohm', label: string) => (
                <div class="field">
                  <label class="field-label" for={`chk-${key}-${id}`}>{label}</label>
                  <NumberInput id={`chk-${key}-${id}`} class="input" inputMode="decimal" readOnly={ro() || Object.keys(c().matrix ?? {}).length > 0}
                    value={c()[key] as number | null | undefined} shown={(n) => String(n).replace('.', ',')} read={form_number}
                    onValue={(n) => updateCheck(id, { [key]: n })} />
                </div>
              );
              return (
                <Show when={cable().checks.some((x) => x.id === id)}>
                  <div class="card" role="group" aria-label={`Vérification ${CHECK_LABELS[c().kind] ?? c().kind}${c().date ? ` du ${c().date}` : ''}`}>
                    <Show when={k() === 0 && cable().checks.length > 1}>
                      <p class="badge" data-testid="cable-check-latest">Dernière vérification</p>
                    </Show>
                    <div class="field-row three">
                      <div class="field">
                        <label class="field-label" for={`chk-kind-${id}`}>Nature</label>
                        <select id={`chk-kind-${id}`} class="input select" disabled={ro()} value={c().kind} onChange={(e) => updateCheck(id, { kind: e.currentTarget.value })}>
                          <For each={Object.entries(CHECK_LABELS)}>{([v, l]) => <option value={v}>{l}</option>}</For>
                        </select>
                      </div>
                      <div class="field">
                        <label class="field-label" for={`chk-date-${id}`}>Date</label>
                        <input id={`chk-date-${id}`} type="date" class="input" readOnly={ro()} value={c().date} onInput={(e) => updateCheck(id, { date: e.currentTarget.value })} />
                      </div>
                      <div class="field">
                        <label class="field-label" for={`chk-agent-${id}`}>Agent</label>
                        <input id={`chk-agent-${id}`} class="input" readOnly={ro()} value={c().agent} onInput={(e) => updateCheck(id, { agent: e.currentTarget.value })} />
                      </div>
                    </div>
                    <div class="field-row three">
                      {field('entity', 'Entité')}
                      {field('temperature', 'Température')}
                      {field('humidity', 'Hygrométrie')}
                    </div>
                    <div class="field-row three">
                      {field('continuity', 'Continuité')}
                      {field('witnessPair', 'Paire témoin')}
                    </div>
                    <div class="field-row">
                      {insulation('insulationWiresMohm', 'Isolement entre conducteurs (MΩ)')}
                      {insulation('insulationEarthMohm', 'Isolement par rapport à la terre (MΩ)')}
                    </div>
                    <Show when={Object.keys(c().matrix ?? {}).length > 0}>
                      <p class="field-hint" data-testid="cable-check-minima">{MATRIX_MINIMA_HINT}</p>
                    </Show>
                    <div class="field">
                      <label class="field-label" for={`chk-observations-${id}`}>Observations</label>
                      <textarea id={`chk-observations-${id}`} class="input" rows={2} readOnly={ro()} value={c().observations} onInput={(e) => updateCheck(id, { observations: e.currentTarget.value })} />
                    </div>
                    <Matrix cable={cable()} check={c()} readOnly={ro()} onChange={(matrix) => setMatrix(id, matrix)} />
                    <Show when={!ro()}>
                      <div class="toolbar">
                        <button type="button" class="button danger" onClick={() => set({ checks: cable().checks.filter((x) => x.id !== id) })}>Retirer la vérification</button>
                      </div>
                    </Show>
                  </div>
                </Show>
              );
            }}
          </For>
          <Show when={!ro()}>
            <button type="button" class="button secondary" onClick={() => set({ checks: [...cable().checks, new_check((props.listing.settings ?? {}) as Record<string, unknown>, cable().checks)] })}>Ajouter une vérification</button>
          </Show>
        </fieldset>
        <fieldset class="fieldset cable-events">
          <legend>Journal des interventions</legend>
          <Show when={cable().events.length > 0} fallback={<p class="empty-state">{NO_EVENTS}</p>}>
            <div class="table-scroll">
              <table class="table cable-events-table" aria-label="Journal des interventions">
                <colgroup>
                  <col class="cable-events-date" /><col class="cable-events-kind" /><col /><col class="cable-events-party" /><col class="cable-events-party" />
                  <Show when={!ro()}><col class="cable-events-action" /></Show>
                </colgroup>
                <thead>
                  <tr>
                    <th scope="col">Date</th>
                    <th scope="col">Nature</th>
                    <th scope="col">Description</th>
                    <th scope="col">Agent</th>
                    <th scope="col">Entité</th>
                    <Show when={!ro()}><th scope="col"><span class="visually-hidden">Actions</span></th></Show>
                  </tr>
                </thead>
                <tbody>
                  {/* Rows by id, so that a row keeps its inputs (and the focus) while its event changes. */}
                  <For each={events_newest_first(cable().events).map((e) => e.id)}>
                    {(id) => {
                      const ev = () => cable().events.find((x) => x.id === id)!;
                      return (
                        <Show when={cable().events.some((x) => x.id === id)}>
                          <tr>
                            <td><input type="date" aria-label="Date de l’intervention" class="input" readOnly={ro()} value={ev().date} onInput={(e) => updateEvent(id, { date: e.currentTarget.value })} /></td>
                            <td>
                              <select aria-label="Nature de l’intervention" class="input select" disabled={ro()} value={ev().kind} onChange={(e) => updateEvent(id, { kind: e.currentTarget.value })}>
                                <For each={Object.entries(EVENT_LABELS)}>{([v, l]) => <option value={v}>{l}</option>}</For>
                              </select>
                            </td>
                            <td><textarea aria-label="Description de l’intervention" class="input" rows={2} maxLength={EVENT_DESCRIPTION_MAX} readOnly={ro()} value={ev().description} onInput={(e) => updateEvent(id, { description: e.currentTarget.value })} /></td>
                            <td><input aria-label="Agent de l’intervention" class="input" maxLength={EVENT_PARTY_MAX} readOnly={ro()} value={ev().agent} onInput={(e) => updateEvent(id, { agent: e.currentTarget.value })} /></td>
                            <td><input aria-label="Entité de l’intervention" class="input" maxLength={EVENT_PARTY_MAX} readOnly={ro()} value={ev().entity} onInput={(e) => updateEvent(id, { entity: e.currentTarget.value })} /></td>
                            <Show when={!ro()}>
                              <td><button type="button" class="button secondary" onClick={() => set({ events: cable().events.filter((x) => x.id !== id) })}>Retirer l’intervention</button></td>
                            </Show>
                          </tr>
                        </Show>
                      );
                    }}
                  </For>
                </tbody>
              </table>
            </div>
          </Show>
          <Show when={!ro()}>
            <button type="button" class="button secondary" onClick={() => set({ events: [...cable().events, new_event(cable().events, (props.listing.settings ?? {}) as Record<string, unknown>)] })}>Intervention</button>
          </Show>
        </fieldset>
        <DialogActions
          actions={
            <>
              <Show when={props.canEdit}>
                <Action disabled={busy()} onClick={() => void save()}>Enregistrer</Action>
                <Show when={item()}><Action tone="danger" disabled={busy()} onClick={() => void remove()}>Supprimer</Action></Show>
              </Show>
              <Show when={item()}>
                <Action tone="secondary" onClick={() => setPdfs(true)}>Fiches PDF</Action>
                <Action tone="secondary" onClick={() => setHistory(true)}>Historique de la fiche</Action>
              </Show>
            </>
          }
        />
      </div>
      <Show when={history() && item()}>
        <CableHistory projectId={props.project.id} id={item()!.id} onClose={() => setHistory(false)} />
      </Show>
      <Show when={pdfs()}>
        <CablePdfDialog project={props.project} item={item()!} all={props.listing.items} unreadable={props.listing.unreadable} books={props.books} booksFailure={props.booksFailure} settings={props.listing.settings} onClose={() => setPdfs(false)} />
      </Show>
    </Modal>
  );
}

function Matrix(props: { cable: Cable; check: CableCheck; readOnly: boolean; onChange: (m: Record<string, string>) => void }) {
  const units = () => matrix_units(props.cable.cableType);
  const keys = () => {
    const k = matrix_keys(units());
    return [...k.pairs, ...k.earth];
  };
  const min = () => minimum_insulation(props.cable.state, props.cable.lengthM);
  const matrix = () => props.check.matrix ?? {};
  // The fill value follows the cable's admissible insulation until the user types another one.
  const [typedFill, setTypedFill] = createSignal<string | null>(null);
  const fill = () => typedFill() ?? fill_value(props.cable.state, props.cable.lengthM);
  const focus = (key: string, delta: number) => {
    const list = keys();
    const at = list.indexOf(key) + delta;
    if (at >= 0 && at < list.length) (document.getElementById(`mx-${props.check.id}-${list[at]}`) as HTMLInputElement | null)?.focus();
  };
  return (
    <Show when={units() > 0} fallback={<p class="field-hint">Choisissez le type de câble pour la matrice d’isolement.</p>}>
      <p class="field-hint">Isolement minimal : {min() === null ? 'longueur à renseigner' : `${min()!.toFixed(1).replace('.', ',')} MΩ`}</p>
      <div class="matrix-grid" role="group" aria-label="Matrice d’isolement">
        <For each={keys()}>
          {(key) => (
            <label class="matrix-cell" classList={{ flagged: flagged(matrix()[key] ?? '', min()) }}>
              <span>{cell_label(key)}</span>
              {/* Typed as it comes (a blank inside "2 000" stays), trimmed once the cell is left. */}
              <input id={`mx-${props.check.id}-${key}`} class="input" readOnly={props.readOnly} inputMode="decimal" value={matrix()[key] ?? ''}
                onInput={(e) => {
                  const text = e.currentTarget.value;
                  props.onChange(text.trim() === '' ? set_cell(matrix(), key, '') : { ...matrix(), [key]: text });
                }}
                onChange={(e) => props.onChange(set_cell(matrix(), key, e.currentTarget.value))}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') { e.preventDefault(); focus(key, e.shiftKey ? -1 : 1); }
                  else if (e.key === 'ArrowRight' || e.key === 'ArrowDown') { e.preventDefault(); focus(key, 1); }
                  else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') { e.preventDefault(); focus(key, -1); }
                }}
                onPaste={(e) => {
                  const text = e.clipboardData?.getData('text') ?? '';
                  if (!/[\t\n]/.test(text)) return;
                  e.preventDefault();
                  props.onChange(paste_block(units(), key, text, matrix()));
                }} />
            </label>
          )}
        </For>
      </div>
      <Show when={!props.readOnly}>
        <div class="toolbar">
          <div class="field">
            <label class="field-label" for={`mx-fill-${props.check.id}`}>Valeur de remplissage (MΩ)</label>
            <input id={`mx-fill-${props.check.id}`} class="input" inputMode="decimal" value={fill()} onInput={(e) => setTypedFill(e.currentTarget.value)} />
          </div>
          <button type="button" class="button secondary" disabled={read_value(fill()) === null}
            onClick={() => props.onChange(fill_cells(keys(), matrix(), fill()))}>Remplir les cases vides</button>
          <button type="button" class="button secondary" disabled={Object.keys(matrix()).length === 0} onClick={() => props.onChange({})}>Vider la matrice</button>
        </div>
      </Show>
    </Show>
  );
}

function CablePdfDialog(props: {
  project: Project; item: CableItem; all: CableItem[]; unreadable: UnreadableRow[]; books: CahierVt[]; booksFailure: string | null;
  settings?: CableSettings | null; onClose: () => void;
}) {
  const [docs, setDocs] = createSignal<CableDocument[]>([...DOCUMENTS]);
  const [scope, setScope] = createSignal<'one' | 'all'>('one');
  const [completeOnly, setCompleteOnly] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [result, setResult] = createSignal<string | null>(null);
  const input = (c: Cable) => ({
    cable: c, project: { name: props.project.name, number: props.project.number, line: props.project.details.line },
    settings: props.settings ?? null, signatureOf: (agent: string) => agent_signature(agent, props.books),
  });
  // The chosen documents of this cable, as saved, previewed and printed.
  const one = () => cable_pdf(input(props.item.cable), docs());
  const oneName = () => pdf_file_name(props.item.cable.name, docs());
  const run = async () => {
    if (docs().length === 0) return;
    setBusy(true);
    try {
      if (scope() === 'one') {
        const bytes = await one();
        const path = await cables_api.cable_save_pdf(props.project.id, Array.from(bytes), oneName());
        if (path) setResult(`PDF enregistré : ${path}`);
      } else {
        const chosen = props.all.filter((i) => !completeOnly() || (i.missing ?? []).length === 0);
        const files = [];
        for (const i of chosen) files.push({ name: pdf_file_name(i.cable.name, docs()), bytes: Array.from(await cable_pdf(input(i.cable), docs())) });
        const r = await cables_api.cable_export_pdfs(props.project.id, files);
        if (r) setResult(`${r.count} PDF enregistré${r.count > 1 ? 's' : ''} dans ${r.folder}`);
      }
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Fiches PDF" onClose={props.onClose} busy={busy()}>
      <div class="form-stack">
        <p class="card-text">Fiche de vie câble 0.018.6760 et isolement des câbles IG.SF 51119-2.</p>
        <For each={[...DOCUMENTS]}>
          {(d) => (
            <label class="checkbox-row">
              <input type="checkbox" checked={docs().includes(d)} onChange={(e) => setDocs(e.currentTarget.checked ? DOCUMENTS.filter((x) => x === d || docs().includes(x)) : docs().filter((x) => x !== d))} /> {d}
            </label>
          )}
        </For>
        <label class="checkbox-row"><input type="radio" name="cable-scope" checked={scope() === 'one'} onChange={() => setScope('one')} /> Ce câble</label>
        <label class="checkbox-row"><input type="radio" name="cable-scope" checked={scope() === 'all'} onChange={() => setScope('all')} aria-describedby="cable-scope-all" /> Tous les câbles du chantier</label>
        <p id="cable-scope-all" class="field-hint">Un PDF par câble dans le dossier choisi</p>
        <Show when={scope() === 'all'}>
          <label class="checkbox-row"><input type="checkbox" checked={completeOnly()} onChange={(e) => setCompleteOnly(e.currentTarget.checked)} /> Seulement les fiches complètes</label>
          <UnreadableRows rows={props.unreadable} one="fiche câble illisible, non exportée" many="fiches câbles illisibles, non exportées" />
        </Show>
        <ReadFailed what="Cahiers VT non lus : les signatures des agents ne sont pas reprises" message={props.booksFailure} />
        <Notice message={result()} testid="cable-pdf-result" />
        <DialogActions
          actions={
            <>
              <Show when={scope() === 'one'}>
                <PreviewButton make={one} fileName={oneName} number={props.project.number} disabled={busy() || docs().length === 0} />
                <PrintButton make={one} fileName={oneName} disabled={busy() || docs().length === 0} />
              </Show>
              <Action disabled={busy() || docs().length === 0} onClick={() => void run()}>{busy() ? 'Préparation…' : 'Enregistrer les PDF'}</Action>
            </>
          }
        />
      </div>
    </Modal>
  );
}
