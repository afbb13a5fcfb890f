// "Cahiers VT / Contrôles": the project choice, the books of a project with their trash, and the creation
// of a book; an opened book shows its editor.
import { For, Show, createEffect, createMemo, createSignal, on, onCleanup, onMount } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { toast_failure } from '../ui/toast';
import { plural } from '../ui/format';
import { ArrowLeft, Plus } from '../ui/icons';
import { user } from '../session/session';
import { companies_api, type Company } from '../api/companies';
import { projects_api, SYNCED_EVENT, held_back, is_open, reachable, type Project } from '../api/projects';
import { cahiers, type BookList, type BookView } from '../api/cahier_vt';
import { go, vtTarget, setVtTarget } from '../nav/frame_state';
import { setProjectsView } from '../nav/project_nav';
import { KIND_WORDS, STATE_LABELS, display_number, kind_of, type BookKind } from './model';
import { BookEditor } from './book_editor';
import { CreateBook, NEW_BOOK_FORM, type NewBookInput } from './create_book';
import { WaitingInputs, waiting_inputs } from '../session/form_draft';
import { PurgeDialog } from './purge_dialog';
import { Notice, ReadFailed } from '../ui/alerts';
import { UnreadableRows, counted } from '../ui/unreadable';
import { HeldBack } from '../ui/held_back';
import { message_of } from '../bridge';
import { service_up } from '../session/service';
import type { BookSlots } from './slots';
import { BOOK_DRAFT_FORM } from './book_session';
import type { BookDraft } from './book_draft';
import { draft_box, list_drafts, type DraftEntry } from '../session/drafts';
import { DraftsCard } from '../session/drafts_view';

const reader = () => user()?.role === 'reader';

export function full_name(): string {
  const u = user();
  return u ? `${u.firstName} ${u.lastName}`.trim() : '';
}

export function CahiersScreen(props: { slots: BookSlots }) {
  const [projects, setProjects] = createSignal<Project[] | null>(null);
  const [companies, setCompanies] = createSignal<Company[]>([]);
  // A list that could not be read is told where it would stand, never as a workstation with no project.
  const [failure, setFailure] = createSignal<string | null>(null);
  const load = async () => {
    try {
      const [p, c] = await Promise.all([
        projects_api.list_projects(),
        companies_api.list_companies().then((list) => ({ list, failure: null }), (f) => ({ list: null, failure: message_of(f) })),
      ]);
      setProjects(p);
      if (c.list) setCompanies(c.list);
      setFailure(c.failure && `Entreprises non lues : ${c.failure}`);
    } catch (f) {
      setFailure(`Liste des chantiers non lue : ${message_of(f)}`);
    }
  };
  onMount(() => void load());
  createEffect(on(service_up, (up) => up && failure() !== null && void load(), { defer: true }));
  // A project held back on this workstation does not open: the choice says why.
  const project = () => projects()?.find((p) => p.id === vtTarget()?.projectId && !held_back(p)) ?? null;
  return (
    <Show when={project()} fallback={<ProjectChoice projects={projects()} failure={failure()} onRetry={() => void load()} />}>
      {(p) => <ProjectBooks project={p()} companies={companies()} slots={props.slots} />}
    </Show>
  );
}

