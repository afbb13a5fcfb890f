// The projects the frame holds open (the geographic view's and the VT books') closed when their access is
// withdrawn: what the user typed is written to this device first, then the project's view is dropped.
import { message_of } from '../bridge';
import { flush_protected_entries } from '../registries';
import { access_withdrawn, on_access_changed, type AccessChange } from '../session/project_access';
import { geoProject, setGeoProject, setVtTarget, vtTarget } from '../nav/frame_state';
import { show_error } from '../ui/toast';

export const FLUSH_FAILED = 'Sauvegarde des saisies à réessayer\u202f: ';

/** The open projects, each with the operation that drops its view (only while it is still the one shown). */
function open_projects(): { projectId: string; close: () => void }[] {
  const out: { projectId: string; close: () => void }[] = [];
  const geo = geoProject();
  if (geo) out.push({ projectId: geo, close: () => geoProject() === geo && setGeoProject(null) });
  const books = vtTarget()?.projectId;
  if (books) out.push({ projectId: books, close: () => vtTarget()?.projectId === books && setVtTarget(null) });
  return out;
}

export async function close_withdrawn(change: AccessChange): Promise<void> {
  const open = open_projects();
  const closing = (await Promise.all(open.map(async (o) => ((await access_withdrawn(change, o.projectId)) ? o : null)))).filter(
    (o): o is NonNullable<typeof o> => o !== null,
  );
  // The forms of a denied project are written before anything goes, whether or not the frame holds it open.
  const withdraws = change.refreshRequired || (change.deniedProjectIds?.length ?? 0) > 0 || closing.length > 0;
  if (!withdraws) return;
  try {
    await flush_protected_entries();
  } catch (failure) {
    show_error(FLUSH_FAILED + message_of(failure));
  }
  for (const o of closing) o.close();
}

/** Watches the project access while the central workspace is shown; returns the operation that stops. */
export function watch_project_access(): () => void {
  return on_access_changed((change) => void close_withdrawn(change));
}
