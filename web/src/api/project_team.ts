// The project's team on the central platform (`project_team*`).
import { call } from '../bridge';

export type TeamRole = 'admin' | 'responsable' | 'agent';
export const TEAM_ROLE_LABELS: Record<TeamRole, string> = {
  admin: 'Administrateur',
  responsable: 'Responsable VT',
  agent: 'Agent VT',
};

export interface TeamMember {
  id: string;
  name: string;
  role?: TeamRole;
  state?: string;
  photo?: string | null;
}

export type RequestStatus = 'pending' | 'approved' | 'rejected' | 'cancelled';
export const REQUEST_STATUS_LABELS: Record<RequestStatus, string> = {
  pending: 'En attente de l’administrateur',
  approved: 'Validée',
  rejected: 'Refusée',
  cancelled: 'Annulée',
};

export interface TeamRequest {
  id: string;
  name: string;
  email?: string | null;
  accountId?: string | null;
  status: RequestStatus;
  [key: string]: unknown;
}

export interface Team {
  role?: TeamRole | null;
  offline?: boolean;
  pendingSync?: boolean;
  members?: TeamMember[];
  requests?: TeamRequest[];
}

export interface Candidate {
  id: string;
  name: string;
  pending: boolean;
}

export interface TeamProposal {
  accountId: string | null;
  email: string | null;
  displayName: string | null;
  note: string | null;
}

export const team_api = {
  project_team: (projectId: string) => call<Team>('project_team', { projectId }),
  project_team_candidates: (projectId: string, query: string) =>
    call<{ items?: Candidate[] }>('project_team_candidates', { projectId, query }),
  project_team_request: (projectId: string, p: TeamProposal) => call<unknown>('project_team_request', { projectId, ...p }),
  project_team_cancel: (projectId: string, id: string) => call<unknown>('project_team_cancel', { projectId, id }),
};

/** The members still in the team: removed ones and nameless entries are left out. */
export function active_members(team: { members?: TeamMember[] }): TeamMember[] {
  return (team.members ?? []).filter((m) => m.state !== 'removed' && !!m.id && !!m.name);
}

/** The first letters of the first two words, upper case; "?" when empty. */
export function initials_of(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  const out = words.slice(0, 2).map((w) => [...w][0]?.toUpperCase() ?? '').join('');
  return out || '?';
}
