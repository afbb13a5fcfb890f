// Anomaly sheets (FA) of a project, as the screens outside the register read them.
import { call } from '../bridge';
import type { AnomalySheet } from '../cahier_vt/model';

export interface FaListing {
  items: { id: string; revision: number; fa: AnomalySheet }[];
  canManage?: boolean;
}

export const fa_api = {
  fa_list: (projectId: string) => call<FaListing>('fa_list', { projectId }),
};
