// What some sheet types change in the engine's shared rules: fields that do not apply to a sheet, the fields
// the completion meter counts, computed limits (`dyn`), and the normalisation of a sheet when it is opened.
import type { Field, Releve, Sheet } from './model';
import { apply_lamp_preset, is_datzd, lamp_limits } from './types/lampes';
import {
  BATTERIE_24V, BATTERIE_IN0476, BATTERIE_SCP, BATTERIE_SCPEG, DECHARGES, battery_limits, battery_optional,
} from './types/battery';
import {
  BSP, bsp_not_applicable, commanded, expected_messages, message_key, oldest_releve, ua_ac_limits, ua_dc_limits,
} from './types/bsp';
import {
  calculate_sheet, num, um71_counted_measures, um71_limits, um71_not_applicable, type Outcome,
} from './um71cb';

export type LimitPair = [number | null, number | null];

export interface TypeRules {
  /** Why an identification field does not apply to this sheet, or null. */
  notApplicable?(key: string, sheet: Sheet): string | null;
  /** Whether the meter counts an identification field (one that applies and is not optional). */
  countsIdentification?(field: Field, sheet: Sheet): boolean;
  /** Whether the meter expects a relevé field (not a checkbox, not optional). */
  countsMeasure?(field: Field, sheet: Sheet, releve: Releve): boolean;
  /** Computed limits of a field with `dyn`, or null when there are none. */
  limits?(field: Field, sheet: Sheet, releve: Releve | null): LimitPair | null;
  /** Fields (of the identification or the relevés) this sheet does not show at all. */
  hidden?(key: string, sheet: Sheet): boolean;
  /** The label of the relevés' observations for this sheet. */
  observationsLabel?(sheet: Sheet): string | undefined;
  /** The sheet after an identification field changed (values that follow others). */
  changed?(sheet: Sheet, key: string): Sheet;
  /** Checks added to the identification's (label and whether filled). */
  extraChecks?(sheet: Sheet): [boolean, string][];
  /** The checks of a relevé's general measures, replacing one check per field when given. */
  measureChecks?(sheet: Sheet, releve: Releve): boolean[];
  /** Every value a relevé holds for a field (a field measured once per message…), for the limit check. */
  valuesOf?(field: Field, sheet: Sheet, releve: Releve): string[];
  /** The checks of a relevé's item measures, replacing one check per measure when given. */
  itemChecks?(sheet: Sheet, releve: Releve): boolean[];
  /** The sheet as the form works on it, when it is opened or created. */
  normalise?(sheet: Sheet): Sheet;
  /** The choices a select of the identification offers for this sheet, when they follow other values. */
  optionsOf?(field: Field, sheet: Sheet): string[] | undefined;
}

// ---------------------------------------------------------------- UM 71 CB

// The calculation of a sheet, once per identification object (the editor replaces it on every change).
const outcomes = new WeakMap<Record<string, string>, Outcome>();
export function um71_outcome(sheet: Sheet): Outcome {
  let found = outcomes.get(sheet.identification);
  if (found === undefined) {
    found = calculate_sheet(sheet.identification);
    outcomes.set(sheet.identification, found);
  }
  return found;
}

const CB_COUNTED = new Set([
  'frequence', 'electrification', 'montage', 'cit', 'longueur', 'cableEm', 'cableRec', 'jesa', 'jesaMontage', 'piDistance', 'shunt',
  'ligneDe', 'ligneA', 'pi', 'centreEm', 'centreRec', 'typeRail', 'kmEm', 'kmRec', 'isolement', 'emetteurType', 'emetteurMes',
  'recepteurType', 'recepteurMes',
]);
const CB_NUMBERS = new Set(['ube', 'ibe', 'uem', 'uve', 'uvr', 'ubia', 'ubr', 'ibr', 'ur1r2', 'uber', 'iber', 'ir', 'ubiae', 'ubiar', 'urel']);

