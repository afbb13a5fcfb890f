// Project documents (the quality dossier), as the screens outside the document screens read them.
import { call } from '../bridge';

export interface DocumentVersion {
  id: string;
  name: string;
  extract?: Record<string, unknown> | null;
}

export interface ProjectDocument {
  section: string;
  title?: string;
  person?: { name?: string; accountId?: string | null } | null;
  group?: string | null;
  archived?: boolean;
  versions: DocumentVersion[];
}

export interface ManagementListing {
  items: { id: string; revision: number; document: ProjectDocument }[];
  canManage?: boolean;
}

export const management_api = {
  management_list: (projectId: string) => call<ManagementListing>('management_list', { projectId }),
};
