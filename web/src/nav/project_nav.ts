// Where the "Chantiers" area stands: the list, a form, or one project with an initial panel (and, in the
// maintenance panel, the sheet open in its editor). Other screens (the dashboard) open a project through it.
import { createSignal } from 'solid-js';
import { on_sign_in } from '../session/session';
import { join_path, register_route, split_path } from './routes';

export type ProjectPanel =
  | 'info'
  | 'donnees'
  | 'carte'
  | 'maintenance'
  | 'planning'
  | 'fa'
  | 'cables'
  | 'securite'
  | 'batteries'
  | 'plans'
  | 'travaux'
  | 'management';

const PANELS: ProjectPanel[] = ['donnees', 'carte', 'maintenance', 'planning', 'fa', 'cables', 'securite', 'batteries', 'plans', 'travaux', 'management'];

export type ProjectsView =
  | { kind: 'list' }
  | { kind: 'form'; id: string | null }
  | { kind: 'project'; id: string; panel: ProjectPanel; sheetId?: string; date?: string };

const [projectsView, setProjectsView] = createSignal<ProjectsView>({ kind: 'list' });
export { projectsView, setProjectsView };

// Another account starts from the list.
on_sign_in(() => setProjectsView({ kind: 'list' }));

/** The address of a place of the area, under "#/chantiers". */
export function projects_path(v: ProjectsView): string {
  if (v.kind === 'list') return '';
  if (v.kind === 'form') return v.id ? join_path(v.id, 'modifier') : 'nouveau';
  if (v.panel === 'info') return join_path(v.id);
  if (v.panel === 'maintenance') return join_path(v.id, 'maintenance', v.sheetId);
  if (v.panel === 'planning') return join_path(v.id, 'planning', v.date);
  return join_path(v.id, v.panel);
}

/** The place an address names; anything unknown is the list. */
export function projects_view_of(path: string): ProjectsView {
  const [id, second, third] = split_path(path);
  if (!id) return { kind: 'list' };
  if (id === 'nouveau') return { kind: 'form', id: null };
  if (second === 'modifier') return { kind: 'form', id };
  const panel = PANELS.find((p) => p === second);
  if (!panel) return { kind: 'project', id, panel: 'info' };
  if (panel === 'maintenance' && third) return { kind: 'project', id, panel, sheetId: third };
  if (panel === 'planning' && third && /^\d{4}-\d{2}-\d{2}$/.test(third)) return { kind: 'project', id, panel, date: third };
  return { kind: 'project', id, panel };
}

register_route('Chantiers', {
  path: () => projects_path(projectsView()),
  restore: (path) => setProjectsView(projects_view_of(path)),
});
