// Projects and their input records (bases, installations). One method per command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';

export type TextMap = Record<string, string>;

export type ProjectStatus = 'preparation' | 'active' | 'completed' | 'archived';

export const STATUS_LABELS: Record<ProjectStatus, string> = {
  preparation: 'Préparation',
  active: 'En cours',
  completed: 'Terminé',
  archived: 'Archivé',
};

/** The account's role on a project, as the core names it. */
export type ProjectRole = 'agent' | 'responsable' | 'admin';

export interface Project {
  id: string;
  revision: number;
  name: string;
  number: string;
  companyId: string | null;
  status: ProjectStatus;
  role: ProjectRole;
  details: TextMap;
  sheetCount: number;
  cahierCount: number;
  faOpen: number;
  faTotal: number;
  reserveOpen: number;
  reserveLifted: number;
  alertsExpired: number;
  alertsSoon: number;
  /** Null for a project that opens. For one this workstation holds back (granted or made here, but its
   *  authorisation does not hold now: the clock, or a synchronisation awaited), the refusal its commands answer. */
  refusal: string | null;
}

export interface ProjectInput {
  id: string | null;
  revision: number | null;
  name: string;
  number: string;
  companyId: string | null;
  status: ProjectStatus;
  details: TextMap;
}

export type ProjectRecordKind = 'site' | 'installation';

export interface ProjectRecord {
  id: string | null;
  projectId: string;
  kind: ProjectRecordKind;
  parentId: string | null;
  equipmentId: string | null;
  revision: number | null;
  fields: TextMap;
  /** Listed: null for a record that reads; for one whose stored fields do not, the refusal of that reading (its
   *  fields then empty). A save ignores it. */
  refusal?: string | null;
}

export const projects_api = {
  list_projects: () => call<Project[]>('list_projects'),
  save_project: (input: ProjectInput) => call<string>('save_project', { input }),
  list_project_records: (projectId: string) => call<ProjectRecord[]>('list_project_records', { projectId }),
  save_project_record: (input: ProjectRecord) => call<unknown>('save_project_record', { input }),
};

/** The window event raised after a business synchronisation: every list reloads on it. */
export const SYNCED_EVENT = 'quentrovia-business-synced';

/** The records that read, and those whose stored fields do not, each named with its refusal: never offered as a
 *  base or a poste, never counted as none. */
export function split_records(list: ProjectRecord[]): { records: ProjectRecord[]; unreadable: UnreadableRow[] } {
  return {
    records: list.filter((r) => !r.refusal),
    unreadable: list.filter((r) => r.refusal).map((r) => ({ id: r.id ?? '', refusal: r.refusal! })),
  };
}

/** A project held back on this workstation: shown with its refusal, never opened nor worked on. */
export function held_back(p: Project): boolean {
  return p.refusal !== null;
}

/** The projects of a listing that open: those the choosers offer and the work reads. */
export function reachable(list: Project[]): Project[] {
  return list.filter((p) => !held_back(p));
}

/** A project accepts changes while it is in preparation or in progress. */
export function is_open(status: ProjectStatus): boolean {
  return status === 'preparation' || status === 'active';
}

/** The holders' ids of a project's details (`holderCompanyIds`): a JSON array of texts; anything else reads as none. */
export function holder_ids(text: string | undefined): string[] {
  if (!text?.trim()) return [];
  try {
    const v = JSON.parse(text) as unknown;
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x.trim() !== '') : [];
  } catch {
    return [];
  }
}

export function holders_text(ids: string[]): string {
  return ids.length ? JSON.stringify(ids) : '';
}
