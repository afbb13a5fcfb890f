// Anomaly sheets (FA) of a project: the register, the sheet, its files and its mail drafts. One method
// per command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';

export interface FaSignature {
  name: string;
  function: string;
  date: string;
  account?: string;
}

export type FaStatus = 'a_envoyer' | 'envoyee' | 'ar_moe' | 'cloturee' | 'annulee';

export interface FaSheet {
  number: number;
  status: FaStatus;
  origin: string;
  orderNumber: string;
  poste: string;
  centre: string;
  installation: string;
  installationName: string;
  referenceDocs: string;
  indice: string;
  subject: string;
  description: string;
  proposals: string;
  blocking: boolean;
  reprise: boolean;
  reserve?: { cahierId: string; reserveId: string; reserveNumber: number; cahierTitle?: string } | null;
  photos?: string[];
  createdBy: string;
  createdAt: string;
  sent?: FaSignature | null;
  acknowledged?: FaSignature | null;
  decision?: { studyRequired?: boolean | null; studyDate?: string; studyBy?: string; observations?: string; decision?: string } | null;
  closure?: { observation: string; signature: FaSignature } | null;
  cancelReason: string;
}

export interface FaItem {
  id: string;
  revision: number;
  fa: FaSheet;
  sync?: string | null;
}

export interface FaListing {
  items: FaItem[];
  /** The sheets whose stored payload does not read. */
  unreadable: UnreadableRow[];
  /** Sheets the lifted reserves call for that could not be stored for this account or this project. */
  reprises?: { id: string; fa: FaSheet }[];
  settings?: { recipients?: string; orderNumber?: string };
  canManage?: boolean;
  nextNumber?: number;
  nextNumbers?: { vt?: number; controles?: number };
}

export const fa_api = {
  fa_list: (projectId: string) => call<FaListing>('fa_list', { projectId }),
  fa_save: (projectId: string, id: string | null, expectedRevision: number, fa: FaSheet) =>
    call<FaItem>('fa_save', { projectId, id, expectedRevision, fa }),
  fa_settings_save: (projectId: string, recipients: string, orderNumber: string) =>
    call<unknown>('fa_settings_save', { projectId, recipients, orderNumber }),
  fa_mail_draft: (id: string, pdf: number[], fileName: string, signer: string) =>
    call<unknown>('fa_mail_draft', { id, pdf, fileName, signer }),
  fa_mail_batch: (projectId: string, files: { name: string; bytes: number[] }[], subject: string, body: string) =>
    call<unknown>('fa_mail_batch', { projectId, files, subject, body }),
  fa_save_pdf: (id: string, pdf: number[], fileName: string) => call<string | null>('fa_save_pdf', { id, pdf, fileName }),
  fa_import_excel: (projectId: string, path: string) =>
    call<{ imported: number; skipped: number; invalid: number }>('fa_import_excel', { projectId, path }),
  fa_export_excel: (projectId: string, register: 'vt' | 'controles') => call<string | null>('fa_export_excel', { projectId, register }),
};
