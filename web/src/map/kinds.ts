// One table drives the kind filter, the add buttons, the markers, the point layer and the tooltips.
import type { FeatureKind } from '../api/maps';

export const KINDS: { kind: FeatureKind; label: string; colour: string }[] = [
  { kind: 'repere', label: 'Repère', colour: '#087f86' },
  { kind: 'poste', label: 'Poste', colour: '#3366ad' },
  { kind: 'signal', label: 'Signal', colour: '#b72c45' },
  { kind: 'acces', label: 'Accès', colour: '#247a42' },
  { kind: 'zone', label: 'Zone de travaux', colour: '#b46b13' },
];

// The counts of an import, in French: "signaux", "zones de travaux", "accès" unchanged.
const COUNTED: Record<FeatureKind, [string, string]> = {
  repere: ['repère', 'repères'],
  poste: ['poste', 'postes'],
  signal: ['signal', 'signaux'],
  acces: ['accès', 'accès'],
  zone: ['zone de travaux', 'zones de travaux'],
};

/** "N <kind>", the kind in lower case, in the plural above 1. */
export function kind_count(kind: FeatureKind, n: number): string {
  const [one, many] = COUNTED[kind];
  return `${n} ${n > 1 ? many : one}`;
}

export const SYNC_LABELS: Record<string, string> = {
  pending: 'À synchroniser',
  blocked: 'En attente',
  conflict: 'Conflit à résoudre',
  quarantined: 'Droits retirés · copie conservée',
  rejected: 'Synchronisation refusée',
};

export function kind_label(kind: string): string {
  return KINDS.find((k) => k.kind === kind)?.label ?? kind;
}

export function kind_colour(kind: string): string {
  return KINDS.find((k) => k.kind === kind)?.colour ?? '#087f86';
}

export const GEODATA_ORIGIN = 'https://data.geopf.fr';
export const IGN_TILES =
  `${GEODATA_ORIGIN}/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2` +
  '&STYLE=normal&TILEMATRIXSET=PM_0_19&FORMAT=image/png&TILEMATRIX={z}&TILECOL={x}&TILEROW={y}';
export const BASE_MAP_NOTICE = 'Fond IGN inaccessible. Les éléments enregistrés restent disponibles dans la liste.';
export const MAPS_HOST = 'https://www.google.com';

export function directions_url(lat: number, lng: number): string {
  return `${MAPS_HOST}/maps/dir/?api=1&destination=${encodeURIComponent(`${lat},${lng}`)}`;
}
