// Where the "Chantiers" area stands: the list, a form, or one project with an initial panel. Other
// screens (the dashboard) open a project through it.
import { createSignal } from 'solid-js';
import { on_sign_in } from '../session';

export type ProjectPanel = 'info' | 'donnees' | 'carte' | 'maintenance' | 'fa' | 'cables' | 'securite' | 'batteries' | 'plans';

export type ProjectsView =
  | { kind: 'list' }
  | { kind: 'form'; id: string | null }
  | { kind: 'project'; id: string; panel: ProjectPanel };

const [projectsView, setProjectsView] = createSignal<ProjectsView>({ kind: 'list' });
export { projectsView, setProjectsView };

// Another account starts from the list.
on_sign_in(() => setProjectsView({ kind: 'list' }));
