// The shared company directory of a central profile (`cloud_*companies*`). Sessions and the password page
// are the central account's (`central.ts`).
import { call } from '../bridge';

export interface CompanyConflict {
  id: string;
  name: string;
  remoteName: string | null;
  remoteDeleted: boolean;
}

export const cloud_api = {
  cloud_sync_companies: () => call<unknown>('cloud_sync_companies'),
  cloud_company_conflicts: () => call<CompanyConflict[]>('cloud_company_conflicts'),
  cloud_company_resolve: (id: string, keep: 'server' | 'local') => call<unknown>('cloud_company_resolve', { id, keep }),
  cloud_recover_companies: () => call<number>('cloud_recover_companies'),
};
