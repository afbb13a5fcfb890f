// The documents of one project as the assistant searches them (`project_knowledge_*`, `read_ite_document`).
import { call } from '../bridge';
import { bytes_of } from './bytes';

export interface KnowledgeAccess {
  expiresAt?: string | null;
  [key: string]: unknown;
}

export interface KnowledgeHit {
  id: string;
  artifactId?: string;
  documentNumber?: string;
  revision?: number;
  createdAt?: string;
  locator?: string;
  sourceSha?: string;
  extractionSha?: string;
  text: string;
}
export interface KnowledgeSearch {
  items?: KnowledgeHit[];
  partial?: boolean;
  indexedArchives?: number;
  totalArchives?: number;
  limitations?: string[];
  coverage?: string;
}

export const project_knowledge_api = {
  project_knowledge_access: (projectId: string) => call<KnowledgeAccess>('project_knowledge_access', { projectId }),
  project_knowledge_records: (projectId: string, action: string, extra: Record<string, unknown> = {}) =>
    call<Record<string, unknown>>('project_knowledge_records', { projectId, action, ...extra }),
  /** One batch of the archived PDFs' preparation. */
  project_knowledge_prepare: (projectId: string) =>
    call<{ done?: boolean; prepared?: number; remaining?: number }>('project_knowledge_prepare', { projectId }),
  project_knowledge_search: (projectId: string, query: string) =>
    call<KnowledgeSearch>('project_knowledge_search', { projectId, query }),
  project_knowledge_remote: (projectId: string, action: string, extra: Record<string, unknown> = {}) =>
    call<Record<string, unknown>>('project_knowledge_remote', { projectId, action, ...extra }),
  project_knowledge_geo: (projectId: string, action: string, extra: Record<string, unknown> = {}) =>
    call<Record<string, unknown>>('project_knowledge_geo', { projectId, action, ...extra }),
  project_knowledge_documents: (projectId: string, action: string, input: unknown = null) =>
    call<Record<string, unknown>>('project_knowledge_documents', { projectId, action, input }),
  read_ite_document: async (id: string) => bytes_of(await call<unknown>('read_ite_document', { id })),
};
