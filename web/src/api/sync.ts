// Replication of this workstation with the central platform: the status of the operations kept here, a run,
// a conflict's choice and the reconciliation after a server restoration.
import { call } from '../bridge';

export type OutboxStatus = 'pending' | 'accepted' | 'conflict' | 'blocked' | 'quarantined' | 'rejected' | 'superseded';

export interface SyncOperation {
  operationId: string;
  kind: string;
  status: OutboxStatus;
  /** JSON text whose `code` explains a refusal. */
  receipt?: string | null;
  repairHint?: string | null;
}

export interface SyncConflict {
  operationId: string;
  local: { payload?: { data?: unknown } };
  remote?: { revision: number; authorName?: string | null; payload?: { data?: unknown } } | null;
  /** Set for a project this workstation holds back: the refusal its commands answer until it is lifted. */
  refusal?: string | null;
}

export interface SyncStatus {
  operations: SyncOperation[];
  conflicts: SyncConflict[];
  reconciliationRequired: number;
  /** Set by a run whose reception stopped before the end. */
  pullIncomplete?: boolean;
}

export const EMPTY_STATUS: SyncStatus = { operations: [], conflicts: [], reconciliationRequired: 0 };

/** Missing lists and counts read as empty. */
export function status_of(raw: unknown): SyncStatus {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Partial<SyncStatus>;
  return {
    operations: Array.isArray(r.operations) ? r.operations : [],
    conflicts: Array.isArray(r.conflicts) ? r.conflicts : [],
    reconciliationRequired: typeof r.reconciliationRequired === 'number' ? r.reconciliationRequired : 0,
    pullIncomplete: r.pullIncomplete === true,
  };
}

export const sync_api = {
  business_sync_status: () => call<unknown>('business_sync_status').then(status_of),
  business_sync_run: () => call<unknown>('business_sync_run').then(status_of),
  business_sync_resolve: (operationId: string, choice: 'local' | 'remote', remoteRevision: number) =>
    call<unknown>('business_sync_resolve', { operationId, choice, remoteRevision }),
  business_sync_reconcile: () => call<unknown>('business_sync_reconcile'),
};

/** Push messages: a mobile host's token registered with the platform, or the desktop's own start. */
export const push_api = {
  push_register: (platform: 'android' | 'ios', token: string) => call<null>('push_register', { platform, token }),
  push_start: () => call<null>('push_start'),
};
