// What deleting a project would erase.
import { call } from '../bridge';

export interface DeleteSummary {
  cahiers: number;
  cahiersClosed: number;
  sheets: number;
  documents: number;
  plans: number;
  sources: number;
}

export const project_delete_api = {
  project_delete_summary: (id: string) => call<DeleteSummary>('project_delete_summary', { id }),
};
