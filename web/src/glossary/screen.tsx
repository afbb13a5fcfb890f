// The area "Glossaire": the railway abbreviations, searchable offline, filed by initial, several meanings of
// one term grouped; the shared glossary is edited by the platform's administrators only.
import { For, Show, createEffect, createMemo, createSignal, createUniqueId, onMount } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { local_mode, user } from '../session/session';
import type { GlossaryEntry } from './data';
import { group_terms, initial_of, search_glossary } from './rules';
import { UPDATE_FAILED, change_entry, glossary, refresh_glossary } from './store';
import { glossaryTarget, setGlossaryTarget } from '../nav/frame_state';
import '../library.css';
import { FieldError, Notice } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { Pager } from '../ui/pager';
import { InputOffer, TypedInputFailure, WaitingInputs, keep_typed_input, offered_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

const PAGE = 40;

/** The shared glossary is editable by the central account's platform administrators. */
export function glossary_editable(u: unknown, local: boolean): boolean {
  if (local) return false;
  const roles = u as { platformRole?: unknown; centralRole?: unknown; roles?: unknown } | null;
  const values = [roles?.platformRole, roles?.centralRole, ...(Array.isArray(roles?.roles) ? roles!.roles as unknown[] : [])];
  return values.includes('PLATFORM_ADMIN');
}

/** A glossary entry's kept input, under the glossary (of no project). */
const GLOSSARY_DRAFT_FORM = 'glossary';
const GLOSSARY_DRAFT_SPACE = 'glossary';
interface TypedEntry {
  entry: GlossaryEntry;
  isNew: boolean;
}

export function GlossaryScreen() {
  const id = createUniqueId();
  const [query, setQuery] = createSignal('');
  const [letter, setLetter] = createSignal('');
  const [page, setPage] = createSignal(1);
  // `entry`: the term as saved (or a new one's empty term); `draft`: the kept input it was taken back from.
  const [editing, setEditing] = createSignal<{ entry: GlossaryEntry; isNew: boolean; draft?: DraftEntry<TypedEntry> } | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const editable = () => glossary_editable(user(), local_mode());
  onMount(() => void refresh_glossary());
  // Terms typed and not saved (a reload, a closed tab), offered back above the glossary.
  const waiting = waiting_inputs<TypedEntry>([GLOSSARY_DRAFT_FORM], GLOSSARY_DRAFT_SPACE, () => editing() === null);
  // Taken back over the term as it is saved now (a new one's: empty), so that the draft stays work until saved.
  const resume = (e: DraftEntry<TypedEntry>) => {
    const saved = e.value.isNew ? null : glossary().entries.find((x) => x.id === e.key);
    setEditing({ entry: saved ?? { ...e.value.entry, term: '', definition: '' }, isNew: e.value.isNew || !saved, draft: e });
  };
  // A glossary link in content: its term is searched, its entry marked and brought into view.
  const [focused, setFocused] = createSignal<string | null>(null);
  createEffect(() => {
    const id = glossaryTarget();
    if (!id) return;
    setGlossaryTarget(null);
    const entry = glossary().entries.find((e) => e.id === id);
    if (!entry) return;
    setQuery(entry.term);
    setLetter('');
    setPage(1);
    setFocused(id);
    requestAnimationFrame(() => document.querySelector(`[data-glossary-entry="${CSS.escape(id)}"]`)?.scrollIntoView({ block: 'center' }));
  });
  const letters = createMemo(() => [...new Set(glossary().entries.map((e) => initial_of(e.term)))].sort());
  const groups = createMemo(() => {
    const found = search_glossary(glossary().entries, query()).filter((e) => !letter() || initial_of(e.term) === letter());
    return group_terms(found);
  });
  const pages = () => Math.max(1, Math.ceil(groups().length / PAGE));
  const shown = () => groups().slice((page() - 1) * PAGE, page() * PAGE);

  const remove = async (e: GlossaryEntry) => {
    if (!(await confirm(`Supprimer « ${e.term} » ?`, 'Cette entrée sera retirée du glossaire partagé.', 'Supprimer', true))) return;
    try {
      await change_entry('delete', e, false);
      setNotice('Entrée supprimée du glossaire.');
    } catch {
      setError(UPDATE_FAILED);
    }
  };

  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Glossaire" subtitle="Le langage du ferroviaire.">
        <Show when={editable()}>
          <button type="button" class="button primary" onClick={() => setEditing({ entry: { id: `g-${crypto.randomUUID()}`, term: '', definition: '' }, isNew: true })}>
            Ajouter un terme
          </button>
        </Show>
      </PageHeader>
      <p class="badge badge-success">Disponible hors connexion</p>
      <Notice message={notice()} />
      <FieldError message={error()} />
      <WaitingInputs waiting={waiting} hidden={!editable()} onResume={resume} />
      <div class="toolbar">
        <div class="field">
          <label class="field-label" for="glossary-search">Rechercher un terme</label>
          <input id="glossary-search" class="input" type="search" placeholder="Sigle ou définition…" value={query()} onInput={(e) => { setQuery(e.currentTarget.value); setPage(1); }} />
        </div>
        <div class="field">
          <label class="field-label" for="glossary-letter">Initiale</label>
          <select id="glossary-letter" class="input select" value={letter()} onChange={(e) => { setLetter(e.currentTarget.value); setPage(1); }}>
            <option value="">Toutes</option>
            <For each={letters()}>{(l) => <option value={l}>{l}</option>}</For>
          </select>
        </div>
      </div>
      <p class="card-note">
        {groups().length} {groups().length > 1 ? 'termes' : 'terme'} · révision {glossary().revision}
      </p>
      <Show when={groups().length > 0} fallback={<p class="card-text">Aucun terme ne correspond à cette recherche.</p>}>
        <dl class="glossary-list">
          <For each={shown()}>
            {(g) => (
              <div class="glossary-entry">
                <dt>
                  <strong>{g.term}</strong>
                  <Show when={g.entries.length > 1}>
                    <span class="badge badge-info">Plusieurs sens</span>
                  </Show>
                </dt>
                <For each={g.entries}>
                  {(e) => (
                    <dd data-glossary-entry={e.id} classList={{ 'glossary-focused': focused() === e.id }} aria-current={focused() === e.id ? 'true' : undefined}>
                      <span>{e.definition}</span>
                      <Show when={editable()}>
                        {' '}
                        <button type="button" class="link-button" onClick={() => setEditing({ entry: e, isNew: false })}>
                          Éditer
                        </button>{' '}
                        <button type="button" class="link-button" onClick={() => void remove(e)}>
                          Supprimer
                        </button>
                      </Show>
                    </dd>
                  )}
                </For>
              </div>
            )}
          </For>
        </dl>
        <Pager page={page()} pages={pages()} onPage={setPage} />
      </Show>
      <Show when={editing()}>
        {(ed) => (
          <EntryForm
            entry={ed().entry}
            isNew={ed().isNew}
            draft={ed().draft}
            onClose={() => setEditing(null)}
            onSaved={() => {
              setEditing(null);
              setNotice('Définition enregistrée. Le glossaire est à jour.');
            }}
          />
        )}
      </Show>
    </section>
  );
}

