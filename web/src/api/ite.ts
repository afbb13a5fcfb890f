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

export const ite_api = {
  calculate_ite: (inputs: Record<string, string>) => call<IteCalculation>('calculate_ite', { inputs }),
  maintenance_ite_render: (identification: Record<string, string>, releves: Record<string, string>[], format: 'pdf' | 'xlsx', logo: IteLogo | null) =>
    call<number[]>('maintenance_ite_render', { identification, releves, format, logo }),
  maintenance_ite_focus: (identification: Record<string, string>, releves: Record<string, string>[], focus: string) =>
    call<[number, number, number, number, number][]>('maintenance_ite_focus', { identification, releves, focus }),
  maintenance_merge_pdfs: (parts: number[][]) => call<number[]>('maintenance_merge_pdfs', { parts }),
};
