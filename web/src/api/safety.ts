// Safety documents of a project: briefings, "Installation en service" notices, insulation follow-up
// sheets. One method per command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';

export type SafetyKind = 'briefing' | 'ies' | 'isolement';
export type SafetyDoc = { kind: SafetyKind; [key: string]: unknown };

export interface SafetyItem {
  id: string;
  revision: number;
  doc: SafetyDoc;
}

export const safety_api = {
  safety_list: (projectId: string) => call<{ items: SafetyItem[]; unreadable: UnreadableRow[]; canEdit: boolean }>('safety_list', { projectId }),
  safety_save: (projectId: string, id: string | null, expectedRevision: number, doc: SafetyDoc) =>
    call<SafetyItem>('safety_save', { projectId, id, expectedRevision, doc }),
  safety_delete: (projectId: string, id: string, expectedRevision: number) =>
    call<unknown>('safety_delete', { projectId, id, expectedRevision }),
  safety_save_pdf: (projectId: string, pdf: number[], fileName: string) =>
    call<string | null>('safety_save_pdf', { projectId, pdf, fileName }),
};
