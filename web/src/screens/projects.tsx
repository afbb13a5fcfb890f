// "Chantiers": the project list, the project form with its company form, and the project page.
import { LOCAL_TEAM_NOTE, NEW_PROJECT_TEAM_TEXT, TeamPanel } from './team_panel';
import { For, Match, Show, Switch, createEffect, createMemo, createResource, createSignal, createUniqueId, on, onCleanup, onMount, Suspense } from 'solid-js';
import { companies_api, type Company } from '../api/companies';
import { projects_api, STATUS_LABELS, SYNCED_EVENT, held_back, is_open, type Project, type ProjectInput, type ProjectStatus } from '../api/projects';
import { PageHeader } from '../ui/page_header';
import { Logo } from '../ui/logo';
import { toast_failure } from '../ui/toast';
import { collator, plural } from '../ui/format';
import { ArrowLeft, FolderOpen, MapIcon, Pencil, Plus, Upload } from '../ui/icons';
import { local_mode, user } from '../session/session';
import { maintenance_api } from '../api/maintenance';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { projectsView, setProjectsView, type ProjectPanel, type ProjectsView } from '../nav/project_nav';
import { CompanyForm, company_editable, import_logo } from './company_form';
import { protected_state } from '../session/protected_entries';
import { InputOffer, NEW_RECORD, TypedInputFailure, WaitingInputs, keep_typed_input, offered_input, waiting_inputs } from '../session/form_draft';
import { PAGE_FOLDERS, panel_row } from './project_panels';
import { may_leave } from '../nav/leave_guard';
import { ProjectDeletion } from './project_delete';
import { IteSheetsToAttach } from './ite_attach';
import { HoldersField } from './project_holders';
import { DialogActions } from '../ui/dialog_actions';
import { Notice, ReadFailed } from '../ui/alerts';
import { message_of } from '../bridge';
import { service_up } from '../session/service';
import { fa_counts } from '../fa/counts';

/** The project form's kept input: under the workstation's projects, a project's id or a new one's key. */
const PROJECT_DRAFT_FORM = 'project';
const PROJECT_DRAFT_SPACE = 'projects';

export const NAME_NUMBER_MESSAGE = 'Renseignez le nom et le numéro du projet.';
// What was last done to a project that left the list ("Chantier … supprimé."), told above the list until another
// place of the area is shown.
const [listNotice, setListNotice] = createSignal<string | null>(null);
const reader = () => user()?.role === 'reader';

function company_name(companies: Company[], id: string | null): string | null {
  if (!id) return null;
  return companies.find((c) => c.id === id)?.name ?? null;
}

/** Projects and companies, loaded together; a newer load drops the answer of an older one. */
function useProjects() {
  const [projects, setProjects] = createSignal<Project[] | null>(null);
  const [companies, setCompanies] = createSignal<Company[]>([]);
  // A list that could not be read is told with its failure, never shown as a workstation with no project.
  const [failure, setFailure] = createSignal<string | null>(null);
  const [companiesFailure, setCompaniesFailure] = createSignal<string | null>(null);
  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const [p, c] = await Promise.all([
        projects_api.list_projects(),
        companies_api.list_companies().then(
          (list) => ({ list, failure: null }),
          (f) => ({ list: null, failure: message_of(f) }),
        ),
      ]);
      if (mine !== generation) return;
      setProjects(p);
      setFailure(null);
      setCompaniesFailure(c.failure);
      if (c.list) setCompanies(c.list);
    } catch (f) {
      if (mine !== generation) return;
      setFailure(message_of(f));
    }
  };
  const onSynced = () => void reload();
  onMount(() => {
    void reload();
    window.addEventListener(SYNCED_EVENT, onSynced);
  });
  onCleanup(() => window.removeEventListener(SYNCED_EVENT, onSynced));
  // The service back (started again, an account opened again): what failed is asked again.
  createEffect(on(service_up, (up) => up && (failure() !== null || companiesFailure() !== null) && void reload(), { defer: true }));
  return { projects, companies, reload, setCompanies, failure, companiesFailure };
}

