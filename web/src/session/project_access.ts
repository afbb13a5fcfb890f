// A project's access withdrawn: the core's "project-access-changed" says which projects were denied, or that the
// access must be read again; a screen holding a project open tests its own with `access_withdrawn`.
import { listen } from '../bridge';
import { CORE_EVENTS } from '../events';
import { project_knowledge_api } from '../api/project_knowledge';

export interface AccessChange {
  refreshRequired?: boolean;
  deniedProjectIds?: string[];
}

/** The change as it came: anything that is not an object names nothing. */
export function access_change(payload: unknown): AccessChange {
  if (!payload || typeof payload !== 'object') return {};
  const p = payload as { refreshRequired?: unknown; deniedProjectIds?: unknown };
  return {
    refreshRequired: p.refreshRequired === true,
    deniedProjectIds: Array.isArray(p.deniedProjectIds) ? p.deniedProjectIds.filter((x): x is string => typeof x === 'string') : undefined,
  };
}

/**
 * Whether the change withdraws the access to `projectId`: a refresh to make or the project denied; a change that
 * names no denied list is checked with the core, and a refused check withdraws it.
 */
export async function access_withdrawn(change: AccessChange, projectId: string): Promise<boolean> {
  if (change.refreshRequired) return true;
  if (change.deniedProjectIds) return change.deniedProjectIds.includes(projectId);
  try {
    await project_knowledge_api.project_knowledge_access(projectId);
    return false;
  } catch {
    return true;
  }
}

/** Listens to the changes of project access while the caller lives; the returned operation stops listening. */
export function on_access_changed(handler: (change: AccessChange) => void): () => void {
  let gone = false;
  let stop: (() => void) | null = null;
  listen(CORE_EVENTS.projectAccessChanged, (payload) => {
    if (!gone) handler(access_change(payload));
  })
    .then((unsubscribe) => {
      if (gone) unsubscribe();
      else stop = unsubscribe;
    })
    .catch(() => undefined);
  return () => {
    gone = true;
    stop?.();
  };
}
