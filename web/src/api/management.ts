// Project documents: the management dossier and the input documents, read and changed through the core.
import { call, from_base64 } from '../bridge';
import type { UnreadableRow } from './types/unreadable';

export interface DocumentVersion {
  id: string;
  name: string;
  hash?: string;
  indice?: string;
  date?: string;
  kind?: string;
  size?: number;
  uploadedByName?: string;
  uploadedAt?: string;
  extract?: Record<string, unknown> | null;
}

export interface Person {
  name: string;
  accountId?: string | null;
}

export interface ProjectDocument {
  section: string;
  title?: string;
  person?: Person | null;
  group?: string | null;
  centre?: string | null;
  archived?: boolean;
  createdBy?: string;
  createdAt?: string;
  versions: DocumentVersion[];
}

export interface DocumentItem {
  id: string;
  revision: number;
  document: ProjectDocument;
}

export interface ManagementListing {
  items: DocumentItem[];
  /** The documents whose stored payload does not read. */
  unreadable: UnreadableRow[];
  canManage?: boolean;
  ocr?: boolean;
}

export interface ImportRequest {
  projectId: string;
  sectionCode: string;
  path: string;
  documentId?: string | null;
  title?: string | null;
  person?: Person | null;
  group?: string | null;
  centre?: string | null;
  indice?: string | null;
  date?: string | null;
}

export const management_api = {
  management_list: (projectId: string) => call<ManagementListing>('management_list', { projectId }),
  management_import: (r: ImportRequest) =>
    call<DocumentItem>('management_import', {
      projectId: r.projectId, sectionCode: r.sectionCode, path: r.path, documentId: r.documentId ?? null, title: r.title ?? null,
      person: r.person ?? null, group: r.group ?? null, centre: r.centre ?? null, indice: r.indice ?? null, date: r.date ?? null,
    }),
  management_ocr: (id: string, versionId: string) => call<unknown>('management_ocr', { id, versionId }),
  management_save: (id: string, expectedRevision: number, document: ProjectDocument) =>
    call<DocumentItem>('management_save', { id, expectedRevision, document }),
  management_delete: (id: string, expectedRevision: number) => call<unknown>('management_delete', { id, expectedRevision }),
  /** The bytes of a stored version (sent in Base64). */
  management_file: async (projectId: string, hash: string) =>
    from_base64((await call<{ data: string }>('management_file', { projectId, hash })).data),
  management_download: (projectId: string, hash: string, fileName: string) =>
    call<string | null>('management_download', { projectId, hash, fileName }),
  management_search: (projectId: string, query: string) => call<unknown>('management_search', { projectId, query }),
  management_collection: (id: string, versionId: string) => call<unknown>('management_collection', { id, versionId }),
  management_collection_cancel: (id: string) => call<unknown>('management_collection_cancel', { id }),
};
