// Maintenance sheets: the stored record, the catalogue of sheet types that drives the form, and the
// starting values of a new sheet or relevé.
import { BSP } from './types/bsp';
import { DCV } from './types/dcv';
import { CDV_ITE } from './types/ite';
import { BATTERIE_24V, BATTERIE_IN0476, BATTERIE_SCP, BATTERIE_SCPEG, DECHARGES } from './types/battery';
import { CDV_UM71, CDV_UM71_CB } from './types/cdv';
import { ALIMENTATIONS, ALIZET_MCA, ANNONCE, CMPT, DBC, DVL_PM, LAMPES, VCM } from './types/equipment';
import { rules_of } from './type_rules';

export type { TextMap, Item, Releve, Sheet, FieldKind, Field, SheetType, Installation } from './model';
import type { Sheet, SheetType, Installation, Releve } from './model';

const OUI_NON = ['Oui', 'Non'];

const ISOLEMENT: SheetType = {
  id: 'isolement',
  famille: 'poste',
  label: 'Isolement du poste',
  titre: 'Fiche de maintenance de l’isolement',
  referentiel: 'MT00494',
  identification: [{ key: 'lieu', label: 'Lieu', placeholder: 'SEI 13' }],
  items: {
    label: 'Circuit',
    plural: 'Circuits mesurés',
    placeholder: '24 V poste',
    fields: [
      { key: 'bornes', label: 'Bornes', placeholder: 'Barres 24P Alizet' },
      { key: 'periodicite', label: 'Périodicité de mesure' },
      { key: 'minimum', label: 'Valeur minimale admissible', unit: 'MΩ', kind: 'select', options: ['0,05', '0,1', '0,5'] },
    ],
    defaults: ['24 V poste', '24 V ligne', 'BAF 1', 'BAF 2', 'BAF 3'],
  },
  releve: {
    general: [
      { key: 'heure', label: 'Heure' },
      { key: 'meteo', label: 'Conditions météo', kind: 'select', options: ['S – Sec', 'P – Pluie', 'C – Chaud', 'T – Tempéré', 'F – Froid'] },
      { key: 'appareil', label: 'Appareil de mesure' },
      { key: 'protections', label: 'Protections MT08045', kind: 'select', options: OUI_NON },
      { key: 'raticide', label: 'Traitement raticide', kind: 'select', options: OUI_NON },
      { key: 'rongeurs', label: 'Présence de rongeurs', kind: 'select', options: OUI_NON },
    ],
    item: [{ key: 'isolement', label: 'Isolement / terre', unit: 'MΩ', kind: 'number', minFromItem: 'minimum' }],
    natures: ['M – Maintenance', 'KLE – Contrôle DPX', 'VS – Visite de sécurité', 'MES – Mise en service'],
  },
  ready: true,
};

const TERRE: SheetType = {
  id: 'terre',
  famille: 'poste',
  label: 'Prise de terre',
  titre: 'Réseau ou prise de terre – fiche d’identification, de vérification et de maintenance',
  symbole: '0.018.6431',
  referentiel: 'MT00415 · IN00415',
  identification: [
    { key: 'reperage', label: 'Repérage', placeholder: 'POSTE SEI 13' },
    { key: 'designation', label: 'Désignation de l’installation', kind: 'select', options: ['S', 'T', 'EE', 'C', 'S + T'] },
    { key: 'maxi', label: 'Valeur maximale admise de la résistance (Ω)' },
    { key: 'periodicite', label: 'Périodicité des vérifications', placeholder: '12 mois' },
    { key: 'dateMes', label: 'Date de mise en service', kind: 'date' },
    { key: 'constitution', label: 'Constitution', placeholder: 'Boucle à fond de fouille + CdTE' },
    { key: 'rEtablie', label: 'Résistance initiale de la prise établie (Ω)' },
    { key: 'rGlobale', label: 'Résistance initiale de la prise globale (Ω)' },
    { key: 'modifications', label: 'Modifications apportées' },
    { key: 'rApresModif', label: 'Résistance globale après modification (Ω)' },
    { key: 'particularites', label: 'Particularités de l’installation' },
    { key: 'croquis', label: 'Croquis d’implantation (référence du plan)', placeholder: 'V23.33.226.017 / E402 FOLIO 1' },
  ],
  releve: {
    general: [
      { key: 'cdte', label: 'Continuité CdTE', kind: 'check' },
      { key: 'ceinturage', label: 'Ceinturage d’équipotentialité', kind: 'check' },
      { key: 'liaisons', label: 'Liaisons équipotentielles', kind: 'check' },
      { key: 'rEtablie', label: 'Prise établie', unit: 'Ω', kind: 'number' },
      { key: 'rGlobale', label: 'Terre globale', unit: 'Ω', kind: 'number' },
      { key: 'tendance', label: 'Tendance climatique (sol)', kind: 'select', options: ['S – Sécheresse', 'H – Humidité', 'G – Gel', 'T – Tempéré'] },
      { key: 'methode', label: 'Appareil et méthode' },
    ],
    natures: ['M – Maintenance', 'CT – Contrôle technique', 'VS – Visite de sécurité', 'MES – Mise en service'],
  },
  ready: true,
};

