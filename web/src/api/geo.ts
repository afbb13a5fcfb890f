// Geographic plans of a project: the plans, their sources, the analysis cache and the export.
import { call } from '../bridge';
import type { GeoPlan, PlanSource } from './types/geo';
import type { RecoveryDraft } from './cloud';
import type { UnreadableRow } from './types/unreadable';

export interface SourceSummary extends PlanSource {
  document?: {
    id: string;
    versionId: string;
    title?: string;
    section?: string;
    poste?: string | null;
    indice?: string;
    date?: string;
  };
}

/** A protected copy of unsaved plan work (kind "geo"; `inputs.payload`: the plan as JSON text). */
export type RecoveryCopy = RecoveryDraft;

/** The project's plans, and those whose stored document does not read. */
export interface GeoListing {
  items: GeoPlan[];
  unreadable: UnreadableRow[];
}

export const geo_api = {
  geo_list: (projectId: string) => call<GeoListing>('geo_list', { projectId }),
  geo_save: (plan: GeoPlan) => call<GeoPlan>('geo_save', { plan, operationId: crypto.randomUUID() }),
  geo_delete: (projectId: string, id: string, expectedRevision: number, expectedName: string) =>
    call<GeoPlan>('geo_delete', { projectId, id, expectedRevision, expectedName, operationId: crypto.randomUUID() }),
  geo_import: (projectId: string, path: string) => call<SourceSummary>('geo_import', { projectId, path }),
  geo_import_document: (projectId: string, documentId: string, versionId: string) =>
    call<SourceSummary>('geo_import_document', { projectId, documentId, versionId }),
  geo_export: (projectId: string, path: string, bytes: Uint8Array) =>
    call<string | null>('geo_export', { projectId, path, bytes: Array.from(bytes) }),
  geo_source: (projectId: string, id: string, expectedSha: string | null) =>
    call<Uint8Array>('geo_source', { projectId, id, expectedSha }),
  /** The workbook's XML parts as text and its pictures in Base64, by part name. */
  geo_xlsx: (projectId: string, id: string, expectedSha: string | null) =>
    call<Record<string, string>>('geo_xlsx', { projectId, id, expectedSha }),
  geo_index: (projectId: string, id: string) => call<unknown>('geo_index', { projectId, id }),
  geo_document_ocr: (projectId: string, documentId: string, versionId: string, pages: number[] | null) =>
    call<{ read?: number[]; pages?: unknown }>('geo_document_ocr', { projectId, documentId, versionId, pages }),
  geo_local_ocr: (projectId: string, id: string, expectedSha: string, page: number) =>
    call<{ words: { text: string; box: [number, number, number, number] }[] }>('geo_local_ocr', { projectId, id, expectedSha, page }),
  geo_cache_get: (projectId: string, key: string) => call<unknown>('geo_cache', { projectId, key, value: null }),
  geo_cache_put: (projectId: string, key: string, value: unknown) => call<null>('geo_cache', { projectId, key, value }),
  /** The protected copies of the project's unsaved plans, newest first. */
  cloud_recovery_list: (projectId: string) => call<RecoveryCopy[]>('cloud_recovery_list', { projectId, kind: 'geo' }),
  cloud_recovery_delete: (projectId: string, ids: string[]) => call<null>('cloud_recovery_delete', { projectId, kind: 'geo', ids }),
};
