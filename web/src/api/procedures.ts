// Published procedures and their local cache (`procedure_*`).
import { call } from '../bridge';
import { bytes_of } from './bytes';

export interface ProcedureItem {
  id: string;
  reference?: string;
  title?: string;
  version?: string;
  state?: string;
  effectiveDate?: string | null;
  pinned?: boolean;
  available?: boolean;
  [key: string]: unknown;
}
export interface ProcedureCatalog {
  checkedAt?: string | null;
  warning?: string | null;
  items: ProcedureItem[];
}
export interface ProcedureSearch {
  items: { revisionId?: string; title?: string; reference?: string; text?: string; [key: string]: unknown }[];
  synthesis?: { text: string; citations?: unknown[] } | null;
}

const catalog_of = (v: Partial<ProcedureCatalog> | null | undefined): ProcedureCatalog => ({
  checkedAt: v?.checkedAt ?? null,
  warning: v?.warning ?? null,
  items: v?.items ?? [],
});

export const procedures_api = {
  procedure_catalog: async () => catalog_of(await call<Partial<ProcedureCatalog>>('procedure_catalog')),
  procedure_sync: async () => catalog_of(await call<Partial<ProcedureCatalog>>('procedure_sync')),
  procedure_open: (revisionId: string) => call<Record<string, unknown>>('procedure_open', { revisionId }),
  procedure_source: async (revisionId: string) => bytes_of(await call<unknown>('procedure_source', { revisionId })),
  procedure_pin: (revisionId: string, pinned: boolean) => call<unknown>('procedure_pin', { revisionId, pinned }),
  procedure_image: async (revisionId: string, sha256: string) => bytes_of(await call<unknown>('procedure_image', { revisionId, sha256 })),
  procedure_search: (query: string) => call<ProcedureSearch>('procedure_search', { query }),
  procedure_remote_search: (query: string) => call<ProcedureSearch>('procedure_remote_search', { query }),
};
