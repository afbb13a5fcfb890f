// Copies of a plan's unsaved work: kept on this device after every change, so that a reload, a crash or a close
// gives them back. In central mode they are the core's protected copies of kind "geo" (the plan's id and revision
// beside the plan), listed and deleted through the recovery commands; in local mode drafts in the web view's
// storage, under the signed-in account. "Saisies à récupérer" offers them; a copy stays until its plan is saved,
// its work abandoned, or the user deletes it, and nothing is ever sent or saved by itself.
import { message_of } from '../bridge';
import { flush_protected_entries } from '../registries';
import { local_mode } from '../session/session';
import { draft_box, list_drafts, type DraftBox } from '../session/drafts';
import { geo_api } from '../api/geo';
import type { GeoPlan } from './model';
import { copies_of_drafts, copies_of_entries, type GeoCopy } from './recovery_rules';
export { RECOVERY, copy_standing, type GeoCopy } from './recovery_rules';

const FORM = 'geo';

export interface GeoCopies {
  /** The plan's work as it stands: kept shortly after the last change (at once by `flush`). */
  keep(plan: GeoPlan): void;
  /** Writes what waits (a way out of the screen chosen without saving: the copy stays). */
  flush(): Promise<void>;
  /** The copies kept on this device, newest first. */
  list(): Promise<GeoCopy[]>;
  /** The plan was saved or its work abandoned: every copy of it goes (`listed`: the ones offered). */
  forget(planId: string, listed: GeoCopy[]): Promise<void>;
  /** Deletes copies the user chose. */
  remove(copies: GeoCopy[]): Promise<void>;
  /** The screen goes: what waits is written. */
  close(): void;
  failure: DraftBox<GeoPlan>['failure'];
}

/** The copies of one project's plans. */
export function geo_copies(projectId: string): GeoCopies {
  const central = !local_mode();
  const box = draft_box<GeoPlan>(FORM, projectId, central ? 'geo' : null);
  const remove = async (copies: GeoCopy[]) => {
    if (copies.length === 0) return;
    if (!central) {
      for (const c of copies) box.drop(c.id, true);
      return;
    }
    // A write still on its way would land after the deletion: the pending copies are written first.
    await flush_protected_entries();
    await geo_api.cloud_recovery_delete(projectId, copies.map((c) => c.id));
  };
  return {
    keep: (plan) => box.keep(plan.id, plan, plan.revision, plan.name),
    flush: () => box.flush(),
    async list() {
      if (!central) return copies_of_drafts(await list_drafts<unknown>(FORM, projectId), projectId);
      return copies_of_entries(await geo_api.cloud_recovery_list(projectId), projectId);
    },
    async forget(planId, listed) {
      box.drop(planId);
      await remove(listed.filter((c) => c.planId === planId && (central || c.id !== planId)));
    },
    remove,
    close: () => box.close(),
    failure: box.failure,
  };
}

/** The sentence of a failed deletion or listing. */
export const recovery_failure = (f: unknown) => `Copies de secours indisponibles : ${message_of(f)}`;
