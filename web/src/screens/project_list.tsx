// The list of "Chantiers": searched and filtered by status, the forms typed and not saved offered back above it.
import { For, Show, createMemo, createSignal, createUniqueId } from 'solid-js';
import type { Company } from '../api/companies';
import { STATUS_LABELS, held_back, is_open, type Project, type ProjectInput } from '../api/projects';
import { PageHeader } from '../ui/page_header';
import { Plus } from '../ui/icons';
import { local_mode } from '../session/session';
import { setProjectsView } from '../nav/project_nav';
import { NEW_RECORD, WaitingInputs, waiting_inputs } from '../session/form_draft';
import { Notice, ReadFailed } from '../ui/alerts';
import { PROJECT_DRAFT_FORM, PROJECT_DRAFT_SPACE, company_name, listNotice, reader } from './projects_common';
import { HeldProjectCard, ProjectCard } from './project_card';

export function ProjectList(props: {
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
