// "Chantiers": the project list, the project form with its company form, and the project page; this file loads
// the projects and companies and shows the place of the area the route names.
import { Match, Show, Switch, createEffect, createSignal, on, onCleanup, onMount } from 'solid-js';
import { companies_api, type Company } from '../api/companies';
import { projects_api, SYNCED_EVENT, held_back, type Project } from '../api/projects';
import { projectsView, setProjectsView, type ProjectsView } from '../nav/project_nav';
import { ReadFailed } from '../ui/alerts';
import { message_of } from '../bridge';
import { service_up } from '../session/service';
import { setListNotice } from './projects_common';
import { ProjectList } from './project_list';
import { ProjectForm } from './project_form';
import { HeldProjectPage, ProjectPage } from './project_page';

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
