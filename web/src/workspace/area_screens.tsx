// The screen of each work area: the one place the frame names the screens, as the core's command table names
// the command families. A screen reaches another area through nav/ (go, the targets), never through the frame,
// and what one screen shows of another feature is handed to it here.
import { Suspense, lazy, type Component } from 'solid-js';
import type { Area } from '../nav/areas';
import { assistantOpened, ns1Opened } from '../nav/frame_state';
import { Settings as SettingsPage } from '../screens/settings';
import { Dashboard } from '../screens/dashboard';
import { ProjectsScreen } from '../screens/projects';
import { Companies, Journal, Security, Users } from '../screens/admin';
import { Tools } from '../screens/tools';
import { MemosScreen } from '../memos/screen';
import { HelpScreen } from '../help/screen';
import { MonTravail } from '../terrain/screen';
import { CahiersScreen } from '../cahier_vt/books';
import { ReserveSheet } from '../fa/from_reserve';
import { MissionsTab, missions_available } from '../missions/tab';
import type { BookSlots } from '../cahier_vt/slots';
// The library screens load with their own chunk (PDF reading, barcode reader) on first opening.
const Ns1Screen = lazy(() => import('../ns1/screen').then((m) => ({ default: m.Ns1Screen })));
const AssistantScreen = lazy(() => import('../ostrel/screen').then((m) => ({ default: m.AssistantScreen })));
const GlossaryScreen = lazy(() => import('../glossary/screen').then((m) => ({ default: m.GlossaryScreen })));
const ProceduresScreen = lazy(() => import('../procedures/screen').then((m) => ({ default: m.ProceduresScreen })));
const ReferencesScreen = lazy(() => import('../references/screen').then((m) => ({ default: m.ReferencesScreen })));
const GeoScreen = lazy(() => import('../geo/screen'));
// The sheet types come with the maintenance chunk: a fiche's link waits for it without holding the book back.
const VtLink = lazy(() => import('../maintenance/vt_link').then((m) => ({ default: m.MaintenanceLink })));
const MaintenanceLink: BookSlots['MaintenanceLink'] = (props) => (
  <Suspense fallback={null}>
    <VtLink {...props} />
  </Suspense>
);

const BOOK_SLOTS = { ReserveSheet, MissionsTab, missionsAvailable: missions_available, MaintenanceLink };

/** The areas whose screen is mounted at each opening; an area without one shows "coming soon". */
export const AREA_SCREENS: Partial<Record<Area, Component>> = {
  'Paramètres': SettingsPage,
  'Tableau de bord': Dashboard,
  'Chantiers': ProjectsScreen,
  'Entreprises': Companies,
  'Utilisateurs': Users,
  'Historique': Journal,
  'Sécurité': Security,
  'Situations géographiques': () => (
    <Suspense fallback={<p class="card-text" role="status">Chargement des situations géographiques…</p>}>
      <GeoScreen />
    </Suspense>
  ),
  'Outils': Tools,
  'Cahiers VT': () => <CahiersScreen slots={BOOK_SLOTS} />,
  'Glossaire': GlossaryScreen,
  'Modes opératoires': ProceduresScreen,
  'Référentiels': ReferencesScreen,
  'Mémos': MemosScreen,
  'Aide': HelpScreen,
  'Mon travail': MonTravail,
};

/** The areas whose screen stays mounted (hidden) once opened, so that a conversation or a search survives. */
export const KEPT_SCREENS: { area: Area; opened: () => boolean; Screen: Component<{ active: boolean }> }[] = [
  { area: 'O.S.T.R.E.L', opened: assistantOpened, Screen: (props) => <AssistantScreen active={props.active} /> },
  { area: 'Catalogue NS1', opened: ns1Opened, Screen: () => <Ns1Screen /> },
];
