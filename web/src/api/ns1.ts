// The NS1 catalogue and material requests (`ns1_*`). One method per command of the core.
import { call } from '../bridge';
import { bytes_of } from './bytes';
import type { CatalogueRow, Extraction, ManualSymbols, MaterialRequest, Policy } from './types/ns1';
import type { UnreadableRow } from './types/unreadable';

export type VersionStatus = 'draft' | 'cancelled' | 'published';
export const VERSION_STATUS_LABELS: Record<VersionStatus, string> = {
  draft: 'Brouillon',
  cancelled: 'Annulé',
  published: 'Publié',
};

export interface CatalogueVersion {
  id: string;
  status: VersionStatus;
  created: string;
  edition?: string;
  file?: string;
  sha?: string;
  revision?: number;
  extractionRevision: number;
  source: { number?: string; edition?: string; title?: string; file?: string; document?: string } | null;
  policy: Policy | null;
}

export interface Overview {
  versions: CatalogueVersion[];
  active: string | null;
  canValidate: boolean;
  families: string[];
  /** The versions whose stored policy or source does not read. */
  unreadable?: UnreadableRow[];
}

/** The session's requests, and those whose stored payload does not read. */
export interface RequestListing {
  items: MaterialRequest[];
  unreadable: UnreadableRow[];
}

export interface ArchivedExport {
  id: string;
  request: string;
  revision: number;
  created: string;
}

export interface SymbolChange {
  baseRevision: string;
  version: string;
  rowId: string;
  symbol: string;
  previousSymbol: string | null;
}

export function overview_of(value: Partial<Overview> | null | undefined): Overview {
  return {
    versions: value?.versions ?? [],
    active: value?.active ?? null,
    canValidate: !!value?.canValidate,
    families: value?.families ?? [],
    unreadable: value?.unreadable ?? [],
  };
}

/** A stored catalogue row as `ns1_read` "search" answers it. */
export interface Ns1SearchRow {
  id: string;
  version: string;
  material: string | null;
  row: { cells: string[] };
}

/** A catalogue row reduced to what the maintenance sheets propose: its designation (cell 0) and reference (cell 1). */
export interface Ns1Entry {
  designation: string;
  reference: string;
}

/** The rows of a search reply; anything that is not a row is skipped. */
export function entries_of(reply: unknown): Ns1Entry[] {
  if (!Array.isArray(reply)) return [];
  const out: Ns1Entry[] = [];
  for (const item of reply) {
    const cells = (item as Ns1SearchRow | null)?.row?.cells;
    if (!Array.isArray(cells)) continue;
    const text = (v: unknown) => (typeof v === 'string' ? v : '');
    out.push({ designation: text(cells[0]), reference: text(cells[1]) });
  }
  return out;
}

let catalogue: Promise<Ns1Entry[]> | null = null;

export const ns1_api = {
  ns1_read: (action: string, data: Record<string, unknown>) => call<unknown>('ns1_read', { action, data }),
  /** Every row of the active catalogue, read once per run; a failure or an empty reply gives none. */
  catalogue_entries: (): Promise<Ns1Entry[]> => {
    catalogue ??= ns1_api.ns1_read('search', { query: '' }).then(entries_of, () => []);
    return catalogue;
  },
  overview: async () => overview_of(await call<Partial<Overview>>('ns1_read', { action: 'overview', data: {} })),
  search: (query: string, field: '' | 'code' | 'symbol', family: string) =>
    call<CatalogueRow[]>('ns1_read', { action: 'search', data: { query, field, family } }),
  rows: (ids: string[]) => call<CatalogueRow[]>('ns1_read', { action: 'rows', data: { ids } }),
  requests: () => call<RequestListing>('ns1_read', { action: 'requests', data: {} }),
  exports: () => call<ArchivedExport[]>('ns1_read', { action: 'exports', data: {} }),
  preview: async (request: MaterialRequest) =>
    bytes_of(await call<unknown>('ns1_read', { action: 'preview', data: request })),
  version: (id: string) =>
    call<{ revision: number; extraction: Extraction }>('ns1_read', { action: 'version', data: { id } }),
  save_request: (request: MaterialRequest) =>
    call<{ id: string; revision: number }>('ns1_change', { action: 'save_request', data: request }),
  delete_request: (id: string) => call<unknown>('ns1_change', { action: 'delete_request', data: { id } }),
  delete_export: (id: string) => call<unknown>('ns1_change', { action: 'delete_export', data: { id } }),
  import: (data: { token: string; edition: string; file: string; sha: string; extraction: Extraction; policy: Policy }) =>
    call<{ id: string }>('ns1_change', { action: 'import', data }),
  review: (id: string, revision: number, extraction: Extraction) =>
    call<{ revision: number }>('ns1_change', { action: 'review', data: { id, revision, extraction } }),
  publish: (id: string, revision: number, comparisonReviewed: boolean) =>
    call<unknown>('ns1_change', { action: 'publish', data: { id, revision, comparisonReviewed } }),
  rollback: (id: string) => call<unknown>('ns1_change', { action: 'rollback', data: { id } }),
  delete_version: (id: string) => call<unknown>('ns1_change', { action: 'delete', data: { id } }),
  repair: (id: string, reason: string, extraction: Extraction) =>
    call<{ id: string }>('ns1_change', { action: 'repair', data: { id, reason, extraction } }),
  /** The PDF of a request (draft or final, archived each time), or an archived export again. */
  export: async (id: string, draft: boolean, archive: string | null) => {
    return bytes_of(await call<unknown>('ns1_export', { id, draft, archive }));
  },
  remote_check: () => call<{ available: boolean; update: boolean }>('ns1_remote_check'),
  catalogue_sync: () => call<unknown>('ns1_catalogue_sync'),
  symbols: (cached: boolean, change: SymbolChange | null) =>
    call<ManualSymbols>('ns1_symbols_request', { cached, change }),
};
