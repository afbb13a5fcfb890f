// Safety documents of a project: briefings, "Installation en service" notices, insulation follow-up
// sheets. One method per command of the core.
import { call } from '../bridge';
import { unreadable_of, type Unreadable } from './types/listing';

export type SafetyKind = 'briefing' | 'ies' | 'isolement';
export type SafetyDoc = { kind: SafetyKind; [key: string]: unknown };

export interface SafetyItem {
  id: string;
  revision: number;
  doc: SafetyDoc;
}

export const safety_api = {
  safety_list: async (projectId: string): Promise<{ items: SafetyItem[]; unreadable: Unreadable[]; canEdit: boolean }> => {
    const l = await call<{ items: SafetyItem[]; canEdit: boolean }>('safety_list', { projectId });
    return { ...l, unreadable: unreadable_of(l) };
  },
  safety_save: (projectId: string, id: string | null, expectedRevision: number, doc: SafetyDoc) =>
    call<SafetyItem>('safety_save', { projectId, id, expectedRevision, doc }),
  safety_delete: (projectId: string, id: string, expectedRevision: number) =>
    call<unknown>('safety_delete', { projectId, id, expectedRevision }),
  safety_save_pdf: (projectId: string, pdf: number[], fileName: string) =>
    call<string | null>('safety_save_pdf', { projectId, pdf, fileName }),
};
