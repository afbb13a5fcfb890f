// Missions of a project: the manager entrusts fiches of a VT book to an agent, the agent fills and
// transmits them. One method per command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';
import type { Fiche, Reserve } from './types/cahier_vt';

/** A target's review by the manager. */
export type ReviewDecision = 'validee' | 'a_reprendre';

export interface Review {
  by: string;
  byName: string;
  at: string;
  decision: ReviewDecision;
  reason?: string;
}

export interface Withdrawal {
  by: string;
  byName: string;
  at: string;
  reason?: string;
  kept: boolean;
}

export interface Target {
  cahierId: string;
  fiche: string;
  installation?: string;
  withdrawn?: Withdrawal;
  review?: Review;
}

/** The state a mission keeps; what is shown is computed from it (`display_state`). */
export type MissionState = 'attribuee' | 'transmise' | 'annulee';

export interface Mission {
  number: number;
  assignee: string;
  assigneeName: string;
  instructions?: string;
  targets: Target[];
  state: MissionState;
  transmission?: { at: string; saisies: { entityId: string; digest: string }[]; motif?: string };
  createdBy: string;
  createdByName: string;
  createdAt: string;
  updatedAt: string;
}

export interface MissionItem {
  id: string;
  mission: Mission;
  active?: boolean;
  unsent?: boolean;
  syncError?: string | null;
  heldElsewhere?: boolean;
}

export interface Saisie {
  missionId: string;
  cahierId: string;
  installation?: string;
  author: string;
  authorName: string;
  fiche: Fiche;
  reserves?: Reserve[];
  updatedAt: string;
  device?: string;
  claim?: number;
}

export interface SaisieItem {
  id: string;
  saisie: Saisie;
  late?: boolean;
  digest?: string;
  unsent?: boolean;
  syncError?: string | null;
}

export interface MissionListing {
  missions: MissionItem[];
  saisies?: SaisieItem[];
  /** The missions, and the entries of the missions listed, whose stored payload does not read. */
  unreadable?: UnreadableRow[];
  bound?: boolean;
  manager?: boolean;
  me?: string;
}

export const missions_api = {
  mission_list: (projectId: string) => call<MissionListing>('mission_list', { projectId }),
  mission_save: (projectId: string, id: string | null, mission: Mission) =>
    call<unknown>('mission_save', { projectId, id, mission }),
  mission_transmit: (projectId: string, id: string, motif: string) => call<unknown>('mission_transmit', { projectId, id, motif }),
  mission_saisie_save: (
    projectId: string, missionId: string, cahierId: string, installation: string | null, fiche: Fiche, reserves: Reserve[],
    takeover = false,
  ) => call<unknown>('mission_saisie_save', { projectId, missionId, cahierId, installation, fiche, reserves, takeover }),
  mission_acknowledge: (projectId: string, id: string) => call<unknown>('mission_acknowledge', { projectId, id }),
  mission_discard: (projectId: string, id: string) => call<unknown>('mission_discard', { projectId, id }),
  mission_purge: (id: string) => call<unknown>('mission_purge', { id }),
};