/** The line of a sheet cut at the first " à " between blanks: both halves. */
function halves(ligne: string): [string, string] {
  const m = /\s+à\s+/.exec(ligne);
  return m ? [ligne.slice(0, m.index), ligne.slice(m.index + m[0].length)] : [ligne, ''];
}

export function normalise_um71cb(sheet: Sheet): Sheet {
  const id = { ...sheet.identification };
  if (id.traceMontage === undefined) id.traceMontage = '1';
  if (id.repereLiaisons === undefined) id.repereLiaisons = '1';
  if (!(id.ligneDe ?? '').trim() && !(id.ligneA ?? '').trim() && sheet.ligne.trim()) {
    const [from, to] = halves(sheet.ligne);
    id.ligneDe = from;
    id.ligneA = to;
  }
  return { ...sheet, identification: id };
}

const UM71_CB: TypeRules = {
  notApplicable: (key, sheet) => um71_not_applicable(key, sheet.identification),
  countsIdentification: (field, sheet) => CB_COUNTED.has(field.key) && um71_not_applicable(field.key, sheet.identification) === null,
  countsMeasure: (field, sheet) => {
    if (!CB_NUMBERS.has(field.key)) return field.kind !== 'check' && !field.optional;
    return um71_counted_measures(um71_outcome(sheet)).includes(field.key);
  },
  limits: (field, sheet, releve) =>
    um71_limits(field.key, releve?.nature ?? '', sheet.identification, sheet.releves, um71_outcome(sheet)),
  normalise: normalise_um71cb,
};

// ---------------------------------------------------------------- CM / VCM, DVL

const VCM_KEYS = ['eN', 'eR', 'sN', 'sR', 'stiN', 'stiR', 'stsN', 'stsR'];

const VCM: TypeRules = {
  // Only the locks fitted on a device are read: one check per device, filled when any angle is.
  itemChecks: (sheet, releve) => sheet.items.map((item) => VCM_KEYS.some((k) => (releve.items[item.id]?.[k] ?? '').trim() !== '')),
};

const DVL: TypeRules = {
  limits: (field, sheet) => {
    if (field.dyn !== 'dvlCharge') return [field.min ?? null, field.max ?? null];
    return sheet.identification.armoire === 'Armoire type 2 (chargeur 27 à 27,6 V)' ? [27, 27.6] : [25.1, 28.4];
  },
};

// ---------------------------------------------------------------- signal lamps

const DATZD_HIDDEN = new Set(['itineraire', 'kvb', 'feux', 'operation', 'uLampe', 'obsBaf']);
const CADRE_B = new Set(['cadreBVoie1', 'cadreBFeux1', 'cadreBVoie2', 'cadreBFeux2']);

const LAMPES: TypeRules = {
  hidden: (key, sheet) => (is_datzd(sheet) ? DATZD_HIDDEN.has(key) : CADRE_B.has(key)),
  observationsLabel: (sheet) => (is_datzd(sheet) ? 'Observations' : undefined),
  changed: (sheet, key) => ({ ...sheet, identification: apply_lamp_preset(sheet.identification, key) }),
  limits: (field, sheet) => (field.dyn === 'lampe' ? lamp_limits(sheet.identification) : [field.min ?? null, field.max ?? null]),
};

// ---------------------------------------------------------------- phase-jump loops

const BSP_UNCOUNTED = new Set([
  'msg1', 'msg2', 'msg3', 'msg4', 'msg5', 'msg6', 'filtre1', 'filtre2', 'filtre3', 'systeme', 'pose',
  'sgPlusBorne', 'sgMoinsBorne', 'sdPlusBorne', 'sdMoinsBorne',
]);