export function ProjectsScreen() {
  const data = useProjects();
  // Another screen of the area (the list, a project, one of its folders) opens at its top, not at the scroll of
  // the one left; the sheet open in a folder is not another screen.
  createEffect(
    on(
      () => {
        const v = projectsView();
        return v.kind === 'project' ? `project:${v.id}:${v.panel}` : v.kind === 'form' ? `form:${v.id}` : 'list';
      },
      () => window.scrollTo({ top: 0 }),
      { defer: true },
    ),
  );
  // A project held back on this workstation never opens: its page and its form say why instead.
  const project = (id: string) => data.projects()?.find((p) => p.id === id && !held_back(p)) ?? null;
  const held = (id: string | null) => (id && data.projects()?.find((p) => p.id === id && held_back(p))) || null;
  createEffect(on(() => projectsView().kind, (kind) => kind !== 'list' && setListNotice(null), { defer: true }));
  return (
    <Switch>
      <Match when={projectsView().kind === 'list'}>
        <ProjectList projects={data.projects()} companies={data.companies()} failure={data.failure()} companiesFailure={data.companiesFailure()} onRetry={() => void data.reload()} />
      </Match>
      <Match when={projectsView().kind === 'form' && projectsView()}>
        {(view) => {
          const v = view() as { kind: 'form'; id: string | null };
          return (
            <Show
              when={held(v.id)}
              fallback={
                <ProjectForm
                  project={v.id ? project(v.id) : null}
                  companies={data.companies()}
                  onCompanies={data.setCompanies}
                  onDone={async (id) => {
                    await data.reload();
                    setProjectsView(id ? { kind: 'project', id, panel: 'info' } : { kind: 'list' });
                  }}
                />
              }
            >
              {(h) => <HeldProjectPage project={h()} />}
            </Show>
          );
        }}
      </Match>
      <Match when={projectsView().kind === 'project' && projectsView()}>
        {(view) => {
          const v = () => view() as ProjectsView & { kind: 'project' };
          return (
            <Show
              when={project(v().id)}
              fallback={
                <Show when={held(v().id)} fallback={
                <Show
                  when={data.projects()}
                  fallback={
                    <Show when={data.failure()} fallback={<p class="card-text" role="status">Chargement des chantiers…</p>}>
                      <section class="page">
                        <ReadFailed what="Liste des chantiers non lue" message={data.failure()} onRetry={() => void data.reload()} />
                      </section>
                    </Show>
                  }
                >
                  <section class="page">
                    <p class="card-text" role="alert">Ce chantier n’existe plus sur ce poste.</p>
                    <button type="button" class="button secondary" onClick={() => setProjectsView({ kind: 'list' })}>
                      Retour aux chantiers
                    </button>
                  </section>
                </Show>
                }>
                  {(h) => <HeldProjectPage project={h()} />}
                </Show>
              }
            >
              {(p) => (
                <ProjectPage
                  project={p()}
                  companies={data.companies()}
                  panel={v().panel}
                  sheetId={v().sheetId}
                  onSheet={(sheetId) => {
                    const now = v();
                    if (now.sheetId !== (sheetId ?? undefined)) setProjectsView({ ...now, sheetId: sheetId ?? undefined });
                  }}
                  date={v().date}
                  onDate={(date) => {
                    const now = v();
                    if (now.date !== date) setProjectsView({ ...now, date });
                  }}
                />
              )}
            </Show>
          );
        }}
      </Match>
    </Switch>
  );
}