// The types whose forms are not built yet keep their place and label in the catalogue.
function pending(id: string, famille: 'campagne' | 'poste', label: string, legacy = false): SheetType {
  return { id, famille, label, titre: label, identification: [], releve: { general: [], natures: [] }, legacy, ready: false };
}

export const CATALOGUE: SheetType[] = [
  BSP,
  CDV_UM71,
  CDV_UM71_CB,
  CDV_ITE,
  LAMPES,
  ANNONCE,
  DBC,
  DCV,
  CMPT,
  VCM,
  DVL_PM,
  ALIMENTATIONS,
  ALIZET_MCA,
  BATTERIE_SCP,
  BATTERIE_SCPEG,
  BATTERIE_24V,
  DECHARGES,
  BATTERIE_IN0476,
  ISOLEMENT,
  TERRE,
];

export const FAMILIES: { id: 'campagne' | 'poste'; label: string }[] = [
  { id: 'campagne', label: 'Campagne' },
  { id: 'poste', label: 'Poste' },
];

export function sheet_type(id: string): SheetType | undefined {
  return CATALOGUE.find((t) => t.id === id);
}

export function uuid(): string {
  return crypto.randomUUID();
}

export function today(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}


// The sheet's line is printed "Ligne de <from> à <to>": a line's number alone ("272000") names no place to print
// there, so it gives way to the project's line.
export const line_of = (poste: Installation, projectLine: string) =>
  poste.lineName || (/^[\d\s.]*$/.test(poste.line ?? '') ? '' : poste.line) || projectLine || '';

export function new_sheet(type: SheetType, poste: Installation, projectLine: string): Sheet {
  const sheet: Sheet = {
    typeId: type.id,
    posteId: poste.id,
    poste: poste.name,
    repere: '',
    ligne: line_of(poste, projectLine),
    voie: '',
    pk: type.famille === 'poste' ? poste.pk : '',
    logoHash: null,
    identification: {},
    items: (type.items?.defaults ?? []).map((label) => ({ id: uuid(), label, fields: {} })),
    releves: [],
    observations: '',
  };
  return rules_of(type.id).normalise?.(sheet) ?? sheet;
}

/**
 * A new sheet of a poste as the screens start it: the centre it is made for, and the PKs its type takes from the
 * poste (a BSP's PRCI) or the centre (a DCV's poste or centre, with the centre's name).
 */
export function new_sheet_for(type: SheetType, poste: Installation, projectLine: string, centre: Installation['centres'][number] | null): Sheet {
  const fresh = new_sheet(type, poste, projectLine);
  if (centre) fresh.identification.centreId = centre.id;
  if (type.id === 'bsp') fresh.identification.pkPrci = poste.pk.replace(/[^0-9+,.]/g, '');
  if (type.id === 'dcv') {
    fresh.identification.pkPoste = centre?.pk || poste.pk;
    if (centre) fresh.identification.centre = centre.n;
  }
  return fresh;
}

export const AGENT_KEY = 'quentrovia.maintenance.agent';
export const PREVIEW_KEY = 'quentrovia.maintenance.preview';

export function new_releve(type: SheetType): Releve {
  return {
    id: uuid(),
    date: today(),
    nature: type.releve.natures[0] ?? '',
    agent: localStorage.getItem(AGENT_KEY) ?? '',
    observations: '',
    values: {},
    items: {},
  };
}

/** The sheet name used in titles and file names: the repère with its label, else the type label. */
export function sheet_name(sheet: Sheet): string {
  const type = sheet_type(sheet.typeId);
  if (!type) return sheet.repere || 'Fiche';
  // A new sheet whose repère is not typed yet is named by its type ("Zone" alone says nothing); a repère typed with
  // its word already ("DBC Lens Nord", "DCV16,8") is not given it twice.
  const repere = sheet.repere.trim();
  if (!type.repere || !repere) return type.label;
  const word = type.repere.label;
  return repere.toLocaleLowerCase('fr').startsWith(word.toLocaleLowerCase('fr')) && !/\p{L}/u.test(repere.charAt(word.length)) ? repere : `${word} ${repere}`;
}