function ProjectChoice(props: { projects: Project[] | null; failure: string | null; onRetry: () => void }) {
  const [query, setQuery] = createSignal('');
  const shown = createMemo(() => {
    const q = query().trim().toLowerCase();
    return reachable(props.projects ?? []).filter((p) =>
      !q || `${p.name} ${p.number} ${p.details?.line ?? ''}`.toLowerCase().includes(q));
  });
  return (
    <section class="page vt-books" aria-labelledby="vt-projects-title">
      <PageHeader id="vt-projects-title" title="Cahiers VT / Contrôles" subtitle="Choisissez le chantier dont vous ouvrez les cahiers." />
      <div class="toolbar">
        <label class="visually-hidden" for="vt-project-search">Rechercher un chantier</label>
        <input id="vt-project-search" class="input" type="search" placeholder="Rechercher un chantier…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
      </div>
      <ReadFailed message={props.failure} onRetry={props.onRetry} />
      <HeldBack projects={props.projects} />
      <Show when={props.projects && props.projects.length === 0}>
        <p class="empty-state">Aucun chantier. Créez d’abord un chantier dans l’espace Chantiers.</p>
      </Show>
      <ul class="record-list" aria-label="Chantiers">
        <For each={shown()}>
          {(p) => (
            <li>
              <button type="button" class="link-button" onClick={() => setVtTarget({ projectId: p.id })}>
                {p.name} · {p.number}{p.details?.line ? ` · ${p.details.line}` : ''}
              </button>
            </li>
          )}
        </For>
      </ul>
    </section>
  );
}

