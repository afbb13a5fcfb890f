// The planning of a project: its events, the last visit, the files written from it. One method per command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';

export interface Assignee {
  account: string;
  name: string;
}

/** Local times "YYYY-MM-DDTHH:MM" for timed events, dates "YYYY-MM-DD" (end = last day) for all-day ones. */
export interface PlanningEvent {
  kind: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  baseId?: string | null;
  posteId?: string | null;
  location: string;
  assignees: Assignee[];
  cahierId?: string | null;
  faIds: string[];
  notes: string;
  equipment: string;
  authorization: string;
  contact: string;
  cancelled: boolean;
  cancelReason: string;
  deleted: boolean;
  createdBy: string;
  createdAt: string;
  updatedBy: string;
  updatedAt: string;
}

export interface PlanningItem {
  id: string;
  revision: number;
  changed: boolean;
  sync?: string | null;
  event: PlanningEvent;
}

export interface PlanningListing {
  items: PlanningItem[];
  /** The events whose stored payload does not read. */
  unreadable: UnreadableRow[];
  canManage: boolean;
  me: string;
}

/** An event with every value the listing may leave out given its default. */
export function event_of(raw: Partial<PlanningEvent>): PlanningEvent {
  const start = raw.start ?? '';
  return {
    kind: raw.kind || 'intervention',
    title: raw.title ?? '',
    start,
    end: raw.end || start,
    allDay: !!raw.allDay,
    baseId: raw.baseId ?? null,
    posteId: raw.posteId ?? null,
    location: raw.location ?? '',
    assignees: Array.isArray(raw.assignees) ? raw.assignees : [],
    cahierId: raw.cahierId ?? null,
    faIds: Array.isArray(raw.faIds) ? raw.faIds : [],
    notes: raw.notes ?? '',
    equipment: raw.equipment ?? '',
    authorization: raw.authorization ?? '',
    contact: raw.contact ?? '',
    cancelled: !!raw.cancelled,
    cancelReason: raw.cancelReason ?? '',
    deleted: !!raw.deleted,
    createdBy: raw.createdBy ?? '',
    createdAt: raw.createdAt ?? '',
    updatedBy: raw.updatedBy ?? '',
    updatedAt: raw.updatedAt ?? '',
  };
}

/** The record as the core reads it: absent links left out rather than null. */
function wire(event: PlanningEvent): Record<string, unknown> {
  const out: Record<string, unknown> = { ...event };
  for (const k of ['baseId', 'posteId', 'cahierId'] as const) if (!out[k]) delete out[k];
  return out;
}

export const planning_api = {
  planning_list: async (projectId: string): Promise<PlanningListing> => {
    const l = await call<PlanningListing>('planning_list', { projectId });
    return { ...l, items: (l.items ?? []).map((i) => ({ ...i, event: event_of(i.event) })) };
  },
  planning_save: async (projectId: string, id: string | null, expectedRevision: number, event: PlanningEvent, missionId?: string) => {
    const args: Record<string, unknown> = { projectId, id, expectedRevision, event: wire(event) };
    if (missionId) args.missionId = missionId;
    const saved = await call<PlanningItem>('planning_save', args);
    return { ...saved, event: event_of(saved.event) };
  },
  planning_seen: (projectId: string) => call<unknown>('planning_seen', { projectId }),
  planning_save_file: (projectId: string, bytes: number[], fileName: string) =>
    call<string | null>('planning_save_file', { projectId, bytes, fileName }),
};

export const PLANNING_STALE_MESSAGE = 'Le planning a changé entre-temps : rechargez-le avant de continuer.';
