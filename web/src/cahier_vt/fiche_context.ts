// What a fiche's view needs of the open book: the working copy, the user's stamp and rights, and the
// dialogs the editor owns (reserves, locked cells).
import type { CahierVt, Fiche, Stamp } from './model';
import type { MissionItem } from '../api/missions';

export interface ReserveTarget {
  fiche: string;
  op: string;
  /** The installation of a group fiche. */
  row?: string;
  context: string;
}

export interface FicheContext {
  /** The working copy: every change is made on it. */
  book: () => CahierVt;
  /** A fiche as it is shown (a shared book shows what its acts give it). */
  shown: (f: Fiche) => Fiche;
  me: string;
  stamp: () => Stamp;
  /** Entering results: a writable book in preparation or execution, not shared. */
  canPoint: () => boolean;
  /** Configuring the book: the manager on a book he may point. */
  configure: () => boolean;
  /** Adding fiches: a writable book in preparation or execution, shared or not (its structure is prepared here). */
  canAdd: () => boolean;
  change: (b: CahierVt | null) => void;
  select: (ficheId: string) => void;
  askReserve: (t: ReserveTarget) => void;
  /** A click on a cell that follows its reserve: the dialog that explains how it changes. */
  showLock: (reserveNumber: number) => void;
  missions: () => MissionItem[];
}

/** Who a fiche is confided to: the whole fiche, or some of its installations (row id → agent). */
export interface Agent {
  id: string;
  name: string;
}

export function confided(missions: MissionItem[], bookId: string, f: Fiche): { whole: Agent | null; rows: Map<string, Agent> } {
  const rows = new Map<string, Agent>();
  let whole: Agent | null = null;
  for (const m of missions) {
    if (m.mission.state === 'annulee' || m.syncError) continue;
    for (const t of m.mission.targets) {
      if (t.cahierId !== bookId || t.fiche !== f.id || t.withdrawn || t.review?.decision === 'validee') continue;
      const agent = { id: m.mission.assignee, name: m.mission.assigneeName };
      if (t.installation) rows.set(t.installation, agent);
      else whole = agent;
    }
  }
  return { whole, rows };
}
