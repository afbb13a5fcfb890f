// Missions of a project, as the dashboard reads them.
import { call } from '../bridge';

export interface MissionListing {
  missions: { id: string; mission: { number?: number; assignee?: string; state?: string }; active?: boolean }[];
  manager?: boolean;
  me?: string;
}

export const missions_api = {
  mission_list: (projectId: string) => call<MissionListing>('mission_list', { projectId }),
};
