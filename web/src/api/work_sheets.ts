// Work sheets of a project (`work_sheet_*`).
import { call } from '../bridge';
import { bytes_of } from './bytes';
import { unreadable_of, type Unreadable } from './types/listing';

export interface WorkSheetItem<D = Record<string, unknown>> {
  id: string;
  revision: number;
  doc: D;
}
export interface WorkSheetList<D = Record<string, unknown>> {
  items: WorkSheetItem<D>[];
  consignes: WorkSheetItem<Record<string, unknown>> | null;
  canEdit: boolean;
  /** The sheets stored and not read, each with its refusal. */
  unreadable: Unreadable[];
}

/** A scan imported among the project's source files; the sheet keeps it whole as its `scan`. */
export interface ScanRef {
  sourceId: string;
  hash: string;
  name: string;
  mime: string;
  size: number;
  addedBy?: string;
  addedAt?: string;
}

export const WORK_SHEETS_CHANGED = 'quentrovia-work-sheets-changed';

export const work_sheets_api = {
  work_sheet_list: async (projectId: string) => {
    const v = await call<Partial<WorkSheetList>>('work_sheet_list', { projectId });
    return { items: v.items ?? [], consignes: v.consignes ?? null, canEdit: !!v.canEdit, unreadable: unreadable_of(v) } as WorkSheetList;
  },
  work_sheet_save: (projectId: string, id: string | null, expectedRevision: number, doc: unknown) =>
    call<WorkSheetItem>('work_sheet_save', { projectId, id, expectedRevision, doc }),
  work_sheet_delete: (projectId: string, id: string, expectedRevision: number) =>
    call<unknown>('work_sheet_delete', { projectId, id, expectedRevision }),
  /** The saved path, or null when the save dialog was cancelled. */
  work_sheet_save_file: (projectId: string, bytes: Uint8Array, fileNameHint: string) =>
    call<string | null>('work_sheet_save_file', { projectId, bytes: Array.from(bytes), fileNameHint }),
  work_sheet_scan_import: (projectId: string, name: string, bytes: Uint8Array) =>
    call<ScanRef>('work_sheet_scan_import', { projectId, name, bytes: Array.from(bytes) }),
  work_sheet_scan_file: async (projectId: string, sourceId: string) => bytes_of(await call<unknown>('work_sheet_scan_file', { projectId, sourceId })),
};
