// The panels of a project, and the folders of its page: the one place the project screen names them, as the
// frame's table names the area screens. A panel is its address in `nav/project_places.ts` and its row here (its
// screen, what shows while its chunk loads, its folder); a panel without a row is refused by the compiler.
import { lazy, type Component } from 'solid-js';
import { maintenance_api } from '../api/maintenance';
import type { Project } from '../api/projects';
import { folder_note } from '../maintenance/list_rules';
import { open_books, open_geo } from '../nav/frame_state';
import type { ProjectPanel } from '../nav/project_nav';
import { RecordsPanel } from './records';

const ProjectMapPage = lazy(() => import('../map/map_page'));
const MaintenancePanel = lazy(() => import('../maintenance/screen'));
const PlanningPanel = lazy(() => import('../planning/screen'));
const WorkSheetsPanel = lazy(() => import('../work_sheets/screen').then((m) => ({ default: m.WorkSheetsPanel })));
const FaPanel = lazy(() => import('../fa/screen'));
const CablePanel = lazy(() => import('../cables/screen'));
const SafetyPanel = lazy(() => import('../safety/screen'));
const BatteryPanel = lazy(() => import('../battery/screen'));
const ManagementPanel = lazy(() => import('../management/screen'));

/** What the project page hands every panel. */
export interface PanelProps {
  project: Project;
  /** The maintenance sheet open in its editor, and the panel telling which one it opens. */
  sheetId?: string;
  onSheet: (id: string | null) => void;
  /** The planning's day, and the panel telling which one it shows. */
  date?: string;
  onDate: (date: string | undefined) => void;
  /** The project's page, after the leave guard of an editor the panel shows. */
  onBack: () => void;
  /** Another panel of the project, after the same guard. */
  go: (panel: ProjectPanel) => void;
}

export interface PanelRow {
  Screen: Component<PanelProps>;
  /** While the panel's chunk loads; a panel of the page's own chunk has none. */
  loading?: string;
  /** Its folder on the project's page; the map has none (it opens from its own card). */
  folder?: string;
  /** What the folder holds, read when the page opens. */
  note?: (projectId: string) => Promise<string>;
}

/** A folder of the project's page that opens another area on the project. */
export interface AreaFolder {
  folder: string;
  open: (projectId: string) => void;
}

type Panel = Exclude<ProjectPanel, 'info'>;

/** Every panel, and the folders that open another area, in the order of the project page's folders. */
export const PROJECT_FOLDERS: { [K in Panel | 'cahiers' | 'plans']: K extends Panel ? PanelRow : AreaFolder } = {
  planning: {
    folder: 'Planning',
    loading: 'Chargement du planning…',
    Screen: (p) => <PlanningPanel project={p.project} date={p.date} onDate={p.onDate} onBack={p.onBack} />,
  },
  fa: { folder: 'Fiches d’anomalie', loading: 'Chargement des fiches d’anomalie…', Screen: FaPanel },
  cables: { folder: 'Fiches câbles', loading: 'Chargement des fiches câbles…', Screen: CablePanel },
  cahiers: { folder: 'Cahiers VT / Contrôles', open: (projectId) => void open_books(projectId) },
  maintenance: {
    folder: 'Fiches de maintenance',
    loading: 'Chargement des fiches de maintenance…',
    note: async (projectId) => {
      const l = await maintenance_api.maintenance_list(projectId);
      return folder_note(l.items, l.unreadable.length);
    },
    Screen: (p) => <MaintenancePanel project={p.project} sheetId={p.sheetId} onSheet={p.onSheet} onBack={p.onBack} />,
  },
  plans: { folder: 'Plans', open: (projectId) => void open_geo(projectId) },
  management: {
    folder: 'Management',
    loading: 'Chargement du dossier Management…',
    Screen: (p) => <ManagementPanel project={p.project} onBack={p.onBack} onPlanning={() => p.go('planning')} />,
  },
  donnees: { folder: 'Données d’entrée', Screen: RecordsPanel },
  securite: { folder: 'Sécurité', loading: 'Chargement des documents de sécurité…', Screen: SafetyPanel },
  batteries: { folder: 'Décharges batteries', loading: 'Chargement des décharges batteries…', Screen: BatteryPanel },
  travaux: { folder: 'Fiches de travaux', loading: 'Chargement des fiches de travaux…', Screen: WorkSheetsPanel },
  carte: {
    loading: 'Chargement de la carte…',
    Screen: (p) => <ProjectMapPage project={{ id: p.project.id, name: p.project.name, status: p.project.status }} onBack={p.onBack} />,
  },
};

/** The row of a panel. */
export function panel_row(panel: Panel): PanelRow {
  return PROJECT_FOLDERS[panel];
}

/** A folder of the project's page: a panel's, or one that opens another area. */
export interface PageFolder {
  label: string;
  panel?: ProjectPanel;
  open?: (projectId: string) => void;
  note?: (projectId: string) => Promise<string>;
}

/** The folders of the project's page, in the table's order. */
export const PAGE_FOLDERS: PageFolder[] = Object.entries(PROJECT_FOLDERS).flatMap(([key, row]: [string, PanelRow | AreaFolder]): PageFolder[] => {
  if ('open' in row) return [{ label: row.folder, open: row.open }];
  return row.folder ? [{ label: row.folder, panel: key as Panel, note: row.note }] : [];
});
