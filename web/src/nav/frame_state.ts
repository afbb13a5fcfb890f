// The frame's state: the current area (kept while the session is locked), the sidebar, the quick
// navigation, the screens kept mounted once opened, and the targets handed to the next screen.
import { createSignal } from 'solid-js';
import { DEFAULT_AREA, right_allows, role_allows, type Area } from './areas';
import { current_rights } from '../session/rights';
import { local_mode, on_sign_in, user } from '../session/session';
import { confirm } from '../ui/confirm';
import { join_path, register_route, split_path } from './routes';
import { may_leave } from './leave_guard';
import { setProjectsView } from './project_nav';

export const [area, setArea] = createSignal<Area>(DEFAULT_AREA);
export const [collapsed, setCollapsed] = createSignal(false);
export const [quickNav, setQuickNav] = createSignal<string | null>(null);
export const [assistantOpened, setAssistantOpened] = createSignal(false);
export const [ns1Opened, setNs1Opened] = createSignal(false);
export const [unsavedProcedure, setUnsavedProcedure] = createSignal(false);
export const [terrainBackToSheet, setTerrainBackToSheet] = createSignal(false);

export interface ProjectTarget {
  projectId: string;
  panel?: 'donnees' | 'maintenance' | 'planning';
  date?: string;
  sheetId?: string;
}
export const [projectTarget, setProjectTarget] = createSignal<ProjectTarget | null>(null);
export const [geoProject, setGeoProject] = createSignal<string | null>(null);
export interface VtPlace {
  projectId: string;
  bookId?: string;
  /** The tab of the open book. */
  tab?: string;
}
export const [vtTarget, setVtTarget] = createSignal<VtPlace | null>(null);
export const [procedureTarget, setProcedureTarget] = createSignal<{ revisionId: string; blockId?: string } | null>(null);
export const [ns1Entry, setNs1Entry] = createSignal<string | null>(null);
/** The glossary entry a link in content asked for, and the reference code the library is opened at. */
export const [glossaryTarget, setGlossaryTarget] = createSignal<string | null>(null);
export const [referenceTarget, setReferenceTarget] = createSignal<string | null>(null);

on_sign_in(() => {
  setArea(DEFAULT_AREA);
  setNs1Opened(false);
  setNs1Entry(null);
  setGeoProject(null);
});

/** Whether the signed-in user may enter an area (rights and role conditions). */
export function allowed(a: Area): boolean {
  return right_allows(a, current_rights()) && role_allows(a, user()?.role, local_mode());
}

/** Every navigation of the frame goes through here. */
export async function go(target: Area, checked = true): Promise<void> {
  if (!right_allows(target, current_rights())) return;
  if (checked && area() === 'Modes opératoires' && target !== 'Modes opératoires' && unsavedProcedure()) {
    const accepted = await confirm(
      'Abandonner les saisies non enregistrées\u202f?',
      'Des saisies du mode opératoire ne sont pas enregistrées. Elles seront perdues en quittant cette page.',
      'Abandonner',
      true,
    );
    if (!accepted) return;
    setUnsavedProcedure(false);
    return go(target, false);
  }
  // An editor with unsaved input is asked first; a refused area asks nothing, since nothing would change.
  const entering = role_allows(target, user()?.role, local_mode());
  if (checked && entering && target !== area() && !(await may_leave())) return;
  setProjectTarget(null);
  setVtTarget(null);
  setTerrainBackToSheet(false);
  if (!entering) return;
  if (target === 'O.S.T.R.E.L') setAssistantOpened(true);
  if (target === 'Catalogue NS1') setNs1Opened(true);
  setArea(target);
}

/** Opens the VT books of a project (and one book): the area first, since entering an area drops the targets. */
export async function open_books(projectId: string, bookId?: string): Promise<void> {
  await go('Cahiers VT');
  if (area() === 'Cahiers VT') setVtTarget({ projectId, bookId });
}

/** Opens a project's panel in "Chantiers" (and, in the maintenance panel, one sheet in its editor). */
export async function open_project_panel(projectId: string, panel: 'maintenance' | 'donnees', sheetId?: string): Promise<void> {
  await go('Chantiers');
  if (area() === 'Chantiers') setProjectsView({ kind: 'project', id: projectId, panel, sheetId });
}

/** A glossary link: "Glossaire", focused on that entry. */
export async function open_glossary_entry(id: string): Promise<void> {
  await go('Glossaire');
  if (area() === 'Glossaire') setGlossaryTarget(id);
}

/** The library action of a reference card: "Référentiels", at that code. */
export async function open_references_at(code: string): Promise<void> {
  await go('Référentiels');
  if (area() === 'Référentiels') setReferenceTarget(code);
}

/** Opens the geographic plans of a project. */
export async function open_geo(projectId: string): Promise<void> {
  await go('Situations géographiques');
  if (area() === 'Situations géographiques') setGeoProject(projectId);
}

// The VT books of a project, one book and its tab, and the geographic view of a project have addresses.
register_route('Cahiers VT', {
  path: () => {
    const t = vtTarget();
    return t ? join_path(t.projectId, t.bookId, t.bookId ? t.tab : undefined) : '';
  },
  restore: (path) => {
    const [projectId, bookId, tab] = split_path(path);
    setVtTarget(projectId ? { projectId, bookId, tab } : null);
  },
});
register_route('Situations géographiques', {
  path: () => join_path(geoProject()),
  restore: (path) => setGeoProject(split_path(path)[0] ?? null),
});
