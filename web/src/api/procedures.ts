// Published procedures and their local cache (`procedure_*`).
import { call } from '../bridge';
import { bytes_of } from './bytes';

export type ProcedureState = 'published' | 'withdrawn' | 'superseded';

export interface ProcedureItem {
  id: string;
  reference?: string;
  title?: string;
  version?: string;
  state?: ProcedureState;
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

/** An opened revision: its catalogue item and the whole document (sections and blocks). */
export interface OpenedProcedure {
  item: ProcedureItem;
  document: Record<string, unknown>;
}

type Raw = Record<string, unknown>;
const text = (v: unknown) => (typeof v === 'string' ? v : undefined);

// The core keeps the procedure's metadata in the item's `document`; the screens read it flat.
function item_of(v: Raw): ProcedureItem {
  const d = (v.document && typeof v.document === 'object' ? v.document : {}) as Raw;
  const effective = text(v.effectiveDate) ?? text(d.effectiveAt) ?? null;
  return {
    ...v,
    id: String(v.id ?? d.revisionId ?? ''),
    reference: text(v.reference) ?? text(d.reference),
    title: text(v.title) ?? text(d.title),
    version: text(v.version) ?? text(d.version),
    state: text(v.state) as ProcedureState | undefined,
    effectiveDate: effective ? effective.slice(0, 10) : null,
    pinned: !!v.pinned,
    available: !!v.available,
  };
}

const catalog_of = (v: Partial<ProcedureCatalog> | null | undefined): ProcedureCatalog => ({
  checkedAt: v?.checkedAt ?? null,
  warning: v?.warning ?? null,
  items: (v?.items ?? []).map((i) => item_of(i as Raw)),
});

export const procedures_api = {
  procedure_catalog: async () => catalog_of(await call<Partial<ProcedureCatalog>>('procedure_catalog')),
  procedure_sync: async () => catalog_of(await call<Partial<ProcedureCatalog>>('procedure_sync')),
  procedure_open: async (revisionId: string): Promise<OpenedProcedure> => {
    const v = await call<Raw>('procedure_open', { revisionId });
    return { item: item_of(v), document: (v.document && typeof v.document === 'object' ? v.document : {}) as Raw };
  },
  procedure_source: async (revisionId: string) => bytes_of(await call<unknown>('procedure_source', { revisionId })),
  procedure_pin: (revisionId: string, pinned: boolean) => call<unknown>('procedure_pin', { revisionId, pinned }),
  procedure_image: async (revisionId: string, sha256: string) => bytes_of(await call<unknown>('procedure_image', { revisionId, sha256 })),
  procedure_search: (query: string) => call<ProcedureSearch>('procedure_search', { query }),
  procedure_remote_search: (query: string) => call<ProcedureSearch>('procedure_remote_search', { query }),
};
