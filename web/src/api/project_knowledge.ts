// The documents of one project as the assistant searches them (`project_knowledge_*`, `read_ite_document`).
import { call } from '../bridge';
import { bytes_of } from './bytes';

export interface KnowledgeAccess {
  expiresAt?: string | null;
  [key: string]: unknown;
}

export const project_knowledge_api = {
  project_knowledge_access: (projectId: string) => call<KnowledgeAccess>('project_knowledge_access', { projectId }),
  project_knowledge_records: (projectId: string, action: string, extra: Record<string, unknown> = {}) =>
    call<Record<string, unknown>>('project_knowledge_records', { projectId, action, ...extra }),
  project_knowledge_prepare: (projectId: string, action: string, extra: Record<string, unknown> = {}) =>
    call<Record<string, unknown>>('project_knowledge_prepare', { projectId, action, ...extra }),
  project_knowledge_search: (projectId: string, query: string) =>
    call<Record<string, unknown>>('project_knowledge_search', { projectId, action: 'search', query }),
  project_knowledge_remote: (projectId: string, action: string, extra: Record<string, unknown> = {}) =>
    call<Record<string, unknown>>('project_knowledge_remote', { projectId, action, ...extra }),
  project_knowledge_geo: (projectId: string, action: string, extra: Record<string, unknown> = {}) =>
    call<Record<string, unknown>>('project_knowledge_geo', { projectId, action, ...extra }),
  project_knowledge_documents: (projectId: string, action: string, input: unknown = null) =>
    call<Record<string, unknown>>('project_knowledge_documents', { projectId, action, input }),
  read_ite_document: async (id: string) => bytes_of(await call<unknown>('read_ite_document', { id })),
};
