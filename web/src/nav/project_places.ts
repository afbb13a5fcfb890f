// The places of the "Chantiers" area and their addresses: the list, a form, or one project with a panel (and, in
// the maintenance panel, the sheet open in its editor; in the planning, its day).
import { join_path, split_path } from './routes';
import type { DraftEntry } from '../session/draft_rules';
import type { ProjectInput } from '../api/projects';

/**
 * A project's panels, by the segment of the address that names each ("#/chantiers/<id>/securite"); "info" is the
 * project's own page. The segments are French, as every address of the page, and stay as the history and the
 * addresses kept by the user hold them: each one's row in `screens/project_panels.tsx` names its screen.
 */
export const PROJECT_PANELS = ['donnees', 'carte', 'maintenance', 'planning', 'fa', 'cables', 'securite', 'batteries', 'travaux', 'management'] as const;

export type ProjectPanel = 'info' | (typeof PROJECT_PANELS)[number];

export type ProjectsView =
  | { kind: 'list' }
  | { kind: 'form'; id: string | null; resumed?: DraftEntry<ProjectInput> }
  | { kind: 'project'; id: string; panel: ProjectPanel; sheetId?: string; date?: string };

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
  const panel = PROJECT_PANELS.find((p) => p === second);
  if (!panel) return { kind: 'project', id, panel: 'info' };
  if (panel === 'maintenance' && third) return { kind: 'project', id, panel, sheetId: third };
  if (panel === 'planning' && third && /^\d{4}-\d{2}-\d{2}$/.test(third)) return { kind: 'project', id, panel, date: third };
  return { kind: 'project', id, panel };
}