function ProjectList(props: {
  projects: Project[] | null;
  companies: Company[];
  failure: string | null;
  companiesFailure: string | null;
  onRetry: () => void;
}) {
  const id = createUniqueId();
  const [query, setQuery] = createSignal('');
  const [status, setStatus] = createSignal('open');
  // Project forms typed and not saved: the form that opens offers its input back.
  const waitingForms = waiting_inputs<ProjectInput>([PROJECT_DRAFT_FORM], PROJECT_DRAFT_SPACE, () => props.projects);
  const shown = createMemo(() => {
    const q = query().trim().toLowerCase();
    return (props.projects ?? []).filter((p) => {
      if (status() === 'open' && !is_open(p.status)) return false;
      if (status() !== 'open' && status() !== 'all' && p.status !== status()) return false;
      if (!q) return true;
      const text = `${p.name} ${p.number} ${p.details.line ?? ''} ${company_name(props.companies, p.companyId) ?? ''}`;
      return text.toLowerCase().includes(q);
    });
  });
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Chantiers" subtitle="Vos projets, leurs entreprises, leurs données et leur carte.">
        <Show when={!reader() && (props.projects?.length ?? 0) > 0}>
          <button type="button" class="button primary" onClick={() => setProjectsView({ kind: 'form', id: null })}>
            <Plus size={16} aria-hidden="true" /> Nouveau chantier
          </button>
        </Show>
      </PageHeader>
      <Notice message={listNotice()} testid="projects-notice" />
      <ReadFailed what="Liste des chantiers non lue" message={props.failure} onRetry={props.onRetry} testid="projects-read-failed" />
      <WaitingInputs
        waiting={waitingForms}
        hidden={!local_mode() || reader()}
        onResume={(e) => setProjectsView({ kind: 'form', id: e.key === NEW_RECORD ? null : e.key })}
      />
      <ReadFailed what="Entreprises non lues" message={props.companiesFailure} onRetry={props.onRetry} />
      <Show when={props.projects} fallback={<Show when={!props.failure}><p class="card-text" role="status">Chargement des chantiers…</p></Show>}>
        <Show
          when={(props.projects?.length ?? 0) > 0}
          fallback={
            <div class="card empty-state">
              <h2 class="card-title">Votre premier chantier</h2>
              <p class="card-text">Définissez le projet et son entreprise</p>
              <Show when={!reader()}>
                <button type="button" class="button primary" onClick={() => setProjectsView({ kind: 'form', id: null })}>
                  Créer mon premier chantier
                </button>
              </Show>
            </div>
          }
        >
          <div class="toolbar">
            <label class="visually-hidden" for="projects-search">
              Rechercher un chantier
            </label>
            <input
              id="projects-search"
              class="input"
              type="search"
              placeholder="Nom, numéro, entreprise, ligne…"
              value={query()}
              onInput={(e) => setQuery(e.currentTarget.value)}
            />
            <label class="visually-hidden" for="projects-status">
              Statut des chantiers
            </label>
            <select id="projects-status" class="input select" value={status()} onChange={(e) => setStatus(e.currentTarget.value)}>
              <option value="open">Préparation et en cours</option>
              <option value="all">Tous les chantiers</option>
              <For each={Object.entries(STATUS_LABELS)}>{([v, l]) => <option value={v}>{l}</option>}</For>
            </select>
          </div>
          <ul class="project-grid">
            <For each={shown()}>{(p) => (held_back(p) ? <HeldProjectCard project={p} /> : <ProjectCard project={p} companies={props.companies} />)}</For>
          </ul>
        </Show>
      </Show>
    </section>
  );
}

function ProjectCard(props: { project: Project; companies: Company[] }) {
  const p = () => props.project;
  const company = () => props.companies.find((c) => c.id === p().companyId);
  const logo = () => p().details.logoHash || company()?.logoHash || null;
  // The project's counters hold ITE sheets under `sheetCount`: the maintenance sheets come from their listing.
  // A count that could not be made shows no figure: its failure is the title.
  const [maintenance] = createResource(
    () => p().id,
    (id) => maintenance_api.maintenance_list(id).then((l) => ({ count: l.items.length, failure: null }), (f) => ({ count: null, failure: message_of(f) })),
  );
  // The anomaly sheets from their listing too: the project's counters count rows by their stored status and leave
  // out a sheet that cannot be read, which the listing refuses instead.
  const [fa] = createResource(
    () => p().id,
    (id) => fa_counts(id).then((counts) => ({ counts, failure: null }), (f) => ({ counts: null, failure: message_of(f) })),
  );
  return (
    <li class="card project-card">
      <button type="button" class="project-card-button" onClick={() => setProjectsView({ kind: 'project', id: p().id, panel: 'info' })}>
        <span class="project-card-head">
          <Logo hash={logo()} label={company()?.name ?? p().name} />
          <span>
            <span class={`badge status-${p().status}`}>{STATUS_LABELS[p().status as ProjectStatus] ?? p().status}</span>
            <span class="project-number">{p().number}</span>
            <Show when={p().role === 'agent'}>
              <span class="badge">Agent VT</span>
            </Show>
            <Show when={p().alertsExpired > 0}>
              <span class="badge badge-danger" title="Habilitations ou outillage périmés">
                {plural(p().alertsExpired, 'périmé', 'périmés')}
              </span>
            </Show>
            <Show when={p().alertsSoon > 0}>
              <span class="badge badge-warning" title="Échéance dans moins de 30 jours">
                {p().alertsSoon} à J-30
              </span>
            </Show>
          </span>
        </span>
        <span class="project-name">{p().name}</span>
        <span class="card-text">{company()?.name ?? 'Entreprise non renseignée'}</span>
        <span class="card-text">{p().details.location || p().details.line || 'Localisation à préciser'}</span>
        <span class="counters">
          <span title={maintenance()?.failure ? `Fiches de maintenance non lues : ${maintenance()!.failure}` : 'Fiches de maintenance'}>
            <strong>{maintenance() ? maintenance()!.count ?? '—' : '…'}</strong> Maintenance
          </span>
          <Show when={p().sheetCount > 0}>
            <span title="Fiches ITE du chantier">
              <strong>{p().sheetCount}</strong> Fiches ITE
            </span>
          </Show>
          <span>
            <strong>{p().cahierCount}</strong> Cahiers VT / Contrôles
          </span>
          <span title={fa()?.counts ? `Fiches d’anomalie : ${fa()!.counts!.open} en cours sur ${fa()!.counts!.total}` : 'Fiches d’anomalie'} data-testid="project-card-fa">
            <strong>{fa() ? fa()!.counts?.open ?? '—' : '…'}</strong> FA en cours
          </span>
        </span>
        <Show when={fa()?.failure}>
          <span class="card-note" data-testid="project-card-fa-failed">Fiches d’anomalie non comptées : {fa()!.failure}</span>
        </Show>
        <span class="card-note">
          {p().reserveOpen + p().reserveLifted === 0
            ? 'Aucune réserve'
            : `${plural(p().reserveLifted, 'réserve levée', 'réserves levées')} · ${plural(p().reserveOpen, 'ouverte', 'ouvertes')}`}
        </span>
      </button>
    </li>
  );
}

