// The work areas of the workspace, identified by their French label.
import type { LibraryRights } from '../api/accounts';

export type Area =
  | 'O.S.T.R.E.L'
  | 'Tableau de bord'
  | 'Chantiers'
  | 'Entreprises'
  | 'Référentiels'
  | 'Catalogue NS1'
  | 'Glossaire'
  | 'Mémos'
  | 'Modes opératoires'
  | 'Outils'
  | 'Utilisateurs'
  | 'Historique'
  | 'Sauvegardes'
  | 'Aide'
  | 'Sécurité'
  | 'Paramètres'
  | 'Situations géographiques'
  | 'Cahiers VT'
  | 'Mon travail';

export const DEFAULT_AREA: Area = 'Tableau de bord';

export const SIDEBAR_GROUPS: { title: string; areas: Area[] }[] = [
  { title: 'ESPACE DE TRAVAIL', areas: ['Tableau de bord', 'Chantiers', 'Entreprises'] },
  {
    title: 'BIBLIOTHÈQUE',
    areas: ['Référentiels', 'Catalogue NS1', 'Glossaire', 'Mémos', 'Modes opératoires', 'Outils'],
  },
  { title: 'GESTION', areas: ['Utilisateurs', 'Historique', 'Sauvegardes', 'Aide', 'Sécurité', 'Paramètres'] },
];

export const QUICK_NAV_ORDER: Area[] = [
  'O.S.T.R.E.L',
  'Mémos',
  'Tableau de bord',
  'Chantiers',
  'Entreprises',
  'Outils',
  'Situations géographiques',
  'Cahiers VT',
  'Référentiels',
  'Catalogue NS1',
  'Glossaire',
  'Modes opératoires',
  'Historique',
  'Sauvegardes',
  'Utilisateurs',
  'Aide',
  'Sécurité',
  'Paramètres',
];

export const TERRAIN_AREAS: Area[] = ['Mon travail', 'Modes opératoires', 'Outils', 'Mémos', 'Paramètres'];

export const TERRAIN_BAR: { area: Area; short: string }[] = [
  { area: 'Mon travail', short: 'Mon travail' },
  { area: 'Modes opératoires', short: 'Mode OP' },
  { area: 'Outils', short: 'Outils' },
  { area: 'Mémos', short: 'Mémos' },
];

export function display_label(area: Area): string {
  return area === 'Cahiers VT' ? 'Cahiers VT / Contrôles' : area;
}

/** The right an area needs, when it needs one. */
export function right_allows(area: Area, rights: LibraryRights): boolean {
  switch (area) {
    case 'O.S.T.R.E.L':
      return rights.knowledge;
    case 'Référentiels':
      return rights.references;
    case 'Catalogue NS1':
      return rights.ns1;
    case 'Modes opératoires':
      return rights.procedures;
    default:
      return true;
  }
}

/** The role conditions of the area table. */
export function role_allows(area: Area, role: string | undefined, localMode: boolean): boolean {
  if (area === 'Entreprises') return role === 'admin';
  if (area === 'Utilisateurs' || area === 'Historique' || area === 'Sauvegardes') return localMode && role === 'admin';
  return true;
}

/** What the palette does not search, and where that is found instead among the areas the user may enter. */
export function business_search_hint(terrainLayout: boolean, may: (a: Area) => boolean): string {
  const where: [Area, string][] = terrainLayout
    ? [['Mon travail', 'vos fiches dans « Mon travail »']]
    : [
        ['Chantiers', 'un chantier ou une fiche dans « Chantiers »'],
        ['Référentiels', 'un document dans « Référentiels »'],
        ['O.S.T.R.E.L', 'une règle ou un sigle avec « O.S.T.R.E.L »'],
      ];
  const places = where.filter(([a]) => may(a)).map(([, text]) => text);
  if (!places.length) return 'Seules les pages sont proposées ici.';
  const list = places.length > 1 ? `${places.slice(0, -1).join(', ')} et ${places[places.length - 1]}` : places[0];
  return `Seules les pages sont proposées ici : cherchez ${list}.`;
}

/** Text folded for matching: lower case, accents kept ("reference" is not "Référentiels"). */
function fold(text: string): string {
  return text.normalize('NFC').toLocaleLowerCase('fr');
}

/**
 * The entries offered, in their fixed order ("Mon travail" is never one: the terrain bar leads there); in the
 * terrain layout only those it may stay on, since the others would be left again at once.
 */
export function quick_nav_areas(text: string, terrainLayout: boolean, may: (a: Area) => boolean): Area[] {
  const order = terrainLayout ? QUICK_NAV_ORDER.filter((a) => TERRAIN_AREAS.includes(a)) : QUICK_NAV_ORDER;
  const wanted = fold(text.trim());
  return order.filter((a) => may(a) && fold(display_label(a)).includes(wanted));
}
