// The documents of one project as the assistant searches them (`project_knowledge_*`, `read_ite_document`).
import { call } from '../bridge';
import { bytes_of } from './bytes';

export interface KnowledgeAccess {
  expiresAt?: string | null;
  [key: string]: unknown;
}

/** One passage found in a project's own documents; which fields are set depends on the source. */
export interface KnowledgeHit {
  id: string;
  sourceKind?: string;
  artifactId?: string;
  versionId?: string;
  documentNumber?: string | null;
  revision?: number | string | null;
  createdAt?: string | null;
  locator?: string;
  sourceSha?: string;
  extractionSha?: string;
  text: string;
  // A plan marker.
  geoPlanId?: string;
  geoObjectId?: string | null;
  decision?: string | null;
  // A prepared private page.
  privateSourceId?: string;
  page?: number;
  blockIndex?: number;
  // A project document read by OCR.
  documentId?: string;
  title?: string;
  section?: string;
  poste?: string | null;
  indice?: string;
  uploadedAt?: string;
  snippet?: string;
}
export interface KnowledgeSearch {
  items?: KnowledgeHit[];
  partial?: boolean;
  indexedArchives?: number;
  totalArchives?: number;
  limitations?: string[];
  coverage?: string;
  // The private pages' search.
  knownPages?: number;
  examined?: number;
  unpreparedSources?: number;
}
/** One batch of a preparation. */
export interface KnowledgeBatch {
  done?: boolean;
  prepared?: number;
  remaining?: number;
}
/** A plan source that can hold prepared pages, with what is prepared of it. */
export interface PrivateSource {
  id: string;
  name: string;
  hash: string;
  kind: string;
  size: number;
  preparedPages?: number;
  totalPages?: number | null;
}
export interface PrivatePage {
  sourceId: string;
  sourceSha: string;
  page: number;
  totalPages: number;
  width: number;
  height: number;
  blocks: { text: string; bounds: [number, number, number, number]; method: 'native' | 'ocr'; confidence: number | null }[];
  partial: boolean;
}
export interface PrivateProof {
  source: { id: string; name: string; hash: string; kind: string };
  evidence: { sourceId: string; page: number; box: [number, number, number, number]; raw: string; method: string };
  partial: boolean;
}
/** A frozen sheet version as indexed, with its links and proofs. */
export interface KnowledgeVersion {
  versionId: string;
  sourceSha?: string;
  pipeline?: string;
  historical?: boolean;
  limitations?: string[];
  links?: { id: string; kind: string; locator: string; status: string; record?: { fields?: Record<string, unknown> } }[];
  proofs?: unknown[];
  state?: {
    revision?: number;
    authorName?: string;
    payload?: { data?: { title?: string; inputs?: Record<string, unknown>; result?: Record<string, unknown>; version?: { createdAt?: string } } };
  };
}

export const project_knowledge_api = {
  project_knowledge_access: (projectId: string) => call<KnowledgeAccess>('project_knowledge_access', { projectId }),
  /** The frozen sheet versions of this workstation: `prepare` a batch, `search`, or one `version`. */
  records_prepare: (projectId: string) =>
    call<KnowledgeBatch>('project_knowledge_records', { projectId, action: 'prepare', query: null, versionId: null }),
  records_search: (projectId: string, query: string) =>
    call<KnowledgeSearch>('project_knowledge_records', { projectId, action: 'search', query, versionId: null }),
  records_version: (projectId: string, versionId: string) =>
    call<KnowledgeVersion>('project_knowledge_records', { projectId, action: 'version', query: null, versionId }),
  /** One batch of the archived PDFs' preparation. */
  project_knowledge_prepare: (projectId: string) => call<KnowledgeBatch>('project_knowledge_prepare', { projectId }),
  project_knowledge_search: (projectId: string, query: string) =>
    call<KnowledgeSearch>('project_knowledge_search', { projectId, query }),
  /** The project's sheets and plans shared on the server, read online. */
  remote: <T = KnowledgeSearch>(
    projectId: string,
    action: 'prepare' | 'search' | 'version' | 'geo_search' | 'geo_plan',
    extra: { query?: string | null; versionId?: string | null; planId?: string | null; expectedSha?: string | null } = {},
  ) =>
    call<T>('project_knowledge_remote', {
      projectId, action, query: extra.query ?? null, versionId: extra.versionId ?? null, planId: extra.planId ?? null, expectedSha: extra.expectedSha ?? null,
    }),
  geo_search: (projectId: string, query: string) =>
    call<KnowledgeSearch>('project_knowledge_geo', { projectId, action: 'search', query, planId: null, expectedSha: null }),
  /** A plan, answered only while its stored text still has that digest. */
  geo_plan: (projectId: string, planId: string, expectedSha: string) =>
    call<Record<string, unknown>>('project_knowledge_geo', { projectId, action: 'plan', query: null, planId, expectedSha }),
  documents_inventory: (projectId: string) =>
    call<{ sources: PrivateSource[]; partial: boolean }>('project_knowledge_documents', { projectId, action: 'inventory', input: null }),
  documents_save: (projectId: string, page: PrivatePage) =>
    call<{ saved: boolean; extractionSha: string }>('project_knowledge_documents', { projectId, action: 'save', input: page }),
  documents_search: (projectId: string, query: string) =>
    call<KnowledgeSearch>('project_knowledge_documents', { projectId, action: 'search', input: { query } }),
  documents_proof: (
    projectId: string,
    request: { sourceId: string; sourceSha: string; page: number; blockIndex: number; extractionSha: string },
  ) => call<PrivateProof>('project_knowledge_documents', { projectId, action: 'proof', input: request }),
  read_ite_document: async (id: string) => bytes_of(await call<unknown>('read_ite_document', { id })),
};