/** A project held back on this workstation: its name and number with the refusal in place of its figures; it
 *  does not open. */
function HeldProjectCard(props: { project: Project }) {
  const p = () => props.project;
  return (
    <li class="card project-card project-card-held" data-testid="project-card-held">
      <span class="project-card-head">
        <span>
          <span class={`badge status-${p().status}`}>{STATUS_LABELS[p().status as ProjectStatus] ?? p().status}</span>
          <span class="project-number">{p().number}</span>
          <span class="badge badge-warning">Inaccessible</span>
        </span>
      </span>
      <span class="project-name">{p().name}</span>
      <p class="card-text" role="note">{p().refusal}</p>
    </li>
  );
}

/** In place of the page or the form of a project held back: what it is and why it does not open. */
function HeldProjectPage(props: { project: Project }) {
  return (
    <section class="page">
      <h1 class="page-title" tabIndex={-1} data-page-heading>
        {props.project.name}
      </h1>
      <p class="eyebrow">{props.project.number}</p>
      <p class="card-text" role="alert">{props.project.refusal}</p>
      <button type="button" class="button secondary" onClick={() => setProjectsView({ kind: 'list' })}>
        Retour aux chantiers
      </button>
    </section>
  );
}

const CONTACTS: { key: 'client' | 'projectManager' | 'manager'; title: string }[] = [
  { key: 'client', title: 'Client / MOE' },
  { key: 'projectManager', title: 'Chef de projet' },
  { key: 'manager', title: 'Responsable VT' },
];

const DETAIL_FIELDS: { key: string; label: string; type?: string }[] = [
  { key: 'marketNumber', label: 'Numéro de marché' },
  { key: 'country', label: 'Pays' },
  { key: 'region', label: 'Région' },
  { key: 'line', label: 'Ligne' },
  { key: 'lineType', label: 'Type de ligne' },
  { key: 'post', label: 'Poste' },
  { key: 'startDate', label: 'Date de début', type: 'date' },
  { key: 'endDate', label: 'Date de fin', type: 'date' },
];

