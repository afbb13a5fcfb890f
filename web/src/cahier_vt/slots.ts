// What an open book shows of other features: the anomaly sheet raised from a reserve, the missions tab (and whether
// missions are available) and the maintenance sheet of a fiche's installation.
// The frame hands them in (its table of areas), so that the book editor imports neither feature.
import type { Component } from 'solid-js';
import type { Project } from '../api/projects';
import type { CahierVt, Fiche, Reserve } from './model';

export interface ReserveSheetRequest {
  reserve: Reserve;
}

export interface BookSlots {
  /** The anomaly sheet of a reserve: its existing sheet, or a draft raised from it. */
  ReserveSheet: Component<{ project: Project; bookId: string; book: CahierVt; request: ReserveSheetRequest; onClose: () => void }>;
  /** The missions entrusted from the book. */
  MissionsTab: Component<{
    project: Project;
    bookId: string;
    book: CahierVt;
    people: { id: string; name: string }[];
    saveFirst: () => Promise<boolean>;
    onMerged: (book: CahierVt) => void;
  }>;
  /** Whether missions can be entrusted from this project's books (the tab shows only then). */
  missionsAvailable: (projectId: string) => Promise<boolean>;
  /** The way from a fiche to the maintenance sheet of its installation (nothing for a form without one). */
  MaintenanceLink: Component<{ project: Project; book: CahierVt; fiche: Fiche }>;
}
