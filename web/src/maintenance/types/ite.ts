// ITE track circuits: the catalogue entry and what the sheet sends to the native ITE commands (identification,
// relevés in date order, logo as a JPEG, focus paths). The calculation, the PDF and the workbook are the core's.
import type { Field, Sheet, SheetType } from '../model';
import { releves_by_date } from '../rules';

const sel = (key: string, label: string, options: string[], group: string): Field => ({ key, label, kind: 'select', options, group });
const txt = (key: string, label: string, group: string, extra: Partial<Field> = {}): Field => ({ key, label, group, ...extra });
const nb = (key: string, label: string, unit: string, group: string, extra: Partial<Field> = {}): Field => ({ key, label, unit, kind: 'number', group, ...extra });

const OPTIONAL = new Set([
  'antennas', 'u0Plus', 'u0Minus', 'emission', 'reception', 'receiverSeries', 'receiverSerial', 'emitterSeries', 'emitterSerial', 'betSerial', 'betChassis',
  'betPlate', 'rutaSerial', 'rutaChassis', 'rutaPlate', 'rvType', 'rvSerial', 'rutaMinus', 'rutaPlus', 'betMinus', 'betPlus', 'emitterL1', 'emitterL2',
  'emitterL3', 'receiverL1', 'receiverL2', 'receiverL3', 'receptionStabilisation',
]);

function ite_identification(): Field[] {
  const m = 'Montage et matériel';
  const l = 'Longueurs et résistances';
  const r = 'Relevé matériel';
  const fields: Field[] = [
    sel('posteCentre', 'Poste ou centre', ['Poste', 'Centre'], 'En-tête'),
    txt('emission', 'Centre ou Poste émission', 'En-tête'),
    sel('electrification', 'Électrification', ['25KV', '1,5KV'], m),
    sel('mounting', 'Montage', ['Ligne', 'Poste'], m),
    sel('technology', 'Technologie', ['Birail', 'Monorail'], m),
    sel('monoEmitter', 'Émetteur (monorail)', ['Individuel', 'Commun'], m),
    sel('termination', 'Matériel de terminaison', ['CIT 180AT', 'CIT 430AT', 'CIT 1000CT3', 'CIT 1400CT1', 'TV-TH1', 'TV-THD2'], m),
    txt('betType', 'Type de BET', m, { placeholder: 'N.S1-BET-24-CC-4F' }),
    sel('frequency', 'Fréquence', ['F1', 'F2', 'F3', 'F4'], m),
    txt('shunt', 'Shunt', m),
    nb('kmStart', 'PK début', 'km', l),
    nb('kmEnd', 'PK fin', 'km', l),
    nb('length', 'Longueur', 'm', l),
    nb('antennas', 'Longueur des antennes', 'm', l),
    nb('resistanceEmission', 'Résistance émission', 'Ω', l),
    nb('resistanceReception', 'Résistance réception', 'Ω', l),
    ...['reception', 'receiverSeries', 'receiverSerial', 'emitterSeries', 'emitterSerial', 'betSerial', 'betChassis', 'betPlate', 'rutaSerial', 'rutaChassis',
      'rutaPlate', 'rvType', 'rvSerial', 'rutaMinus', 'rutaPlus', 'betMinus', 'betPlus', 'emitterL1', 'emitterL2', 'emitterL3', 'receiverL1', 'receiverL2',
      'receiverL3'].map((k) => txt(k, ITE_LABELS[k] ?? k, r)),
    txt('receptionStabilisation', 'Stabilisation réception', r, { placeholder: 'Vide : rayé sur la fiche' }),
    nb('u0Plus', 'U0+', 'V', 'Valeurs complémentaires'),
    nb('u0Minus', 'U0−', 'V', 'Valeurs complémentaires'),
  ];
  return fields.map((f) => (OPTIONAL.has(f.key) ? { ...f, optional: true } : f));
}

const ITE_LABELS: Record<string, string> = {
  reception: 'Centre ou poste réception', receiverSeries: 'Récepteur : série', receiverSerial: 'Récepteur : n°', emitterSeries: 'Émetteur : série',
  emitterSerial: 'Émetteur : n°', betSerial: 'BET : n°', betChassis: 'BET : châssis', betPlate: 'BET : platine', rutaSerial: 'RUTA : n°',
  rutaChassis: 'RUTA : châssis', rutaPlate: 'RUTA : platine', rvType: 'RV : type', rvSerial: 'RV : n°', rutaMinus: 'RUTA −', rutaPlus: 'RUTA +',
  betMinus: 'BET −', betPlus: 'BET +', emitterL1: 'Émetteur L1', emitterL2: 'Émetteur L2', emitterL3: 'Émetteur L3', receiverL1: 'Récepteur L1',
  receiverL2: 'Récepteur L2', receiverL3: 'Récepteur L3',
};