function ProjectForm(props: {
  project: Project | null;
  companies: Company[];
  onCompanies: (c: Company[]) => void;
  onDone: (id: string | null) => Promise<void>;
}) {
  const id = createUniqueId();
  const initial: ProjectInput = props.project
    ? {
        id: props.project.id,
        revision: props.project.revision,
        name: props.project.name,
        number: props.project.number,
        companyId: props.project.companyId,
        status: props.project.status,
        details: { ...props.project.details },
      }
    : { id: null, revision: null, name: '', number: '', companyId: null, status: 'preparation', details: {} };
  // In central mode the form's value is protected on this device under the project's id (or "nouveau").
  const entry = protected_state(initial, () => 'project', () => props.project?.id ?? 'nouveau');
  const form = entry.value;
  const setForm = entry.set;
  const [error, setError] = createSignal<string | null>(null);
  // The field the sentence belongs to: it is shown there and the field takes the focus.
  const [errorAt, setErrorAt] = createSignal<'project-name' | 'project-number' | 'detail-endDate' | null>(null);
  const fail = (at: 'project-name' | 'project-number' | 'detail-endDate', message: string) => {
    setError(message);
    setErrorAt(at);
    requestAnimationFrame(() => document.getElementById(at)?.focus());
  };
  const [busy, setBusy] = createSignal(false);
  const [companyForm, setCompanyForm] = createSignal<{ company: Company | null } | null>(null);
  const set = (patch: Partial<ProjectInput>) => setForm({ ...form(), ...patch });
  const detail = (key: string) => form().details[key] ?? '';
  const setDetail = (key: string, value: string) => set({ details: { ...form().details, [key]: value } });
  // On a local workstation the form is kept on this device from the first key (the central profile protects it
  // itself, above): a reload or a closed tab offers it back when the form opens again.
  const draftKey = props.project?.id ?? NEW_RECORD;
  const typed = keep_typed_input({
    form: PROJECT_DRAFT_FORM,
    projectId: PROJECT_DRAFT_SPACE,
    key: () => draftKey,
    label: () => form().name.trim() || form().number.trim() || 'Nouveau chantier',
    value: form,
    dirty: () => JSON.stringify(form()) !== JSON.stringify(initial),
    revision: () => props.project?.revision ?? 0,
    editable: () => local_mode() && !reader(),
  });
  const offered = offered_input<ProjectInput>(PROJECT_DRAFT_FORM, PROJECT_DRAFT_SPACE, draftKey, () => local_mode() && !reader());

  const choices = createMemo(() => {
    const live = props.companies.filter((c) => !c.deletedAt).sort((a, b) => collator.compare(a.name, b.name));
    const current = props.companies.find((c) => c.id === form().companyId);
    return current && current.deletedAt ? [...live, { ...current, name: `${current.name} (retirée de la liste)` }] : live;
  });
  const selected = () => props.companies.find((c) => c.id === form().companyId) ?? null;

  const save = async (e: Event) => {
    e.preventDefault();
    const f = form();
    if (f.name.trim() === '' || f.number.trim() === '') {
      fail(f.name.trim() === '' ? 'project-name' : 'project-number', NAME_NUMBER_MESSAGE);
      return;
    }
    if (detail('startDate') && detail('endDate') && detail('endDate') < detail('startDate')) {
      fail('detail-endDate', 'La date de fin ne peut pas précéder la date de début.');
      return;
    }
    setError(null);
    setErrorAt(null);
    setBusy(true);
    try {
      const savedId = await projects_api.save_project({ ...f, name: f.name.trim(), number: f.number.trim() });
      typed.saved();
      await props.onDone(savedId);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  const pickLogo = async () => {
    try {
      const hash = await import_logo(FILE_DIALOGS.projectLogo);
      if (hash) setDetail('logoHash', hash);
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const companySaved = async (c: Company) => {
    setCompanyForm(null);
    try {
      props.onCompanies(await companies_api.list_companies());
    } catch {
      props.onCompanies([...props.companies.filter((x) => x.id !== c.id), c]);
    }
    set({ companyId: c.id });
  };
  const back = () => setProjectsView(props.project ? { kind: 'project', id: props.project.id, panel: 'info' } : { kind: 'list' });

  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title={props.project ? 'Modifier le chantier' : 'Nouveau chantier'}>
        <button type="button" class="button secondary" onClick={back} disabled={busy()}>
          <ArrowLeft size={16} aria-hidden="true" /> Retour
        </button>
      </PageHeader>
      <form class="card form-stack" onSubmit={save} noValidate>
        {entry.view()}
        <InputOffer offered={offered} revision={props.project?.revision ?? 0} onResume={(v) => setForm(v)} />
        <TypedInputFailure input={typed} />
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="project-name">Nom du projet *</label>
            <input id="project-name" class="input" maxLength={200} value={form().name} aria-invalid={errorAt() === 'project-name'} aria-describedby={errorAt() === 'project-name' ? 'project-form-error' : undefined} onInput={(e) => set({ name: e.currentTarget.value })} />
            <Show when={errorAt() === 'project-name'}>
              <p id="project-form-error" class="field-error" role="alert">{error()}</p>
            </Show>
          </div>
          <div class="field">
            <label class="field-label" for="project-number">Numéro / référence du projet *</label>
            <input id="project-number" class="input" maxLength={100} value={form().number} aria-invalid={errorAt() === 'project-number'} aria-describedby={errorAt() === 'project-number' ? 'project-form-error' : undefined} onInput={(e) => set({ number: e.currentTarget.value })} />
            <Show when={errorAt() === 'project-number'}>
              <p id="project-form-error" class="field-error" role="alert">{error()}</p>
            </Show>
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="project-status">Statut</label>
            <select id="project-status" class="input select" value={form().status} onChange={(e) => set({ status: e.currentTarget.value as ProjectStatus })}>
              <For each={Object.entries(STATUS_LABELS)}>{([v, l]) => <option value={v}>{l}</option>}</For>
            </select>
          </div>
          <div class="field">
            <label class="field-label" for="project-company">Entreprise</label>
            <select
              id="project-company"
              class="input select"
              value={form().companyId ?? ''}
              onChange={(e) => set({ companyId: e.currentTarget.value || null })}
            >
              <option value="">Aucune entreprise</option>
              <For each={choices()}>{(c) => <option value={c.id} selected={c.id === form().companyId}>{c.name}</option>}</For>
              <Show when={form().companyId && !selected()}>
                <option value={form().companyId!}>Entreprise indisponible</option>
              </Show>
            </select>
            <Show when={!reader()}>
              <div class="button-row">
                <button type="button" class="button secondary" onClick={() => setCompanyForm({ company: null })}>
                  <Plus size={16} aria-hidden="true" /> Ajouter une entreprise
                </button>
                <Show when={selected() && company_editable(selected()!, user())}>
                  <button type="button" class="button secondary" onClick={() => setCompanyForm({ company: selected() })}>
                    <Pencil size={16} aria-hidden="true" /> Modifier
                  </button>
                </Show>
              </div>
            </Show>
          </div>
        </div>
        <div class="logo-row">
          <Logo hash={detail('logoHash') || selected()?.logoHash} label={form().name || 'du chantier'} size={56} />
          <div>
            <p class="field-label">Logo du chantier (facultatif)</p>
            <div class="button-row">
              <button type="button" class="button secondary" onClick={() => void pickLogo()}>
                <Upload size={16} aria-hidden="true" /> Importer un logo PNG
              </button>
              <Show when={detail('logoHash')}>
                <button type="button" class="button secondary" onClick={() => setDetail('logoHash', '')}>
                  Retirer le logo
                </button>
              </Show>
            </div>
            <p class="field-hint">Remplace le logo de l’entreprise pour ce chantier seulement.</p>
          </div>
        </div>
        <fieldset class="fieldset">
          <legend>Contacts</legend>
          <For each={CONTACTS}>
            {(c) => (
              <div class="field-row three">
                <div class="field">
                  <label class="field-label" for={`contact-${c.key}`}>{c.title}</label>
                  <input id={`contact-${c.key}`} class="input" maxLength={4000} value={detail(c.key)} onInput={(e) => setDetail(c.key, e.currentTarget.value)} />
                </div>
                <div class="field">
                  <label class="field-label" for={`contact-${c.key}-phone`}>Téléphone · {c.title}</label>
                  <input id={`contact-${c.key}-phone`} class="input" type="tel" maxLength={50} placeholder="+33612345678" value={detail(`${c.key}Phone`)} onInput={(e) => setDetail(`${c.key}Phone`, e.currentTarget.value)} />
                </div>
                <div class="field">
                  <label class="field-label" for={`contact-${c.key}-company`}>Entreprise · {c.title}</label>
                  <select id={`contact-${c.key}-company`} class="input select" value={detail(`${c.key}CompanyId`)} onChange={(e) => setDetail(`${c.key}CompanyId`, e.currentTarget.value)}>
                    <option value="">Non renseignée</option>
                    <For each={choices()}>{(co) => <option value={co.id} selected={co.id === detail(`${c.key}CompanyId`)}>{co.name}</option>}</For>
                  </select>
                </div>
              </div>
            )}
          </For>
        </fieldset>
        <HoldersField companies={props.companies} value={detail('holderCompanyIds')} onChange={(text) => setDetail('holderCompanyIds', text)} />
        <fieldset class="fieldset">
          <legend>Données du chantier</legend>
          <div class="field-grid">
            <For each={DETAIL_FIELDS}>
              {(d) => (
                <div class="field">
                  <label class="field-label" for={`detail-${d.key}`}>{d.label}</label>
                  <input id={`detail-${d.key}`} class="input" type={d.type ?? 'text'} maxLength={4000} value={detail(d.key)} aria-invalid={errorAt() === `detail-${d.key}`} aria-describedby={errorAt() === `detail-${d.key}` ? 'project-form-error' : undefined} onInput={(e) => setDetail(d.key, e.currentTarget.value)} />
                  <Show when={errorAt() === `detail-${d.key}`}>
                    <p id="project-form-error" class="field-error" role="alert">{error()}</p>
                  </Show>
                </div>
              )}
            </For>
          </div>
          <div class="field">
            <label class="field-label" for="detail-description">Description</label>
            <textarea id="detail-description" class="input" maxLength={4000} rows={3} value={detail('description')} onInput={(e) => setDetail('description', e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="detail-notes">Notes</label>
            <textarea id="detail-notes" class="input" maxLength={4000} rows={3} value={detail('notes')} onInput={(e) => setDetail('notes', e.currentTarget.value)} />
          </div>
        </fieldset>
        <Show when={!props.project}>
          {/* A local workstation has no team to offer agents from: it says so instead of promising it. */}
          <p class="card-note">{local_mode() ? LOCAL_TEAM_NOTE : NEW_PROJECT_TEAM_TEXT}</p>
        </Show>
        <Show when={props.project}>
          <TeamPanel projectId={props.project!.id} title="Agents VT" />
        </Show>
        <Show when={error() && !errorAt()}>
          <p class="field-error" role="alert">{error()}</p>
        </Show>
        <DialogActions submit busy={busy()}>
          {busy() ? (props.project ? 'Enregistrement…' : 'Génération…') : props.project ? 'Enregistrer le chantier' : 'Générer le chantier'}
        </DialogActions>
      </form>
      <Show when={companyForm()}>
        {(f) => <CompanyForm company={f().company} onClose={() => setCompanyForm(null)} onSaved={(c) => void companySaved(c)} />}
      </Show>
    </section>
  );
}

function ProjectPage(props: {
  project: Project;
  companies: Company[];
  panel: ProjectPanel;
  sheetId?: string;
  onSheet: (id: string | null) => void;
  date?: string;
  onDate: (date: string | undefined) => void;
}) {
  const p = () => props.project;
  // A folder's own way back leaves an editor shown in it (a work sheet): asked first when input is unsaved.
  const go = async (panel: ProjectPanel) => {
    if (await may_leave()) setProjectsView({ kind: 'project', id: p().id, panel });
  };
  // A row stays mounted while its panel does (a sheet opened in it is no other panel).
  const row = () => (props.panel === 'info' ? null : panel_row(props.panel));
  return (
    <Show when={row()} keyed fallback={<ProjectHome project={p()} companies={props.companies} go={go} />}>
      {(r) => {
        const shown = () => (
          <r.Screen
            project={p()}
            sheetId={props.sheetId}
            onSheet={props.onSheet}
            date={props.date}
            onDate={props.onDate}
            onBack={() => go('info')}
            go={go}
          />
        );
        return r.loading ? <Suspense fallback={<p class="card-text" role="status">{r.loading}</p>}>{shown()}</Suspense> : shown();
      }}
    </Show>
  );
}

/** The project's own page: its header, its information, its team, its map and its folders. */
function ProjectHome(props: { project: Project; companies: Company[]; go: (panel: ProjectPanel) => void }) {
  const id = createUniqueId();
  const p = () => props.project;
  const company = () => props.companies.find((c) => c.id === p().companyId) ?? null;
  const editable = () => !reader() && is_open(p().status);
  const contacts = () =>
    CONTACTS.filter((c) => p().details[c.key] || p().details[`${c.key}Phone`] || p().details[`${c.key}CompanyId`]);
  const data = () =>
    DETAIL_FIELDS.filter((d) => p().details[d.key]).concat(
      [{ key: 'location', label: 'Localisation' }, { key: 'contact', label: 'Contact' }].filter((d) => p().details[d.key]),
    );
  return (
    <section class="page" aria-labelledby={id}>
      <div class="page-back">
        <button type="button" class="button secondary" onClick={() => setProjectsView({ kind: 'list' })}>
          <ArrowLeft size={16} aria-hidden="true" /> Chantiers
        </button>
      </div>
      <header class="card project-header">
        <Logo hash={p().details.logoHash || company()?.logoHash} label={company()?.name ?? p().name} size={64} />
        <div class="project-header-body">
          <p class="eyebrow">
            {p().number} · <span class={`badge status-${p().status}`}>{STATUS_LABELS[p().status as ProjectStatus] ?? p().status}</span>
          </p>
          <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
            {p().name}
          </h1>
          <p class="card-text">{company()?.name ?? 'Entreprise à renseigner'}</p>
          <p class="card-text">{p().details.location || p().details.line || 'Localisation à renseigner'}</p>
        </div>
        <Show when={editable()}>
          <div class="button-row">
            <button type="button" class="button secondary" onClick={() => setProjectsView({ kind: 'form', id: p().id })}>
              <Pencil size={16} aria-hidden="true" /> Modifier le chantier
            </button>
            <ProjectDeletion
              project={p()}
              onDeleted={() => {
                setProjectsView({ kind: 'list' });
                setListNotice(`Chantier « ${p().name} » (${p().number}) supprimé définitivement.`);
              }}
            />
          </div>
        </Show>
      </header>
      <div class="project-columns">
        <article class="card">
          <h2 class="card-title">Informations du chantier</h2>
          <Show
            when={contacts().length > 0 || data().length > 0 || p().details.description || p().details.notes}
            fallback={<p class="card-text">Aucune information complémentaire</p>}
          >
            <div class="contact-grid">
              <For each={contacts()}>
                {(c) => {
                  const cid = () => p().details[`${c.key}CompanyId`];
                  const cname = () => (cid() ? company_name(props.companies, cid()!) ?? 'Entreprise indisponible' : 'Entreprise non renseignée');
                  return (
                    <div class="contact-card">
                      <p class="setting-title">{c.title}</p>
                      <p>{p().details[c.key] || 'Non renseigné'}</p>
                      <p class="card-text">{p().details[`${c.key}Phone`] || 'Téléphone non renseigné'}</p>
                      <p class="card-text">{cname()}</p>
                    </div>
                  );
                }}
              </For>
            </div>
            <dl class="data-list">
              <For each={data()}>
                {(d) => (
                  <div>
                    <dt>{d.label}</dt>
                    <dd>{p().details[d.key]}</dd>
                  </div>
                )}
              </For>
            </dl>
            <Show when={p().details.description}>
              <p class="pre-line">{p().details.description}</p>
            </Show>
            <Show when={p().details.notes}>
              <p class="pre-line card-note">{p().details.notes}</p>
            </Show>
          </Show>
        </article>
        <TeamPanel projectId={p().id} />
      </div>
      <IteSheetsToAttach projectId={p().id} editable={editable()} />
      <article class="card map-card">
        <div>
          <h2 class="card-title">Carte du chantier</h2>
          <p class="card-text">Repères, postes, signaux, accès et zones de travaux sur fond IGN.</p>
        </div>
        <button type="button" class="button primary" onClick={() => props.go('carte')}>
          <MapIcon size={16} aria-hidden="true" /> Ouvrir la carte
        </button>
      </article>
      <h2 class="section-title">Dossiers du chantier</h2>
      <ul class="folder-grid">
        <For each={PAGE_FOLDERS}>
          {(f) => {
            // Read beside the page rather than as a resource, which would hold the whole page back; a note that
            // cannot be read leaves the folder as it is (the panel says why once opened).
            const [note, setNote] = createSignal<string | null>(null);
            createEffect(on(() => p().id, (projectId) => {
              setNote(null);
              f.note?.(projectId).then((text) => projectId === p().id && setNote(text), () => undefined);
            }));
            return (
              <li>
                <button
                  type="button"
                  class="folder"
                  disabled={!f.panel && !f.open}
                  aria-describedby={f.panel || f.open ? undefined : `${id}-soon`}
                  onClick={() => (f.open ? f.open(p().id) : f.panel && props.go(f.panel))}
                >
                  <FolderOpen size={20} aria-hidden="true" />
                  <span>{f.label}</span>
                  <Show when={note()}>
                    <span class="card-note">{note()}</span>
                  </Show>
                  <Show when={!f.panel && !f.open}>
                    <span class="badge badge-info">Bientôt disponible</span>
                  </Show>
                </button>
              </li>
            );
          }}
        </For>
      </ul>
      <p id={`${id}-soon`} class="visually-hidden">
        Ce dossier fait partie des prochaines étapes de développement.
      </p>
    </section>
  );
}
