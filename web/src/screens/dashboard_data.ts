// What the dashboard reads of each open project, beside its counters: the listings that say how many
// maintenance sheets it holds and how many anomaly sheets wait to be sent. Loaded in parallel; a failed
// load counts as empty.
import { fa_api } from '../api/fiches_anomalie';
import { maintenance_api } from '../api/maintenance';
import type { Project } from '../api/projects';

export interface ProjectDay {
  projectId: string;
  /** Maintenance sheets of the project (the "Fiches de maintenance" listing). */
  maintenance: number;
  /** Anomaly sheets still to send ("À envoyer"). */
  faToSend: number;
  /** Anomaly sheets open: to send, sent, or acknowledged by the MOE. */
  faOpen: number;
}

const OPEN_FA = new Set(['a_envoyer', 'envoyee', 'ar_moe']);

export async function load_project_day(p: Project): Promise<ProjectDay> {
  const [maintenance, fa] = await Promise.all([
    maintenance_api.maintenance_list(p.id).then((l) => l.items.length).catch(() => 0),
    p.faOpen > 0 ? fa_api.fa_list(p.id).then((l) => l.items.map((i) => i.fa)).catch(() => []) : Promise.resolve([]),
  ]);
  return {
    projectId: p.id,
    maintenance,
    faToSend: fa.filter((s) => s.status === 'a_envoyer').length,
    faOpen: fa.filter((s) => OPEN_FA.has(s.status)).length,
  };
}

export async function load_days(projects: Project[]): Promise<Map<string, ProjectDay>> {
  const days = await Promise.all(projects.map(load_project_day));
  return new Map(days.map((d) => [d.projectId, d]));
}