const check = (key: string, label: string): Field => ({ key, label, kind: 'check' });
const volt = (key: string, label: string, group: string): Field => ({ key, label, unit: 'V', kind: 'number', group });

export const CDV_ITE: SheetType = {
  id: 'cdv-ite',
  famille: 'campagne',
  label: 'Circuits de voie ITE',
  titre: 'Fiche de maintenance circuit de voie ITE',
  symbole: '0018 6224',
  referentiel: 'MT 32065 · IN 0688',
  repere: { label: 'Zone', placeholder: 'Z1302A' },
  sansEntete: ['pk'],
  ordreEntete: ['repere', 'voie', 'entete', 'poste', 'ligne'],
  identification: ite_identification(),
  releve: {
    general: [
      { key: 'weatherTemperature', label: 'Température', kind: 'select', options: ['Chaud (C)', 'Tempéré (T)', 'Froid (F)'], group: 'Temps' },
      { key: 'weatherHumidity', label: 'État du temps', kind: 'select', options: ['Sec (S)', 'Normal (N)', 'Humide (H)'], group: 'Temps' },
      volt('ual', 'UAI', 'Alimentation'),
      volt('uem', 'UEM', 'Émetteur'),
      volt('measured_uvePlus', 'UVE+', 'À la voie'),
      volt('measured_uveMinus', 'UVE−', 'À la voie'),
      volt('measured_uvrPlus', 'UVR+', 'À la voie'),
      volt('measured_uvrMinus', 'UVR−', 'À la voie'),
      volt('measured_u1', 'U1', 'Au récepteur'),
      volt('measured_u2', 'U2', 'Au récepteur'),
      { key: 'measured_cadence', label: 'Impulsions', unit: 'imp/min', kind: 'number', group: 'Cadence' },
      { key: 'maintenanceType', label: 'Maintenance', kind: 'select', options: ['MP', 'MC'], optional: true },
      check('checkBurntJoint', 'Joint brûlé'),
      check('checkBrokenRail', 'Rail cassé'),
      check('checkRailSurface', 'État de surface du rail'),
      check('checkConnections', 'Liaisons et connexions'),
      check('checkShunt', 'Essai de shunt'),
    ],
    natures: ['Étalonnage', 'Maintenance', 'Contrôle', 'Visite de sécurité'],
  },
  notes: [
    'Le premier relevé (étalonnage) est imprimé en rouge dans la première colonne de la fiche, les suivants dans l’ordre des dates (21 colonnes au plus).',
    'Plages UVE, UVR, U1, U2 et cadence calculées par le moteur ITE ; elles sont rappelées dans le panneau de réglage de la fiche.',
  ],
  ready: true,
};

/** The identification the ITE commands read. */
export function ite_identification_of(sheet: Sheet): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(sheet.identification)) if ((v ?? '').trim()) out[k] = v.trim();
  if (!out.emission && out.centre) out.emission = out.centre;
  delete out.region;
  delete out.centre;
  Object.assign(out, { line: sheet.ligne.trim(), post: sheet.poste.trim(), zone: sheet.repere.trim(), track: sheet.voie.trim() });
  return out;
}

/** The relevés the ITE commands read, by date. */
export function ite_releves_of(sheet: Sheet): Record<string, string>[] {
  return releves_by_date(sheet).map((r) => {
    const out: Record<string, string> = {};
    for (const [k, v] of Object.entries(r.values)) {
      if (k.startsWith('check')) {
        if (v === '1') out[k] = 'X';
      } else if ((v ?? '').trim()) out[k] = v.trim();
    }
    if (r.nature === 'Maintenance') out.maintenanceType = out.maintenanceType || 'MP';
    else delete out.maintenanceType;
    if (r.nature === 'Contrôle') out.controlType = 'K';
    if (r.nature === 'Visite de sécurité') out.safetyVisitType = 'VS';
    Object.assign(out, { nature: r.nature, entryDate: r.date.trim(), visaAgent: r.agent.trim(), notes: r.observations.trim() });
    return out;
  });
}

/** A field path in the form the ITE focus command reads, or null when it has none. */
export function ite_focus_path(sheet: Sheet, path: string): string | null {
  if (path.startsWith('h:') || path.startsWith('id:')) return path;
  const [kind, id, key] = path.split(':');
  if (kind !== 'r' && kind !== 'rf') return null;
  const index = releves_by_date(sheet).findIndex((r) => r.id === id);
  if (index < 0) return null;
  const mapped = kind === 'rf' ? ({ date: 'entryDate', agent: 'visaAgent', observations: 'notes', nature: 'nature' } as Record<string, string>)[key] : key;
  return mapped ? `rk:${index}:${mapped}` : null;
}

/** The calculation's inputs: the identification merged with the latest relevé's values. */
export function ite_inputs(sheet: Sheet): Record<string, string> {
  const rel = ite_releves_of(sheet);
  return { ...ite_identification_of(sheet), ...(rel[rel.length - 1] ?? {}) };
}
