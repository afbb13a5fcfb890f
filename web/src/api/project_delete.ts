// What deleting a project would erase, and the deletion itself.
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
  /** `confirmation` is the project number as the user typed it. */
  delete_project: (id: string, revision: number, confirmation: string) =>
    call<unknown>('delete_project', { id, revision, confirmation }),
};
