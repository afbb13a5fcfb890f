// The project's team on the central platform.
import { call } from '../bridge';

export interface TeamMember {
  id: string;
  name: string;
  state?: string;
}

export const team_api = {
  project_team: (projectId: string) => call<{ members?: TeamMember[] }>('project_team', { projectId }),
};

/** The members still in the team: removed ones and nameless entries are left out. */
export function active_members(team: { members?: TeamMember[] }): TeamMember[] {
  return (team.members ?? []).filter((m) => m.state !== 'removed' && !!m.id && !!m.name);
}
