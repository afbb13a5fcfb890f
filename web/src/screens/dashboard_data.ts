// What the dashboard reads of each open project, beside its counters: the listings that say how many
// maintenance sheets it holds and how many anomaly sheets wait to be sent. Loaded in parallel; a failed
// load is kept with its failure, so that its counter is not 0 and the day is not told quiet.
import { fa_counts } from '../fa/counts';
import { missions_api, type MissionListing } from '../api/missions';
import { maintenance_api } from '../api/maintenance';
import { planning_api, type PlanningItem } from '../api/planning';
import { projects_api, type Project, type ProjectRecord } from '../api/projects';
import { message_of } from '../bridge';
import { parse_coordinates } from '../map/geo';
import { now_minutes } from '../planning/dates';
import { today_count, upcoming } from '../planning/rules';

/** What a project's day could not read: the listing, and the failure's words. */
export interface DayFailure {
  project: Project;
  what: string;
  message: string;
}

/** A count or list is null when its listing could not be read: it is unknown, not empty. */
export interface ProjectDay {
  projectId: string;
  /** Maintenance sheets of the project (the "Fiches de maintenance" listing). */
  maintenance: number | null;
  /** Anomaly sheets still to send ("À envoyer"). */
  faToSend: number | null;
  /** Anomaly sheets open: to send, sent, or acknowledged by the MOE. */
  faOpen: number | null;
  /** Anomaly sheets whose record does not read (of any status: the two counts above are floors then). */
  faUnreadable: number;
  /** The user's own events covering today. */
  eventsToday: number | null;
  /** The coming events of the project, each with its place. */
  upcoming: Upcoming[] | null;
  /** Missions waiting for this user: handed in to the manager, entrusted to the agent. */
  missions: number | null;
  failures: DayFailure[];
}

export interface Upcoming {
  project: Project;
  item: PlanningItem;
  place: string;
  position: { lat: number; lng: number } | null;
}

/** The event's place: its location, else its poste's name and commune, else its base's name; and a position. */
export function place_of(item: PlanningItem, records: ProjectRecord[]): { place: string; position: { lat: number; lng: number } | null } {
  const e = item.event;
  const poste = records.find((r) => r.id === e.posteId);
  const base = records.find((r) => r.id === (e.baseId ?? poste?.parentId));
  const place = e.location || [poste?.fields.name, poste?.fields.commune].filter(Boolean).join(', ') || base?.fields.name || '';
  const at = parse_coordinates(poste?.fields.position) ?? parse_coordinates(base?.fields.position);
  return { place, position: at };
}

/** The missions that wait for the user: transmitted ones for a manager to review, entrusted ones for their agent. */
export function missions_to_handle(l: MissionListing | null): number {
  if (!l) return 0;
  return l.missions.filter((m) => {
    if (m.mission.state === 'annulee' || m.active === false) return false;
    if (l.manager && m.mission.state === 'transmise') return true;
    return m.mission.assignee === l.me && m.mission.state === 'attribuee';
  }).length;
}

export async function load_project_day(p: Project): Promise<ProjectDay> {
  const failures: DayFailure[] = [];
  // A listing that fails answers null and leaves its failure.
  const read = <T,>(what: string, reading: Promise<T>): Promise<T | null> =>
    reading.catch((failure) => {
      failures.push({ project: p, what, message: message_of(failure) });
      return null;
    });
  const [maintenance, fa, planning, records, missions] = await Promise.all([
    // A sheet that does not read is a sheet of the project all the same.
    read('Fiches de maintenance', maintenance_api.maintenance_list(p.id).then((l) => l.items.length + (l.unreadable?.length ?? 0))),
    // The sheets themselves, not the project's counter, which would leave out a sheet that cannot be read.
    read('Fiches d’anomalie', fa_counts(p.id)),
    read('Planning', planning_api.planning_list(p.id)),
    read('Postes et bases', projects_api.list_project_records(p.id)),
    // Missions are read only for a project that has books.
    p.cahierCount > 0 ? read('Missions', missions_api.mission_list(p.id)) : Promise.resolve(null),
  ]);
  const now = now_minutes();
  const me = planning?.me ?? '';
  return {
    projectId: p.id,
    maintenance,
    faToSend: fa && fa.toSend,
    faOpen: fa && fa.open,
    faUnreadable: fa?.unreadable ?? 0,
    eventsToday: planning && today_count(planning.items, me, now),
    upcoming:
      planning &&
      upcoming(planning.items, me, !!planning.canManage, now).map((item) => ({ project: p, item, ...place_of(item, records ?? ([] as ProjectRecord[])) })),
    missions: p.cahierCount > 0 && !missions ? null : missions_to_handle(missions),
    failures,
  };
}

export async function load_days(projects: Project[]): Promise<Map<string, ProjectDay>> {
  const days = await Promise.all(projects.map(load_project_day));
  return new Map(days.map((d) => [d.projectId, d]));
}