function ProjectBooks(props: { project: Project; companies: Company[]; slots: BookSlots }) {
  const [list, setList] = createSignal<BookList | null>(null);
  const [filter, setFilter] = createSignal<'all' | BookKind>('all');
  const [creating, setCreating] = createSignal<BookKind | 'choose' | null>(null);
  // New books typed and not created (a reload, a closed tab), offered back above the list, in one tap.
  const waitingNew = waiting_inputs<NewBookInput>([NEW_BOOK_FORM], props.project.id, () => creating() === null);
  const [resumedNew, setResumedNew] = createSignal<DraftEntry<NewBookInput> | undefined>(undefined);
  const create = (kind: BookKind | 'choose', draft?: DraftEntry<NewBookInput>) => {
    setResumedNew(draft);
    setCreating(kind);
  };
  const [purging, setPurging] = createSignal<BookView | null>(null);
  // What the last trash, purge or restoration did, told above the list.
  const [done, setDone] = createSignal<string | null>(null);
  let generation = 0;
  // The list that could not be read is told where it stands, never as a project without books.
  const [listFailure, setListFailure] = createSignal<string | null>(null);
  const reload = async () => {
    const mine = ++generation;
    try {
      const l = await cahiers.list(props.project.id);
      if (mine !== generation) return;
      setList(l);
      setListFailure(null);
    } catch (failure) {
      if (mine !== generation) return;
      if (list()) toast_failure(failure);
      else setListFailure(message_of(failure));
    }
  };
  const onSynced = () => void reload();
  onMount(() => {
    void reload();
    window.addEventListener(SYNCED_EVENT, onSynced);
  });
  onCleanup(() => window.removeEventListener(SYNCED_EVENT, onSynced));

  const open = () => is_open(props.project.status);
  const agent = () => list()?.role === 'agent';
  const canCreate = () => !reader() && (list()?.canCreate ?? true) && open();
  const items = () => list()?.items ?? [];
  const unreadable = () => list()?.unreadable ?? [];
  // A book that could not be read is one of the project's, of a kind not known: counted in all, a floor in each kind.
  const count = (k: BookKind) => (list() ? counted(items().filter((b) => kind_of(b.cahier) === k).length, unreadable().length) : '—');
  const total = () => (list() ? String(items().length + unreadable().length) : '—');
  const shown = () => items().filter((b) => filter() === 'all' || kind_of(b.cahier) === filter());
  const opened = () => items().find((b) => b.id === vtTarget()?.bookId) ?? null;

  const restore = async (b: BookView) => {
    try {
      await cahiers.restore(b.id, b.revision);
      setDone(`${KIND_WORDS[kind_of(b.cahier)].book} ${display_number(b.cahier.header)} restauré.`);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  // One editor per opened book: another book (a next edition) gets an editor of its own.
  const openedId = createMemo(() => (opened() ? opened()!.id : null));
  // Books whose input was kept unsaved on this device: opened, each offers its input back.
  const [drafts, setDrafts] = createSignal<DraftEntry<BookDraft>[]>([]);
  const [draftsFailure, setDraftsFailure] = createSignal<string | null>(null);
  const draftsBox = draft_box<BookDraft>(BOOK_DRAFT_FORM, props.project.id);
  const reloadDrafts = () =>
    list_drafts<BookDraft>(BOOK_DRAFT_FORM, props.project.id).then(
      (l) => {
        setDrafts(l);
        setDraftsFailure(null);
      },
      (f) => setDraftsFailure(message_of(f)),
    );
  createEffect(
    on(openedId, (id) => {
      if (!id) void reloadDrafts();
    }),
  );
  const draftsShown = () => (reader() ? [] : drafts().filter((d) => items().some((b) => b.id === d.key)));
  const discardDraft = (e: DraftEntry<BookDraft>) => {
    draftsBox.drop(e.key, true);
    setDrafts((l) => l.filter((x) => x.key !== e.key));
  };
  return (
    <Show
      when={!openedId()}
      fallback={
        <Show when={openedId()} keyed>
          {(id) => (
            <BookEditor
              view={items().find((b) => b.id === id)!}
              list={list()!}
              project={props.project}
              slots={props.slots}
              onBack={(message) => {
                setDone(message ?? null);
                setVtTarget({ projectId: props.project.id });
                void reload();
              }}
              onOpen={(next) => {
                void reload().then(() => setVtTarget({ projectId: props.project.id, bookId: next }));
              }}
              onReload={reload}
            />
          )}
        </Show>
      }
    >
      <section class="page vt-books" aria-labelledby="vt-books-title">
        <PageHeader id="vt-books-title" title="Cahiers VT / Contrôles" subtitle={`${props.project.name} · ${props.project.number}`}>
          <div class="button-row">
            <button type="button" class="button secondary" onClick={() => setVtTarget(null)}>
              <ArrowLeft size={16} aria-hidden="true" /> Chantiers
            </button>
            <button
              type="button"
              class="button secondary"
              onClick={() => {
                // The project opens directly in its area, on its page.
                void go('Chantiers').then(() => setProjectsView({ kind: 'project', id: props.project.id, panel: 'info' }));
              }}
            >
              Retour au chantier
            </button>
            <Show when={canCreate()}>
              <button type="button" class="button primary" onClick={() => create('choose')}>
                <Plus size={16} aria-hidden="true" /> Nouveau cahier
              </button>
            </Show>
          </div>
        </PageHeader>
        <Notice message={done()} testid="vt-books-notice" />
        <WaitingInputs waiting={waitingNew} hidden={!canCreate()} onResume={(e) => create(e.value.kind, e)} />
        <DraftsCard
          entries={draftsShown()}
          failure={reader() ? null : draftsFailure()}
          onRetry={() => void reloadDrafts()}
          onResume={(e) => void reload().then(() => setVtTarget({ projectId: props.project.id, bookId: e.key }))}
          onDiscard={discardDraft}
        />
        <Show when={agent()}>
          <p>
            <span class="badge badge-info" title="Consultation, fiches, pointage et réserves">Agent VT</span>
          </p>
        </Show>
        <div class="toolbar" role="group" aria-label="Type de cahier">
          <For each={[['all', 'Tous', total()], ['vt', 'VT', count('vt')], ['controles', 'Contrôles', count('controles')]] as const}>
            {([key, label, n]) => (
              <button type="button" class="button secondary" aria-pressed={filter() === key} onClick={() => setFilter(key)}>
                {label} ({n})
              </button>
            )}
          </For>
        </div>
        <ReadFailed what="Cahiers du chantier non lus" message={listFailure()} onRetry={() => void reload()} testid="vt-books-read-failed" />
        <UnreadableRows rows={unreadable()} one="cahier illisible" many="cahiers illisibles" testid="vt-books-unreadable" />
        <Show when={list() && items().length === 0 && unreadable().length === 0}>
          <div class="card empty-state">
            <h2>Aucun cahier sur ce chantier</h2>
            <Show when={canCreate()} fallback={<p>Le responsable du chantier crée les cahiers.</p>}>
              <p>Créez un cahier par poste ou campagne, de VT ou de contrôles : « Cahier VT Poste 77 », « Cahier de contrôles Campagne 76 »… La page de garde reprend les informations du chantier.</p>
            </Show>
          </div>
        </Show>
        <Show when={shown().length > 0}>
          <div class="table-scroll">
            <table class="table" aria-label="Cahiers du chantier">
              <thead>
                <tr>
                  <th scope="col">Cahier</th>
                  <th scope="col">Titre</th>
                  <th scope="col">État</th>
                  <th scope="col">Fiches</th>
                  <th scope="col">Réserves</th>
                </tr>
              </thead>
              <tbody>
                <For each={shown()}>
                  {(b) => (
                    <tr>
                      <td>
                        <button
                          type="button"
                          class="link-button"
                          // The book opens as the core has it now, not as an older listing showed it.
                          onClick={() => void reload().then(() => setVtTarget({ projectId: props.project.id, bookId: b.id }))}
                        >
                          {KIND_WORDS[kind_of(b.cahier)].book} {display_number(b.cahier.header)}
                        </button>
                      </td>
                      <td>{b.cahier.header.title}</td>
                      <td>{STATE_LABELS[b.cahier.state] ?? b.cahier.state}</td>
                      <td>{b.cahier.fiches.length}</td>
                      <td>{plural(b.cahier.reserves.filter((r) => !r.lift).length, 'ouverte', 'ouvertes')}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          </div>
        </Show>
        <Show when={(list()?.trash.length ?? 0) > 0}>
          <section class="card" aria-labelledby="vt-trash-title">
            <h2 id="vt-trash-title" class="card-title">Corbeille ({list()!.trash.length})</h2>
            <p class="card-note">visible par vous seul · suppression définitive après 30 jours</p>
            <ul class="record-list">
              <For each={list()!.trash}>
                {(b) => (
                  <li>
                    {KIND_WORDS[kind_of(b.cahier)].book} {display_number(b.cahier.header)} · {b.cahier.header.title} — encore{' '}
                    {plural(b.daysLeft ?? 0, 'jour', 'jours')} pour restaurer{' '}
                    <button type="button" class="button secondary" onClick={() => void restore(b)}>
                      Restaurer
                    </button>{' '}
                    {/* The role on the project alone decides, as the command does: not the local reader role. */}
                    <Show when={!agent()}>
                      <button type="button" class="button danger" onClick={() => setPurging(b)}>
                        Supprimer définitivement<span class="visually-hidden"> {KIND_WORDS[kind_of(b.cahier)].book} {display_number(b.cahier.header)}</span>
                      </button>
                    </Show>
                  </li>
                )}
              </For>
            </ul>
          </section>
        </Show>
      </section>
      <Show when={purging()}>
        {(b) => (
          <PurgeDialog
            view={b()}
            project={props.project}
            onClose={() => setPurging(null)}
            onPurged={(message) => {
              setPurging(null);
              setDone(message);
              void reload();
            }}
          />
        )}
      </Show>
      <Show when={creating() === 'choose'}>
        <Modal title="Nouveau cahier" onClose={() => setCreating(null)}>
          <div class="button-row">
            <button type="button" class="button primary" onClick={() => create('vt')}>Cahier VT</button>
            <button type="button" class="button secondary" onClick={() => create('controles')}>Cahier de contrôles</button>
          </div>
        </Modal>
      </Show>
      <Show when={creating() === 'vt' || creating() === 'controles'}>
        <CreateBook
          kind={creating() as BookKind}
          resumed={resumedNew()}
          project={props.project}
          companies={props.companies}
          me={list()?.me ?? user()?.id ?? ''}
          myName={full_name()}
          onClose={() => setCreating(null)}
          onCreated={(id) => {
            setCreating(null);
            void reload().then(() => setVtTarget({ projectId: props.project.id, bookId: id }));
          }}
        />
      </Show>
    </Show>
  );
}
