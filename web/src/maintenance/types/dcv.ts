// Vehicle-fall detectors (MT07999 annex 4): the catalogue entry and the emitter bridges computed from the
// transmission length.
import type { Field, Sheet, SheetType } from '../model';

function dcv_identification(): Field[] {
  const g = 'Ponts de réglage des émetteurs';
  const out: Field[] = [
    { key: 'posteCai', label: 'Poste ou CAI', kind: 'select', options: ['Poste', 'CAI'], group: 'En-tête' },
    { key: 'centre', label: 'Centre', placeholder: 'CE16,8', group: 'En-tête' },
    { key: 'pkPoste', label: 'PK du poste ou du centre (émission et réception)', placeholder: '16+800', group: g },
    { key: 'dcv1Filet', label: 'DCV-1 : longueur du filet L2', unit: 'm', kind: 'number', group: g },
    { key: 'dcv2Filet', label: 'DCV-2 : longueur du filet L2', unit: 'm', kind: 'number', group: g },
  ];
  for (const n of [1, 2])
    for (const k of [1, 2, 3])
      out.push(
        { key: `ponts${n}Date${k}`, label: `Émetteur DCV-${n} : date ${k}`, kind: 'date', group: g, optional: true },
        { key: `ponts${n}Val${k}`, label: `Émetteur DCV-${n} : ponts réalisés ${k}`, placeholder: '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10', group: g, optional: true },
      );
  const parts: [string, string][] = [['em', 'Émetteur'], ['rec', 'Récepteur'], ['rel', 'Relais']];
  const whats: [string, string][] = [['Constructeur', 'constructeur'], ['Serie', 'lettre et n° de série'], ['Fab', 'date de fabrication'], ['Mes', 'date de mise en fonction']];
  for (const n of [1, 2])
    for (const [p, pl] of parts)
      for (const [w, wl] of whats) out.push({ key: `dcv${n}${p}${w}`, label: `${pl} : ${wl}`, group: `Matériel DCV-${n}` });
  return out;
}

const dcv_measures = (n: 1 | 2): Field[] => [
  { key: `ua${n}`, label: 'Ua', unit: 'V=', kind: 'number', min: 22.5, max: 28.8, group: `DCV-${n}` },
  { key: `u1${n}`, label: 'U1', unit: 'V~', kind: 'number', min: 25, max: 75, group: `DCV-${n}` },
  { key: `u2${n}`, label: 'U2', unit: 'V~', kind: 'number', min: 25, max: 35, group: `DCV-${n}` },
  { key: `ir${n}`, label: 'Ir', unit: 'mA=', kind: 'number', min: 11, group: `DCV-${n}` },
  { key: `iso${n}`, label: n === 1 ? 'Isolement ST1/Terre' : 'Isolement ST3/Terre', unit: 'MΩ', kind: 'number', min: 0.01, group: `DCV-${n}` },
  { key: `res${n}`, label: n === 1 ? 'Résistance ST1-ST2' : 'Résistance ST3-ST4', group: `DCV-${n}` },
];

export const DCV: SheetType = {
  id: 'dcv',
  famille: 'campagne',
  label: 'Détecteurs de chute de véhicule (DCV)',
  titre: 'Fiche de réglage et maintenance détecteur de chute de véhicule',
  referentiel: 'MT07999 V02, annexe 4',
  repere: { label: 'DCV', placeholder: 'DCV16,8' },
  sansEntete: ['voie'],
  ordreEntete: ['repere', 'pk', 'ligne', 'entete', 'poste'],
  identification: dcv_identification(),
  releve: {
    general: [
      { key: 'meteoT', label: 'Météo C/T/F', kind: 'select', options: ['C', 'T', 'F'], group: 'Météo' },
      { key: 'meteoH', label: 'Météo S/N/H', kind: 'select', options: ['S', 'N', 'H'], group: 'Météo' },
      ...dcv_measures(1),
      ...dcv_measures(2),
      { key: 'coupure1', label: 'DCV-1', kind: 'check', group: 'Essai de coupure' },
      { key: 'coupure2', label: 'DCV-2', kind: 'check', group: 'Essai de coupure' },
      { key: 'terre1', label: 'DCV-1', kind: 'check', group: 'Essai de mise à la terre (STM-PM)' },
      { key: 'terre2', label: 'DCV-2', kind: 'check', group: 'Essai de mise à la terre (STM-PM)' },
      { key: 'tempo', label: 'Tempo Apt.', unit: 's', group: 'Essais' },
      { key: 'boutons', label: 'Essai des boutons', kind: 'check', group: 'Essais' },
    ],
    natures: ['Étalonnage', 'Maintenance', 'Maintenance corrective', 'Contrôle technique (KLE)', 'Visite de sécurité'],
  },
  notes: [
    'Valeurs limites : Ua 22,5 à 28,8 V=, U1 25 à 75 V~, U2 25 à 35 V~, Ir ≥ 11 mA= (≥ 11,64 mA pour les relais CSEE, ANSA à partir de la série GA), isolement ≥ 0,01 MΩ.',
    'Ir : à mesurer lors de la mise en service ou pour tout remplacement de matériel.',
  ],
  ready: true,
};

