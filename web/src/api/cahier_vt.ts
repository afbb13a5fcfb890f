// The VT book commands of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';
import type { ProjectRole } from './projects';
import type { Action, CahierVt, Collaboration, VtTarget } from './types/cahier_vt';

export interface BookPermissions {
  manager: boolean;
  creator: boolean;
  export: boolean;
  edition?: boolean;
  trash?: boolean;
}

export interface BookView {
  id: string;
  revision: number;
  cahier: CahierVt;
  permissions: BookPermissions;
  collaboration: boolean;
  collaborationEvents: string[];
  issues: unknown[];
  sync: string | null;
  daysLeft?: number | null;
}

export interface BookList {
  items: BookView[];
  trash: BookView[];
  /** The books, in the trash or not, whose stored payload or log of acts does not read. */
  unreadable: UnreadableRow[];
  people: { id: string; name: string }[];
  me: string;
  role: ProjectRole;
  canCreate?: boolean;
}

export const cahiers = {
  list: (projectId: string) => call<BookList>('cahier_vt_list', { projectId }),
  create: (projectId: string, cahier: CahierVt) => call<BookView>('cahier_vt_create', { projectId, cahier }),
  save: (id: string, expectedRevision: number, cahier: CahierVt, seenActs: string[] | null) =>
    call<BookView>('cahier_vt_save', { id, expectedRevision, cahier, seenActs }),
  trash: (id: string, expectedRevision: number, confirmation: string) =>
    call<unknown>('cahier_vt_trash', { id, expectedRevision, confirmation }),
  restore: (id: string, expectedRevision: number) => call<unknown>('cahier_vt_restore', { id, expectedRevision }),
  /** What a purge erases besides the book: its reserves, their photos and the anomaly sheets raised from them. */
  purge_summary: (id: string) => call<{ reserves: number; photos: number; fiches: number }>('cahier_vt_purge_summary', { id }),
  purge: (id: string, confirmation: string) => call<unknown>('cahier_vt_purge', { id, confirmation }),
  new_edition: (id: string) => call<BookView>('cahier_vt_new_edition', { id }),
  history: (id: string) => call<unknown[]>('cahier_vt_history', { id }),
  photo_add: (cahierId: string, reserveId: string, name: string, mime: string, bytes: number[]) =>
    call<{ id: string; name: string }>('cahier_vt_photo_add', { cahierId, reserveId, name, mime, bytes }),
  photo: (id: string) => call<string | null>('cahier_vt_photo', { id }),
  save_pdf: (cahierId: string, bytes: number[], fileName: string) =>
    call<string | null>('cahier_vt_save_pdf', { cahierId, bytes, fileName }),
  save_excel: (cahierId: string, bytes: number[], fileName: string) =>
    call<string | null>('cahier_vt_save_excel', { cahierId, bytes, fileName }),
  collaboration: (id: string) => call<Collaboration>('cahier_vt_collaboration', { id }),
  presence: (id: string, target: VtTarget | null, reserve: boolean) =>
    call<unknown>('cahier_vt_presence', { id, target, reserve }),
  act: (id: string, action: Action) => call<Collaboration>('cahier_vt_act', { id, action }),
  /** The documentary server's reading of an image, handed over as it answered (`results`, each with an `annotation`). */
  ocr: (projectId: string | null | undefined, kind: 'label' | 'bordereau' | 'footers', image: { name: string; mime: string; bytes: number[] }) =>
    call<unknown>('cahier_vt_ocr', { projectId, kind, image }),
};

export const STALE_MESSAGE =
  'Le cahier a été modifié ailleurs : rechargez-le avant de continuer. Votre saisie n’a pas été enregistrée.';

export function is_stale(failure: unknown): boolean {
  return !!failure && typeof failure === 'object' && (failure as { message?: unknown }).message === STALE_MESSAGE;
}
