// The icon of each work area.
import type { Component } from 'solid-js';
import {
  BookA, BookCheck, BookMarked, Briefcase, Building2, ClipboardList, DatabaseBackup, HardHat, History,
  LayoutDashboard, LifeBuoy, ListTree, MapPinned, Settings, ShieldCheck, Sparkles, StickyNote, Users, Wrench,
} from '../ui/icons';
import type { Area } from '../nav/areas';

export const AREA_ICONS: Record<Area, Component<{ size?: number; 'aria-hidden'?: boolean | 'true' }>> = {
  'O.S.T.R.E.L': Sparkles,
  'Tableau de bord': LayoutDashboard,
  Chantiers: HardHat,
  Entreprises: Building2,
  'Référentiels': BookMarked,
  'Catalogue NS1': ListTree,
  Glossaire: BookA,
  'Mémos': StickyNote,
  'Modes opératoires': ClipboardList,
  Outils: Wrench,
  Utilisateurs: Users,
  Historique: History,
  Sauvegardes: DatabaseBackup,
  Aide: LifeBuoy,
  'Sécurité': ShieldCheck,
  'Paramètres': Settings,
  'Situations géographiques': MapPinned,
  'Cahiers VT': BookCheck,
  'Mon travail': Briefcase,
};