/** A PK in kilometres: "K+M" (metres may have decimals), or a plain non-negative number of kilometres. */
export function dcv_pk(text: string | undefined): number | null {
  const t = (text ?? '').trim().replace(/\s+/g, '').replace(/,/g, '.');
  if (!t) return null;
  let m = /^(\d+)\+(\d+(?:\.\d+)?)$/.exec(t);
  if (m) return Number(m[1]) + Number(m[2]) / 1000;
  m = /^(\d+(?:\.\d+)?)$/.exec(t);
  return m ? Number(m[1]) : null;
}

const TABLE: [number, string][] = [
  [2, '1-4, 5-6, 7-8, 9-10'], [4, '1-2, 3-6, 7-8, 9-10'], [6, '1-6, 7-8, 9-10'], [8, '1-2, 3-4, 5-8, 9-10'], [10, '1-4, 5-8, 9-10'],
  [12, '1-2, 3-8, 9-10'], [14, '1-8, 9-10'], [16, '1-2, 3-4, 5-6, 7-10'], [18, '1-4, 5-6, 7-10'], [20, '1-2, 3-6, 7-10'], [22, '1-6, 7-10'],
  [24, '1-2, 3-4, 5-10'], [26, '1-4, 5-10'], [28, '1-2, 3-10'], [30, '1-10'],
];

/** "1-4, 5-6" written as the form prints it: "1 - 4 / 5 - 6". */
const printed = (pairs: string) => pairs.split(', ').map((p) => p.replace('-', ' - ')).join(' / ');

export type BridgeResult =
  | { ok: true; l1: number; l2: number; l3: number; transmission: number; bridges: string }
  | { ok: false; message: string; transmission?: number };

/** The bridges of emitter n: transmission = L1 + L2 / 2 + L3, looked up in the table of annex 1. */
export function dcv_bridges(sheet: Sheet, n: 1 | 2): BridgeResult {
  const a = dcv_pk(sheet.pk);
  const b = dcv_pk(sheet.identification.pkPoste);
  if (a === null || b === null) return { ok: false, message: 'Renseignez le PK d’émission et le PK du DCV' };
  const filet = Number((sheet.identification[`dcv${n}Filet`] ?? '').trim().replace(',', '.'));
  if (!(sheet.identification[`dcv${n}Filet`] ?? '').trim() || !Number.isFinite(filet)) return { ok: false, message: 'Renseignez la longueur du fil du filet' };
  const l1 = Math.abs(a - b);
  const l2 = filet / 1000;
  const transmission = Math.round((l1 + l2 / 2 + l1) * 1000) / 1000;
  if (transmission === 0) return { ok: true, l1, l2, l3: l1, transmission, bridges: '1 - 2 / 3 - 4 / 5 - 6 / 7 - 8 / 9 - 10' };
  if (transmission > 30) return { ok: false, message: `Transmission ${km(transmission)} : au-delà de 30 km, hors table`, transmission };
  const row = TABLE.find(([limit]) => limit > transmission) ?? TABLE[TABLE.length - 1];
  return { ok: true, l1, l2, l3: l1, transmission, bridges: printed(row[1]) };
}

/** Kilometres rounded to metres, French format, " km". */
export const km = (x: number) => `${(Math.round(x * 1000) / 1000).toLocaleString('fr-FR', { maximumFractionDigits: 3 })} km`;
