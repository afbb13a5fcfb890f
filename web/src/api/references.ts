// The reference library, its official counterpart on the documentary server and the PDF searches
// (`reference_*`, `change_reference`, `attach_reference_pdf`, …). Library records are read loosely: the
// screens take the fields they show.
import { call } from '../bridge';
import { bytes_of } from './bytes';
import type { LibraryDocument } from './types/references';

/** The core's refusal when the system's keyring does not answer (the documentary tokens live there). */
export const VAULT_UNAVAILABLE = 'Coffre natif indisponible.';
/** What that means for the user, and what to do. */
export const VAULT_HINT =
  'Le trousseau de clés du système ne répond pas sur ce poste : le jeton ne peut pas y être conservé. Ouvrez une session de bureau sur ce poste (le trousseau s’ouvre avec elle), puis réessayez.';

export interface Library {
  documents: LibraryDocument[];
  categories: { id: string; name: string; parentId?: string | null; [key: string]: unknown }[];
  canManage: boolean;
  [key: string]: unknown;
}

export interface RemoteStatus {
  lastSuccess?: string | null;
  installedVersion?: string | null;
  expiresAt?: string | null;
  running?: boolean;
  progress?: { done: number; total: number; label?: string } | null;
  identityConflicts?: string[];
  submittedOperation?: string | null;
  pendingOperation?: string | null;
  [key: string]: unknown;
}

/** One hit of the search in the indexed PDF pages: its file and page, the best block of that page, the file's index. */
export interface TextHit {
  fileId?: string;
  page?: number;
  text?: string | null;
  block?: { bounds?: [number, number, number, number]; text?: string; method?: string } | null;
  coverage?: { sourceSha?: string; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface ReferenceChange {
  action: string;
  id: string | null;
  revision: number | null;
  data: Record<string, unknown>;
}

export function library_of(value: Partial<Library> | null | undefined): Library {
  return { ...(value ?? {}), documents: value?.documents ?? [], categories: value?.categories ?? [], canManage: !!value?.canManage };
}

export const references_api = {
  reference_library: async () => library_of(await call<Partial<Library>>('reference_library')),
  change_reference: (change: ReferenceChange) => call<unknown>('change_reference', { change }),
  attach_reference_pdf: (edition: string, revision: number, path: string, reuse: boolean) =>
    call<unknown>('attach_reference_pdf', { edition, revision, path, reuse }),
  backup_reference_library: (destination: string) => call<string | null>('backup_reference_library', { destination }),
  inspect_reference_pdf: (path: string) => call<Record<string, unknown>>('inspect_reference_pdf', { path }),
  import_reference_catalog: (path: string) => call<unknown>('import_reference_catalog', { path }),
  get_reference: (id: string, remote: boolean) => call<Record<string, unknown>>('get_reference', { id, remote }),
  list_references: (query: string) => call<unknown[]>('list_references', { query }),
  open_reference: (id: string) => call<unknown>('open_reference', { id }),
  read_reference_pdf: async (id: string) => bytes_of(await call<unknown>('read_reference_pdf', { id })),
  reference_cache_pdf: (id: string) => call<unknown>('reference_cache_pdf', { id }),
  reference_search_text: (query: string, discussion: unknown = null) =>
    call<{ results?: TextHit[]; coverage?: unknown[] }>('reference_search_text', { query, discussion }),
  reference_search_blocks: (fileId: string) => call<unknown>('reference_search_blocks', { fileId }),
  reference_remote_status: () => call<RemoteStatus>('reference_remote_status'),
  reference_remote_sync: () => call<{ referencesIncluded?: boolean; [key: string]: unknown }>('reference_remote_sync'),
  reference_remote_cancel: () => call<unknown>('reference_remote_cancel'),
  reference_remote_cleanup: () => call<unknown>('reference_remote_cleanup'),
  reference_remote_credentials: (right: string, value: string | null) =>
    call<unknown>('reference_remote_credentials', { right, value }),
  reference_remote_review: (operationId: string | null) =>
    call<Record<string, unknown>>('reference_remote_review', operationId ? { operationId } : {}),
  reference_remote_prepare: (documentIds: string[] | null) =>
    call<{ operationId: string }>('reference_remote_prepare', documentIds ? { documentIds } : {}),
  reference_remote_submit: (operationId: string) => call<unknown>('reference_remote_submit', { operationId }),
  open_document_review_admin: (operationId: string | null) =>
    call<unknown>('open_document_review_admin', operationId ? { operationId } : {}),
};
