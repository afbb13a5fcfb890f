// "Sécurité": the project's safety documents (briefings, "Installation en service" notices, insulation
// follow-up sheets), their editors, PDFs, previews and deletion.
import { For, Index, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { toast_failure } from '../ui/toast';
import { PrintButton } from '../pdf/print_action';
import { PreviewButton } from '../pdf/print_preview';
import { user } from '../session/session';
import { BUS, emit } from '../events';
import type { Project } from '../api/studio';
import { safety_api, type SafetyDoc, type SafetyItem, type SafetyKind } from '../api/safety';
import { team_api, active_members } from '../api/project_team';
import {
  ASP_OFF_NOTE, BRIEFING_ITEMS, FUNCTIONS, KIND_DESCRIPTIONS, KIND_TITLES, LANGUAGES, REGIMES, RULES, TENSIONS, doc_file_name, doc_title, new_doc,
  rules_file_name,
} from './texts';
import { briefing_bytes, ies_pdf, isolement_pdf, rules_pdf } from './pdf';
import { PanelCards, PanelHead, panel_records } from '../ui/project_panel';
import { Notice } from '../ui/alerts';
import { logo_source } from '../ui/logo';
import { LogoChoice } from '../ui/logo_choice';
import { Action, DialogActions } from '../ui/dialog_actions';
import { InputOffer, TypedInputFailure, WaitingInputs, keep_typed_input, offered_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

type Item = { on: boolean; value: string };

/** The chosen logo as a picture; none chosen, or one that cannot be read, prints without. */
async function chosen_logo(doc: SafetyDoc): Promise<string | null> {
  const hash = typeof doc.logoHash === 'string' ? doc.logoHash : '';
  return hash ? logo_source(hash) : null;
}

export async function safety_bytes(doc: SafetyDoc): Promise<Uint8Array> {
  if (doc.kind === 'briefing') return briefing_bytes(doc, await chosen_logo(doc));
  if (doc.kind === 'ies') return ies_pdf(doc, await chosen_logo(doc));
  return isolement_pdf(doc);
}

/** The form of a safety document's kept input among the drafts of this device. */
const SAFETY_DRAFT_FORM = 'safety';

export default function SafetyPanel(props: { project: Project; onBack: () => void }) {
  const { items, unreadable, canEdit, reload, failure: readFailure } = panel_records(() => props.project, safety_api.safety_list);
  const [editing, setEditing] = createSignal<{ item: SafetyItem | null; doc: SafetyDoc; draft?: DraftEntry<SafetyDoc> } | null>(null);
  const [choosing, setChoosing] = createSignal(false);
  const [note, setNote] = createSignal<string | null>(null);
  const [rulesLang, setRulesLang] = createSignal(localStorage.getItem('quentrovia-regles-lang') || 'fr');
  // Documents typed and not saved (a reload, a closed tab), offered back above the list.
  const waiting = waiting_inputs<SafetyDoc>([SAFETY_DRAFT_FORM], props.project.id, () => editing() === null);

  const create = async (kind: SafetyKind) => {
    setChoosing(false);
    let team: string[] = [];
    try {
      team = active_members(await team_api.project_team(props.project.id)).map((m) => m.name);
    } catch {
      team = [];
    }
    const u = user();
    setEditing({
      item: null,
      doc: new_doc(kind, {
        author: `${u?.firstName ?? ''} ${(u?.lastName ?? '').toUpperCase()}`.trim(), entity: '', line: props.project.details.line ?? '',
        project: props.project.name, number: props.project.number, team,
      }),
    });
  };
  const rulesAlone = async () => {
    localStorage.setItem('quentrovia-regles-lang', rulesLang());
    try {
      const bytes = await rules_pdf(rulesLang(), '', []);
      const path = await safety_api.safety_save_pdf(props.project.id, Array.from(bytes), rules_file_name(props.project.name, rulesLang()));
      if (path) setNote(`PDF enregistré : ${path}`);
    } catch (failure) {
      toast_failure(failure);
    }
  };

  return (
    <section class="page" aria-labelledby="safety-title">
      <PanelHead project={props.project} onBack={props.onBack} id="safety-title" title="Sécurité" subtitle="Briefings, affiches « Installation en service » et suivis de l’isolement." />
      <div class="toolbar">
        <Show when={canEdit()}><button type="button" class="button primary" onClick={() => setChoosing(true)}>Nouveau document</button></Show>
        <label class="visually-hidden" for="rules-lang">Langue des 10 règles qui sauvent</label>
        <select id="rules-lang" class="input select" value={rulesLang()} onChange={(e) => setRulesLang(e.currentTarget.value)}>
          <For each={LANGUAGES}>{([k, l]) => <option value={k}>{l}</option>}</For>
        </select>
        <button type="button" class="button secondary" onClick={() => void rulesAlone()}>Les 10 règles qui sauvent (PDF)</button>
      </div>
      <Notice message={note()} testid="safety-note" />
      <WaitingInputs waiting={waiting} hidden={!canEdit() || editing() !== null} onResume={(e) => setEditing({ item: (items() ?? []).find((i) => i.id === e.key) ?? null, doc: e.value, draft: e })} />
      <PanelCards items={items()} failure={readFailure()} onRetry={() => void reload()} unreadable={unreadable()}
        unreadableWords={{ one: 'document de sécurité illisible', many: 'documents de sécurité illisibles' }} loading="Chargement des documents…" empty="Aucun document de sécurité sur ce chantier." label="Documents de sécurité"
        title={(i) => doc_title(i.doc)} onOpen={(i) => setEditing({ item: i, doc: structuredClone(i.doc) })} />
      <Show when={choosing()}>
        <Modal title="Nouveau document de sécurité" onClose={() => setChoosing(false)}>
          <ul class="stack">
            <For each={['briefing', 'ies', 'isolement'] as SafetyKind[]}>
              {(k) => (
                <li>
                  <button type="button" class="button secondary" onClick={() => void create(k)}>{KIND_TITLES[k]}</button>
                  <p class="field-hint">{KIND_DESCRIPTIONS[k]}</p>
                </li>
              )}
            </For>
          </ul>
        </Modal>
      </Show>
      <Show when={editing()}>
        {(e) => <SafetyEditor project={props.project} item={e().item} doc={e().doc} draft={e().draft} canEdit={canEdit()} onDone={async (m) => { setEditing(null); if (m) setNote(m); await reload(); }} />}
      </Show>
    </section>
  );
}

function SafetyEditor(props: {
  project: Project; item: SafetyItem | null; doc: SafetyDoc; draft?: DraftEntry<SafetyDoc>; canEdit: boolean; onDone: (message?: string) => Promise<void>;
}) {
  const [doc, setDoc] = createSignal<SafetyDoc>(props.doc);
  const [item, setItem] = createSignal<SafetyItem | null>(props.item);
  const [busy, setBusy] = createSignal(false);
  const [deleting, setDeleting] = createSignal(false);
  const [sure, setSure] = createSignal(false);
  const [note, setNote] = createSignal<string | null>(null);
  const set = (patch: Record<string, unknown>) => setDoc({ ...doc(), ...patch });
  const s = (k: string) => String(doc()[k] ?? '');
  const items = () => (doc().items as Record<string, Item> | undefined) ?? {};
  const setItemValue = (k: string, patch: Partial<Item>) => set({ items: { ...items(), [k]: { ...(items()[k] ?? { on: false, value: '' }), ...patch } } });
  // What is typed is kept on this device from the first key: a reload or a closed tab offers it back above the list.
  // Taken back, it is compared with the document as saved, not with itself.
  const [savedText, setSavedText] = createSignal(JSON.stringify(props.item?.doc ?? props.doc));
  // A saved document opened from its card with input kept for it offers that input first, and waits for the answer.
  const offered = offered_input<SafetyDoc>(SAFETY_DRAFT_FORM, props.project.id, props.draft ? null : props.item?.id ?? null,
    () => props.canEdit, (v) => JSON.stringify(v) !== savedText());
  const ro = () => !props.canEdit || offered.holding();
  const typed = keep_typed_input({
    form: SAFETY_DRAFT_FORM,
    projectId: props.project.id,
    id: () => item()?.id ?? null,
    resumed: props.draft,
    label: () => doc_title(doc()),
    value: doc,
    dirty: () => JSON.stringify(doc()) !== savedText(),
    revision: () => item()?.revision ?? 0,
    editable: () => props.canEdit,
    held: offered.holding,
  });
  const resume = (v: SafetyDoc, e: DraftEntry<SafetyDoc>) => {
    typed.taken(e.key);
    setDoc(v);
  };

  const save = async (): Promise<SafetyItem | null> => {
    setBusy(true);
    try {
      const saved = await safety_api.safety_save(props.project.id, item()?.id ?? null, item()?.revision ?? 0, doc());
      typed.saved();
      setSavedText(JSON.stringify(saved.doc));
      setItem(saved);
      setDoc(saved.doc);
      emit(BUS.safetyChanged, { id: saved.id });
      setNote('Document enregistré.');
      return saved;
    } catch (failure) {
      toast_failure(failure);
      return null;
    } finally {
      setBusy(false);
    }
  };
  const pdf = async () => {
    setBusy(true);
    try {
      const bytes = await safety_bytes(doc());
      const path = await safety_api.safety_save_pdf(props.project.id, Array.from(bytes), doc_file_name(doc(), props.project.name));
      if (path) setNote(`PDF enregistré : ${path}`);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    try {
      await safety_api.safety_delete(props.project.id, item()!.id, item()!.revision);
      emit(BUS.safetyChanged, { id: item()!.id });
      await props.onDone('Document supprimé.');
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const text = (k: string, label: string, type = 'text', placeholder?: string) => (
    <div class="field">
      <label class="field-label" for={`sd-${k}`}>{label}</label>
      <input id={`sd-${k}`} type={type} class="input" readOnly={ro()} placeholder={placeholder} value={s(k)} onInput={(e) => set({ [k]: e.currentTarget.value })} />
    </div>
  );
  const list = <T,>(k: string) => (doc()[k] as T[] | undefined) ?? [];
  // A row's field changes that field of the row as it is now, so that the row's other fields stay as typed.
  const set_row = (k: string, at: number, patch: Record<string, string>) =>
    set({ [k]: list<object>(k).map((x, i) => (i === at ? { ...x, ...patch } : x)) });
  const shownItems = (keep: (it: (typeof BRIEFING_ITEMS)[number]) => boolean) =>
    BRIEFING_ITEMS.filter((it) => it.key !== 'ruleAnnonce' && it.key !== 'ruleOrdre' && keep(it));
  // A point written beside is a point addressed: typing ticks it, as the PDF prints it.
  const itemRow = (it: (typeof BRIEFING_ITEMS)[number]) => (
    <div class="field-row">
      <label class="checkbox-row"><input type="checkbox" disabled={ro()} checked={!!items()[it.key]?.on} onChange={(e) => setItemValue(it.key, { on: e.currentTarget.checked })} /> {it.label}</label>
      <Show when={it.key === 'regime' || it.key === 'tension'} fallback={
        <input aria-label={it.label} class="input" readOnly={ro()} value={items()[it.key]?.value ?? ''}
          onInput={(e) => setItemValue(it.key, e.currentTarget.value.trim() ? { value: e.currentTarget.value, on: true } : { value: e.currentTarget.value })} />
      }>
        <select aria-label={it.label} class="input select" disabled={ro()} value={items()[it.key]?.value ?? ''} onChange={(e) => setItemValue(it.key, { value: e.currentTarget.value, on: true })}>
          <option value="">Choisir</option>
          <For each={it.key === 'regime' ? REGIMES : TENSIONS}>{(v) => <option value={v}>{v}</option>}</For>
        </select>
      </Show>
    </div>
  );

  return (
    <Modal title={doc_title(doc())} onClose={() => void props.onDone()} busy={busy()} wide>
      <div class="form-stack">
        <InputOffer offered={offered} revision={item()?.revision ?? 0} onResume={resume} />
        <Show when={doc().kind === 'briefing'}>
          <div class="field-row three">
            {text('date', 'Date', 'date')}
            {text('heure', 'Heure', 'time')}
            {text('realisePar', 'Briefing réalisé par')}
          </div>
          <div class="field-row three">
            <div class="field">
              <label class="field-label" for="sd-role">Rôle</label>
              <select id="sd-role" class="input select" disabled={ro()} value={s('role')} onChange={(e) => set({ role: e.currentTarget.value })}>
                <option value="">Choisir</option>
                <For each={FUNCTIONS}>{(f) => <option value={f}>{f}</option>}</For>
              </select>
            </div>
            <div class="field">
              <label class="field-label" for="sd-lang">Langue</label>
              <select id="sd-lang" class="input select" disabled={ro()} value={s('lang') || 'fr'} onChange={(e) => set({ lang: e.currentTarget.value })}>
                <For each={LANGUAGES}>{([k, l]) => <option value={k}>{l}</option>}</For>
              </select>
            </div>
            <label class="checkbox-row"><input type="checkbox" disabled={ro()} checked={!!doc().asp} onChange={(e) => set({ asp: e.currentTarget.checked })} /> Briefing ASP</label>
          </div>
          <LogoChoice id="sd-logo" value={doc().logoHash as string | null} projectLogo={props.project.details?.logoHash} disabled={ro()} onChange={(logoHash) => set({ logoHash })} />
          <fieldset class="fieldset">
            <legend>Points abordés</legend>
            <For each={shownItems((it) => it.section !== 'asp' && it.section !== 'rappels')}>{itemRow}</For>
            {/* The ASP's part prints only for an ASP briefing: without it, it cannot be typed, and says why. */}
            <fieldset class="fieldset" disabled={ro() || !doc().asp} aria-describedby={doc().asp ? undefined : 'sd-asp-note'}>
              <legend>Partie spécifique au briefing ASP</legend>
              <Show when={!doc().asp}><p id="sd-asp-note" class="field-hint">{ASP_OFF_NOTE}</p></Show>
              <For each={shownItems((it) => it.section === 'asp')}>{itemRow}</For>
            </fieldset>
            <For each={shownItems((it) => it.section === 'rappels')}>{itemRow}</For>
          </fieldset>
          <fieldset class="fieldset">
            <legend>Règles qui sauvent abordées</legend>
            <div class="button-row">
              <For each={RULES}>
                {([key], i) => (
                  <label class="checkbox-row">
                    <input type="checkbox" disabled={ro()} checked={list<number>('regles').includes(i() + 1)} onChange={(e) => {
                      const cur = list<number>('regles').filter((n) => n !== i() + 1);
                      set({ regles: e.currentTarget.checked ? [...cur, i() + 1].sort((a, b) => a - b) : cur });
                    }} /> {i() + 1}. {key}
                  </label>
                )}
              </For>
            </div>
            <label class="checkbox-row"><input type="checkbox" disabled={ro()} checked={!!doc().joindreRegles} onChange={(e) => set({ joindreRegles: e.currentTarget.checked })} /> Joindre la fiche des 10 règles qui sauvent</label>
          </fieldset>
          <fieldset class="fieldset">
            <legend>Participants</legend>
            <Index each={list<{ id: string; nom: string; entite: string }>('participants')}>
              {(p, i) => (
                <div class="field-row">
                  <input aria-label="Nom du participant" class="input" readOnly={ro()} value={p().nom} onInput={(e) => set_row('participants', i, { nom: e.currentTarget.value })} />
                  <input aria-label="Entité du participant" class="input" readOnly={ro()} value={p().entite} onInput={(e) => set_row('participants', i, { entite: e.currentTarget.value })} />
                </div>
              )}
            </Index>
            <Show when={!ro()}>
              <button type="button" class="button secondary" onClick={() => set({ participants: [...list('participants'), { id: crypto.randomUUID(), nom: '', entite: '' }] })}>Ajouter un participant</button>
            </Show>
          </fieldset>
        </Show>
        <Show when={doc().kind === 'ies'}>
          <div class="field-row">
            {text('installation', 'Installation')}
            {text('date', 'Date', 'date')}
          </div>
          {text('mention', 'Mention (bas de l’affiche)', 'text', 'Consignation obligatoire avant toute intervention')}
          <LogoChoice id="sd-logo" value={doc().logoHash as string | null} projectLogo={props.project.details?.logoHash} disabled={ro()} onChange={(logoHash) => set({ logoHash })} />
          <p class="field-hint">Un champ laissé vide est imprimé en pointillés, à compléter à la main.</p>
          <Index each={list<{ id: string; nom: string; fonction: string; telephone: string }>('contacts')}>
            {(c, i) => (
              <div class="field-row three">
                <input aria-label="Nom" class="input" readOnly={ro()} value={c().nom} onInput={(e) => set_row('contacts', i, { nom: e.currentTarget.value })} />
                <input aria-label="Fonction" class="input" readOnly={ro()} value={c().fonction} onInput={(e) => set_row('contacts', i, { fonction: e.currentTarget.value })} />
                <input aria-label="Téléphone" class="input" readOnly={ro()} value={c().telephone} onInput={(e) => set_row('contacts', i, { telephone: e.currentTarget.value })} />
              </div>
            )}
          </Index>
          <Show when={!ro() && list('contacts').length < 4}>
            <button type="button" class="button secondary" onClick={() => set({ contacts: [...list('contacts'), { id: crypto.randomUUID(), nom: '', fonction: '', telephone: '' }] })}>Ajouter un contact</button>
          </Show>
        </Show>
        <Show when={doc().kind === 'isolement'}>
          <div class="field-row">
            {text('poste', 'Centre ou poste')}
            <div class="field">
              <label class="field-label" for="sd-format">Format</label>
              <select id="sd-format" class="input select" disabled={ro()} value={s('format') || 'A4'} onChange={(e) => set({ format: e.currentTarget.value })}>
                <option value="A4">A4 paysage</option>
                <option value="A3">A3 paysage</option>
              </select>
            </div>
          </div>
          <p class="field-hint">Une moyenne laissée vide est barrée sur la fiche ; les relevés avant / après travaux se remplissent à la main.</p>
          <Index each={list<{ id: string; lieu: string; moyenne: string }>('batteries')}>
            {(b, i) => (
              <div class="field-row">
                <input aria-label="Lieu de mesure" class="input" readOnly={ro()} value={b().lieu} onInput={(e) => set_row('batteries', i, { lieu: e.currentTarget.value })} />
                <input aria-label="Moyenne des 5 derniers relevés" class="input" readOnly={ro()} value={b().moyenne} onInput={(e) => set_row('batteries', i, { moyenne: e.currentTarget.value })} />
              </div>
            )}
          </Index>
          <Show when={!ro() && list('batteries').length < 6}>
            <button type="button" class="button secondary" onClick={() => set({ batteries: [...list('batteries'), { id: crypto.randomUUID(), lieu: '', moyenne: '' }] })}>Ajouter une batterie</button>
          </Show>
        </Show>
        <Notice message={note()} testid="safety-doc-note" />
        <TypedInputFailure input={typed} />
        <Show when={deleting()}>
          <fieldset class="fieldset">
            <legend>Supprimer ce document ?</legend>
            <p>{doc_title(doc())} — suppression définitive : elle ne peut pas être annulée.</p>
            <label class="checkbox-row"><input type="checkbox" checked={sure()} onChange={(e) => setSure(e.currentTarget.checked)} /> Je supprime définitivement ce document de sécurité.</label>
            <button type="button" class="button danger" disabled={!sure()} onClick={() => void remove()}>Supprimer</button>
          </fieldset>
        </Show>
        <DialogActions
          actions={
            <>
              <Show when={!ro()}>
                <Action disabled={busy()} onClick={() => void save()}>Enregistrer</Action>
                <Show when={item()}><Action tone="danger" onClick={() => setDeleting(true)}>Supprimer</Action></Show>
              </Show>
              <Action tone="secondary" disabled={busy()} onClick={() => void pdf()}>PDF</Action>
              <PreviewButton make={() => safety_bytes(doc())} fileName={() => doc_file_name(doc(), props.project.name)} number={props.project.number} disabled={busy()} />
              <PrintButton make={() => safety_bytes(doc())} fileName={() => doc_file_name(doc(), props.project.name)} disabled={busy()} />
            </>
          }
        />
      </div>
    </Modal>
  );
}
