// The shared company directory of a central profile (`cloud_*companies*`), and the record of the recovery
// drafts (`cloud_recovery_*`, called by session/protected_entries and the plans' copies). Sessions and the
// password page are the central account's (`central.ts`).
import { call } from '../bridge';

export interface CompanyConflict {
  id: string;
  name: string;
  remoteName: string | null;
  remoteDeleted: boolean;
}

export const cloud_api = {
  cloud_sync_companies: () => call<unknown>('cloud_sync_companies'),
  cloud_company_conflicts: () => call<CompanyConflict[]>('cloud_company_conflicts'),
  cloud_company_resolve: (id: string, keep: 'server' | 'local') => call<unknown>('cloud_company_resolve', { id, keep }),
  cloud_recover_companies: () => call<number>('cloud_recover_companies'),
  /** Opens a writer of copies for one form of a project; its ticket is also the id of the copy it writes. */
  cloud_recovery_begin: (projectId: string, kind: string | null) => call<string>('cloud_recovery_begin', { projectId, kind }),
  cloud_recovery_write: (
    ticket: string,
    sequence: number,
    sheetId: string | null,
    revision: number | null,
    inputs: Record<string, string>,
  ) => call<unknown>('cloud_recovery_write', { ticket, sequence, sheetId, revision, inputs }),
  /** With a null kind: the copies of every kind of the project. */
  cloud_recovery_list: (projectId: string, kind: string | null) => call<RecoveryDraft[]>('cloud_recovery_list', { projectId, kind }),
  cloud_recovery_delete: (projectId: string, kind: string | null, ids: string[]) =>
    call<unknown>('cloud_recovery_delete', { projectId, kind, ids }),
  cloud_recovery_confirm_exit: () => call<unknown>('cloud_recovery_confirm_exit'),
};

/** A recovery draft of the core (a protected copy of a form's input), as `cloud_recovery_list` answers it. */
export interface RecoveryDraft {
  id: string;
  projectId: string;
  kind: string | null;
  /** The record's id (a sheet, a plan). */
  sheetId: string | null;
  /** The revision the input was typed on. */
  revision: number | null;
  sequence: number;
  inputs: Record<string, string>;
  recordedAt: string;
}
