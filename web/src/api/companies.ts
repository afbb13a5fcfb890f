// Companies and their logos. One method per command of the core.
import { call } from '../bridge';

export interface Company {
  id: string;
  revision: number;
  name: string;
  logoHash: string | null;
  createdBy: string | null;
  deletedAt: string | null;
  projectCount?: number;
}

export const companies_api = {
  list_companies: () => call<Company[]>('list_companies'),
  save_company: (id: string | null, revision: number | null, name: string, logoHash: string | null) =>
    call<Company>('save_company', { id, revision, name, logoHash }),
  delete_company: (id: string, revision: number) => call<unknown>('delete_company', { id, revision }),
  import_company_logo: (path: string) => call<string>('import_company_logo', { path }),
  /** The logo picture as a data URL. */
  company_logo: (hash: string) => call<string>('company_logo', { hash }),
};
