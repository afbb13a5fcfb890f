// Work sheets of a project (`work_sheet_*`).
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';
import { bytes_of } from './bytes';

export interface WorkSheetItem<D = Record<string, unknown>> {
  id: string;
  revision: number;
  doc: D;
}
export interface WorkSheetList<D = Record<string, unknown>> {
  items: WorkSheetItem<D>[];
  consignes: WorkSheetItem<Record<string, unknown>> | null;
  /** The sheets (the instructions' one among them) whose stored payload does not read as a sheet. */
  unreadable: UnreadableRow[];
  canEdit: boolean;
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
    return {
      items: v.items ?? [],
      consignes: v.consignes ?? null,
      unreadable: v.unreadable ?? [],
      canEdit: !!v.canEdit,
    } as WorkSheetList;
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
