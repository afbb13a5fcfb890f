// The native ITE commands the track-circuit sheets of type ITE rely on. One method per command of the core.
import { call } from '../bridge';

export interface IteCalculation {
  table?: string | null;
  status?: string | null;
  values?: Record<string, unknown> | null;
  issues?: { field: string; message: string }[];
}

export interface IteLogo {
  jpeg: number[];
  width: number;
  height: number;
}

/** An ITE sheet as the listings give it. */
export interface IteSheetSummary {
  id: string;
  title: string;
  revision: number;
  updatedAt: string;
  completedAt: string | null;
}

export const ite_api = {
  /** With a null project: the sheets kept from an older version that belong to no project yet. */
  list_ite_sheets: (projectId: string | null) => call<IteSheetSummary[]>('list_ite_sheets', { projectId }),
  attach_ite_sheet: (id: string, revision: number, projectId: string) =>
    call<unknown>('attach_ite_sheet', { id, revision, projectId }),
  calculate_ite: (inputs: Record<string, string>) => call<IteCalculation>('calculate_ite', { inputs }),
  maintenance_ite_render: (identification: Record<string, string>, releves: Record<string, string>[], format: 'pdf' | 'xlsx', logo: IteLogo | null) =>
    call<number[]>('maintenance_ite_render', { identification, releves, format, logo }),
  maintenance_ite_focus: (identification: Record<string, string>, releves: Record<string, string>[], focus: string) =>
    call<[number, number, number, number, number][]>('maintenance_ite_focus', { identification, releves, focus }),
  maintenance_merge_pdfs: (parts: number[][]) => call<number[]>('maintenance_merge_pdfs', { parts }),
  /** Hands a PDF to the window's print dialog. */
  print_ite: (bytes: Uint8Array) => call<unknown>('print_ite', { bytes: Array.from(bytes) }),
};
