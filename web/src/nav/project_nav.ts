// Where the "Chantiers" area stands (its places and their addresses are `project_places.ts`). Other screens (the
// dashboard) open a project through it.
import { createSignal } from 'solid-js';
import { on_sign_in } from '../session/session';
import { register_route } from './routes';
import { projects_path, projects_view_of, type ProjectsView } from './project_places';

export { PROJECT_PANELS, projects_path, projects_view_of, type ProjectPanel, type ProjectsView } from './project_places';

const [projectsView, setProjectsView] = createSignal<ProjectsView>({ kind: 'list' });
export { projectsView, setProjectsView };

// Another account starts from the list.
on_sign_in(() => setProjectsView({ kind: 'list' }));

register_route('Chantiers', {
  path: () => projects_path(projectsView()),
  restore: (path) => setProjectsView(projects_view_of(path)),
});