function EntryForm(props: { entry: GlossaryEntry; isNew: boolean; draft?: DraftEntry<TypedEntry>; onClose: () => void; onSaved: () => void }) {
  const [term, setTerm] = createSignal(props.draft?.value.entry.term ?? props.entry.term);
  const [definition, setDefinition] = createSignal(props.draft?.value.entry.definition ?? props.entry.definition);
  const [error, setError] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  // What is typed is kept on this device from the first key: the glossary offers it back after a reload. A saved term
  // opened while its input waits offers that input first and holds its fields until it is answered.
  const offered = offered_input<TypedEntry>(GLOSSARY_DRAFT_FORM, GLOSSARY_DRAFT_SPACE, props.draft || props.isNew ? null : props.entry.id, () => true,
    (v) => v.entry.term !== props.entry.term || v.entry.definition !== props.entry.definition);
  const typed = keep_typed_input({
    form: GLOSSARY_DRAFT_FORM,
    projectId: GLOSSARY_DRAFT_SPACE,
    key: () => props.entry.id,
    resumed: props.draft,
    label: () => `Terme ${term().trim() || 'sans nom'}`,
    value: (): TypedEntry => ({ entry: { ...props.entry, term: term(), definition: definition() }, isNew: props.isNew }),
    // Compared with the term as saved: a draft taken back is work until it is saved or typed back to that.
    dirty: () => term() !== props.entry.term || definition() !== props.entry.definition,
    held: offered.holding,
  });
  const resume = (v: TypedEntry, e: DraftEntry<TypedEntry>) => {
    typed.taken(e.key);
    setTerm(v.entry.term);
    setDefinition(v.entry.definition);
  };
  const submit = async (e: Event) => {
    e.preventDefault();
    if (!term().trim() || !definition().trim()) {
      setError('Veuillez renseigner le terme et sa définition.');
      return;
    }
    setBusy(true);
    try {
      await change_entry('save', { id: props.entry.id, term: term().trim(), definition: definition().trim() }, props.isNew);
      typed.saved();
      props.onSaved();
    } catch (failure) {
      setError(failure instanceof Error && failure.message.startsWith('Cette entrée') ? failure.message : UPDATE_FAILED);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={props.isNew ? 'Ajouter un terme' : 'Éditer un terme'} onClose={props.onClose} busy={busy()}>
      <form class="form-stack" onSubmit={submit} noValidate>
        <InputOffer offered={offered} revision={0} onResume={resume} />
        <TypedInputFailure input={typed} />
        <div class="field">
          <label class="field-label" for="glossary-term">Terme</label>
          <input id="glossary-term" class="input" readOnly={offered.holding()} value={term()} onInput={(e) => setTerm(e.currentTarget.value)} />
        </div>
        <div class="field">
          <label class="field-label" for="glossary-definition">Définition</label>
          <textarea id="glossary-definition" class="input" rows={3} readOnly={offered.holding()} value={definition()} onInput={(e) => setDefinition(e.currentTarget.value)} />
        </div>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit busy={busy()} disabled={offered.holding()}>
          Enregistrer
        </DialogActions>
      </form>
    </Modal>
  );
}