const BSP_RULES: TypeRules = {
  notApplicable: (key, sheet) => bsp_not_applicable(key, sheet),
  countsIdentification: (field, sheet) => !field.optional && !BSP_UNCOUNTED.has(field.key) && bsp_not_applicable(field.key, sheet) === null,
  extraChecks: (sheet) => [[commanded(sheet)[0].name !== '', 'Au moins un message commandé']],
  measureChecks: (sheet, releve) => {
    const oldest = oldest_releve(sheet) === releve;
    const keys = BSP.releve.general.filter((f) => f.kind !== 'check').map((f) => f.key);
    return expected_messages(sheet, releve, oldest).flatMap((m) => keys.map((k) => (releve.values[message_key(k, m.n)] ?? '').trim() !== ''));
  },
  valuesOf: (field, sheet, releve) => commanded(sheet).map((m) => releve.values[message_key(field.key, m.n)] ?? ''),
  limits: (field, sheet) => {
    if (field.dyn === 'bspUA') return ua_ac_limits(sheet);
    if (field.dyn === 'bspUAdc') return ua_dc_limits(sheet);
    if (field.dyn === 'bspUBdc') return [ua_dc_limits(sheet)[0], null];
    return [field.min ?? null, field.max ?? null];
  },
};

// ---------------------------------------------------------------- batteries

const BATTERY: TypeRules = {
  countsIdentification: (field, sheet) => !field.optional && !battery_optional(sheet, field.key),
  countsMeasure: (field, sheet) => field.kind !== 'check' && !field.optional && !battery_optional(sheet, field.key),
  itemChecks: (sheet, releve) => {
    const fields = (sheet_type_fields[sheet.typeId] ?? []).filter((f) => f.kind !== 'check' && !f.optional && !battery_optional(sheet, f.key));
    return sheet.items.flatMap((it) => fields.map((f) => (releve.items[it.id]?.[f.key] ?? '').trim() !== ''));
  },
  limits: (field, sheet, releve) => (field.dyn === 'accu' ? battery_limits(sheet, releve, field.key) : [field.min ?? null, field.max ?? null]),
};
const sheet_type_fields: Record<string, Field[]> = Object.fromEntries(
  [BATTERIE_SCP, BATTERIE_IN0476, BATTERIE_SCPEG, BATTERIE_24V, DECHARGES].map((t) => [t.id, t.releve.item ?? []]),
);

// ---------------------------------------------------------------- ITE

// The terminations each electrification and technology takes; another combination keeps the field's own list.
export const ITE_TERMINATIONS: Record<string, string[]> = {
  '25KV Birail': ['CIT 180AT', 'CIT 430AT'],
  '1,5KV Birail': ['CIT 1000CT3', 'CIT 1400CT1'],
  '25KV Monorail': ['TV-TH1', 'TV-THD2'],
  '1,5KV Monorail': ['TV-TH1'],
};

const ITE: TypeRules = {
  optionsOf: (field, sheet) => {
    if (field.key !== 'termination') return undefined;
    const id = sheet.identification;
    const list = ITE_TERMINATIONS[`${(id.electrification ?? '').trim()} ${(id.technology ?? '').trim()}`];
    if (!list) return undefined;
    // A value stored before is kept among the choices.
    const stored = (id.termination ?? '').trim();
    return stored && !list.includes(stored) ? [...list, stored] : list;
  },
};

const RULES: Record<string, TypeRules> = {
  bsp: BSP_RULES,
  'cdv-ite': ITE,
  'batterie-scp': BATTERY,
  'batterie-accu-in0476': BATTERY,
  'batterie-scp-scpe-scpeg': BATTERY,
  'batterie-scpeg-24v': BATTERY,
  decharges: BATTERY,
  'cdv-um71-cb': UM71_CB,
  lampes: LAMPES,
  vcm: VCM,
  'dvl-pm': DVL,
};

export function rules_of(typeId: string): TypeRules {
  return RULES[typeId] ?? {};
}

/** Reads a typed limit as the calculation does (used by types whose limits come from typed values). */
export const limit_number = (text: string | undefined) => {
  const n = num(text);
  return Number.isNaN(n) ? null : n;
};
