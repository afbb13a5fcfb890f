// A project's page: its home or the folder the route names; a project held back on this workstation says why in
// its place.
import { Show, Suspense } from 'solid-js';
import type { Company } from '../api/companies';
import type { Project } from '../api/projects';
import { setProjectsView, type ProjectPanel } from '../nav/project_nav';
import { panel_row } from './project_panels';
import { may_leave } from '../nav/leave_guard';
import { ProjectHome } from './project_home';

/** In place of the page or the form of a project held back: what it is and why it does not open. */
export function HeldProjectPage(props: { project: Project }) {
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

export function ProjectPage(props: {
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
