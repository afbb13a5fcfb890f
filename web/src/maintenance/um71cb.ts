// UM 71 CB track circuit: the settings to strap and the calibration limits, computed from the sheet's
// identification (IN 00657 annexes B1, B2 and C2; MT 32131). A pure function: it reads nothing and stores
// nothing.
//
// Only part of the long tables of IN 00657 annexe B2 is written here (JES and joint-reception KRV, the JES
// cable grid, the calibration limits). A length or cable length that falls in a part not written gets the
// `erreur` "Table IN 00657 annexe B2 à compléter pour cette longueur.": the sheet then checks its readings only
// against the limits its identification holds (calibration of IBE, UBE, UEM, IBR, UBR, UBER, IBER; the
// intervention limits). Taking the next written row instead would give a wrong KRV and wrong limits.

export type Freq = '1700' | '2300' | '2000' | '2600';
export type Elec = 'CA' | 'CC';
export type Montage = 'JES' | 'RecJI' | 'EmJI';
export type Cit = 'CIT1000' | 'CIT1400';
export type Reseau = 'CA' | Cit;

export const SANS_JESA = 'Sans JESA';
export const GAP_ERROR = 'Table IN 00657 annexe B2 à compléter pour cette longueur.';
export const DOMAIN_ERROR = 'Longueur du CdV hors du domaine UM 71 CB (140 à 2 200 m).';
export const CABLE_ERROR = 'Longueur de câble supérieure à 1 000 m (maximum de l’IN 00657, annexe B2 § 3.2.2).';

export interface Input {
  freq: Freq;
  elec: Elec;
  montage: Montage;
  cit: Cit;
  longueur: number;
  cableEm: number;
  cableRec: number;
  jesa: string;
  citZone: number;
  citZoneAuto: boolean;
  jesaMontage: 'tension' | 'courant';
  pi: boolean;
  piDistance: number;
  krvRetenu: number;
}

export interface Link {
  de: string;
  a: string;
}

export interface Result {
  input: Input;
  reseau: Reseau;
  compense: boolean;
  nc: number;
  demiPas: number | null;
  longueurCalcul: number | null;
  puissance: 'FP' | 'fP';
  kem: { base: number; majoration: number; total: number };
  krv: { base: number; majoration: number; total: number; citZone: number | null; pi: number | null; retenu: number | null };
  ka: 10;
  kce: number | null;
  kca: number | null;
  kcr: number | null;
  emetteur: { liaisons: Link[]; puissance: Link[]; sortie: Link[] };
  citEm: { liaisonsKce: Link[]; condo: Link | null; liaisonsKca: Link[] } | null;
  citRec: { condo: Link; liaisons: Link[] } | null;
  reception: { kind: 'BRB' | 'Récepteur'; a: Link | null; b: Link | null; liaisons: Link[]; branchement: Link[]; recepteur: Link[] };
  limites: { uve: [number, number]; uvr: [number, number]; ubia: [number, number]; ur1r2: [number, number] };
  cvSjb: CvSjb | null;
  alertes: string[];
}

export interface CvSjb {
  freq: Freq;
  montage: 'courant' | 'tension';
  emission: string | null;
  reception: string;
  kca: number | null;
  kce: number | null;
  ubiae: [number, number];
  irec: [number, number];
  urel: [number, number];
}

export type Outcome = Result | { erreur: string } | null;

export const is_valid = (r: Outcome): r is Result => !!r && !('erreur' in r);

/** Trim, the first comma as a point, no blanks; NaN for an empty text or anything but a finite number. */
export function num(text: string | undefined | null): number {
  if (text === undefined || text === null) return NaN;
  const t = String(text).trim().replace(',', '.').replace(/\s+/g, '');
  if (!t) return NaN;
  const n = Number(t);
  return Number.isFinite(n) ? n : NaN;
}

/** Nearest integer, halves upwards. */
export const round = (x: number) => Math.floor(x + 0.5);

/** Three decimals at most, decimal comma; empty for an absent number. */
export function show(x: number | null | undefined): string {
  if (x === null || x === undefined || !Number.isFinite(x)) return '';
  return String(Math.round(x * 1000) / 1000).replace('.', ',');
}

const link = (de: string, a: string): Link => ({ de, a });
const pairs = (text: string): Link[] => (text ? text.split(' ').map((p) => link(p[0], p[1])) : []);

// ---- Tables ------------------------------------------------------------------------------------------

const FREQS: Freq[] = ['1700', '2300', '2000', '2600'];

const BASE_KEM: Record<Freq, [number, number]> = { '1700': [4, 5.5], '2300': [4.75, 6.5], '2000': [4.25, 5.75], '2600': [5, 7] };
const CABLE_KEM: Record<Freq, [[number, number], [number, number]]> = {
  '1700': [[4.25, 5.75], [4.5, 6]],
  '2300': [[5, 6.75], [5.25, 7]],
  '2000': [[4.25, 6], [4.5, 6.25]],
  '2600': [[5.25, 7.25], [5.5, 7.5]],
};
const JOINT_KEM: Record<Elec, Record<Freq, [number, number, number]>> = {
  CA: { '1700': [3.5, 3.75, 4], '2300': [3.25, 3.5, 3.75], '2000': [3.5, 3.75, 4], '2600': [3.25, 3.5, 3.75] },
  CC: { '1700': [3.25, 3.5, 3.75], '2300': [3, 3.25, 3.5], '2000': [3.25, 3.5, 3.75], '2600': [3, 3.25, 3.5] },
};
const EMISSION_CI: Record<Reseau, { kce: number; low: string; high: string; links: string }> = {
  CA: { kce: 140, low: 'B', high: 'M', links: 'DE HI' },
  CIT1000: { kce: 10, low: 'G', high: 'J', links: 'IH' },
  CIT1400: { kce: 60, low: 'K', high: 'H', links: '' },
};
const EMISSION_CIT: Record<Cit, Record<Freq, { kca: number; condo: string; links: string }>> = {
  CIT1000: {
    '1700': { kca: 22.75, condo: 'AL', links: 'CG IH JK' },
    '2300': { kca: 16.25, condo: 'AL', links: 'BD EG HK' },
    '2000': { kca: 19, condo: 'IL', links: 'JK' },
    '2600': { kca: 14, condo: 'EL', links: 'FK' },
  },
  CIT1400: {
    '1700': { kca: 68, condo: 'HM', links: 'IL' },
    '2300': { kca: 52, condo: 'BI', links: 'DE GH' },
    '2000': { kca: 59, condo: 'AD', links: '' },
    '2600': { kca: 46, condo: 'CM', links: 'BF GL' },
  },
};
const KCR: Record<Cit, Record<Freq, number>> = {
  CIT1400: { '1700': 72, '2300': 54, '2000': 62, '2600': 47 },
  CIT1000: { '1700': 23.5, '2300': 17, '2000': 19.75, '2600': 14.75 },
};
const RECEPTION_CIT: Record<Freq, { condo: string; links: string }> = {
  '1700': { condo: 'IM', links: 'KL' },
  '2300': { condo: 'EM', links: 'FL' },
  '2000': { condo: 'CK', links: 'DH' },
  '2600': { condo: 'FM', links: 'GL' },
};
// PI increase: rows L ≤ 450, 650, 850; columns distance ≤ 100, 200, 450, 550, 750; null an empty cell.
const PI_PLATE: Record<Exclude<Freq, '1700'>, number> = { '2300': 32, '2000': 33, '2600': 34 };
const PI_ROWS = [450, 650, 850];
const PI_COLS = [100, 200, 450, 550, 750];
const PI_TABLE: Record<Exclude<Freq, '1700'>, (number | null)[][]> = {
  '2300': [[1, 1, 1, null, null], [2, 3, 4, 3, 3], [3, 4, 5, 5, 4]],
  '2000': [[1, 1, 1, null, null], [1, 2, 3, 3, 3], [3, 4, 5, 5, 4]],
  '2600': [[1, 1, 1, null, null], [1, 2, 3, 3, 3], [3, 6, 7, 7, 7]],
};
const CV_SJB = {
  V1: { frequency: 8500, emission: 'C+C1', reception: 'C+C1+C2', tension: 'C+C1+C2', kce: 9, utad: [1, 1.9] as [number, number] },
  V2: { frequency: 9500, emission: 'C', reception: 'C+C1', tension: 'C+C1', kce: 10, utad: [1, 1.8] as [number, number] },
};

const RECEIVER_STRAPS =
  '3 4|5 4|3 5|5 7 3.6|5 7 4.6|4 7 3.6|6 7|3 7 4.6|4 7 5.6|3 7 5.6|9 7 3.8 5.6|9 7 4.8 5.6|9 7 3.8 4.6|9 7 6.8|9 3 4.7 6.8|9 4 5.7 6.8|9 3 5.7 6.8|9 5 3.8|9 5 4.8|9 4 3.8|9 8|9 3 4.8|9 4 5.8|9 3 5.8|9 5 3.6 7.8|9 5 4.6 7.8|9 4 3.6 7.8|9 6 7.8|9 3 4.6 7.8|9 4 5.6 7.8|9 3 5.6 7.8|10 7 5.6 3.9|10 7 5.6 4.9|10 7 4.6 3.9|10 7 6.9|10 7 3.6 4.9|10 7 4.6 5.9|10 7 3.6 5.9|10 5 3.9|10 5 4.9|10 4 3.9|10 9|10 3 4.9|10 4 5.9|10 3 5.9|10 5 3.6 7.9|10 5 4.6 7.9|10 4 3.6 7.9|10 6 7.9|10 3 4.6 7.9|10 4 5.6 7.9|10 3 5.6 7.9|10 7 5.6 3.8|10 7 5.6 4.8|10 7 4.6 3.8|10 7 6.8|10 7 3.6 4.8|10 7 4.6 5.8|10 7 3.6 5.8|10 5 3.8|10 5 4.8|10 4 3.8|10 8|10 3 4.8|10 4 5.8|10 3 5.8|10 5 3.6 7.8|10 5 4.6 7.8|10 4 3.6 7.8|10 6 7.8|10 3 4.6 7.8|10 4 5.6 7.8|10 3 5.6 7.8'.split('|');
const BRB_STRAPS =
  '1 2|3 2|1 3|3 5 1.4|3 5 2.4|2 5 1.4|4 5|1 5 2.4|2 5 3.4|1 5 3.4|7 5 1.6 3.4|7 5 2.6 3.4|7 5 1.6 2.4|7 5 4.6|7 1 2.5 4.6|7 2 3.5 4.6|7 1 3.5 4.6|7 3 1.6|7 3 2.6|7 2 1.6|7 6|7 1 2.6|7 2 3.6|7 1 3.6|7 3 1.4 5.6|7 3 2.4 5.6|7 2 1.4 5.6|7 4 5.6|7 1 2.4 5.6|7 2 3.4 5.6|7 1 3.4 5.6|8 5 3.4 1.7|8 5 3.4 2.7|8 5 2.4 1.7|8 5 4.7|8 5 1.4 2.7|8 5 2.4 3.7|8 5 1.4 3.7|8 3 1.7|8 3 2.7|8 2 1.7|8 7|8 1 2.7|8 2 3.7|8 1 3.7|8 3 1.4 5.7|8 3 2.4 5.7|8 2 1.4 5.7|8 4 5.7|8 1 2.4 5.7|8 2 3.4 5.7|8 1 3.4 5.7|8 5 3.4 1.6|8 5 3.4 2.6|8 5 2.4 1.6|8 5 4.6|8 5 1.4 2.6|8 5 2.4 3.6|8 5 1.4 3.6|8 3 1.6|8 3 2.6|8 2 1.6|8 6|8 1 2.6|8 2 3.6|8 1 3.6|8 3 1.4 5.6|8 3 2.4 5.6|8 2 1.4 5.6|8 4 5.6|10 3 2.9|10 2 1.9|10 9|10 1 2.9|10 2 3.9|10 1 3.9|10 3 1.4 5.9|10 3 2.4 5.9|10 2 1.4 5.9|10 4 5.9'.split('|');

// Joint-reception cable increase: rows by length class, columns CIT1400 ≤ 900, > 900, CIT1000 ≤ 900, > 900, CA ≤ 900, > 900.
const JOINT_CABLE: Record<Freq, number[][]> = {
  '1700': [[0, 0, 0, 0, 0, 0], [0, 1, 0, 1, 1, 1], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 1], [0, 0, 0, 0, 0, 1], [0, 1, 0, 0, 0, 1], [1, 2, 0, 1, 0, 1], [1, 2, 1, 2, 1, 2]],
  '2300': [[0, 0, 0, 0, 0, 0], [0, 1, 0, 1, 0, 1], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 1, 0, 1, 0, 1], [0, 1, 1, 2, 1, 2]],
  '2000': [[0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 1, 1, 1, 0, 1], [0, 1, 1, 1, 0, 1], [0, 1, 1, 1, 0, 1], [1, 2, 1, 2, 1, 2]],
  '2600': [[0, 0, 0, 0, 0, 0], [0, 1, 0, 1, 0, 1], [0, 0, 0, 0, 0, 1], [0, 1, 0, 1, 0, 1], [0, 1, 0, 1, 0, 1], [0, 1, 0, 1, 0, 1], [1, 2, 1, 2, 0, 1], [1, 2, 1, 2, 1, 2]],
};
function joint_cable_row(L: number): number {
  if (L < 300) return 0;
  if (L <= 500) return 1;
  if (L <= 1200) return 2;
  if (L <= 1400) return 3;
  if (L <= 1500) return 4;
  if (L <= 1600) return 5;
  if (L < 2000) return 6;
  return 7;
}

/**
 * A table keyed by length, written in part. Each segment (from, to] holds one value: the value of the row
 * whose bound `to` is the first bound ≥ L. A length that no segment covers falls in a part not written.
 */
type Segment<T> = [from: number, to: number, value: T];

/** The segment of a written row: the interval the lookup "first bound ≥ L" gives it for sure (its grid step). */
function row<T>(bound: number, value: T): Segment<T> {
  return [bound <= 500 ? bound - 25 : bound - 50, bound, value];
}
/** The first written row: every length up to its bound. */
const first = <T>(bound: number, value: T): Segment<T> => [-Infinity, bound, value];
/** Rows written one after the other in the table: nothing lies between the previous bound and this one. */
const after = <T>(previous: number, bound: number, value: T): Segment<T> => [previous, bound, value];

/** The value for a length, or null when it lies in a part of the table not written here. */
function lookup<T>(table: Segment<T>[], L: number): T | null {
  for (const [from, to, value] of table) if (L > from && L <= to) return value;
  return null;
}

const JES_KRV: Record<Freq, Segment<number>[]> = {
  '1700': [first(150, 18), after(150, 175, 21), after(175, 200, 22), row(500, 41), after(500, 600, 15), after(600, 650, 16), row(2200, 54)],
  '2300': [first(150, 13), row(2200, 49)],
  '2000': [first(150, 15), row(2200, 51)],
  '2600': [first(150, 12), row(2200, 57)],
};
const JOINT_KRV: Record<Freq, Partial<Record<Reseau, Segment<number>[]>>> = {
  '1700': { CA: [first(150, 10), row(2200, 28)] },
  '2300': { CA: [first(175, 10)] },
  '2000': {},
  '2600': { CIT1000: [first(150, 11), row(2200, 45)] },
};
/** Length bounds of the JES cable grid (its columns). */
const JES_CABLE_BOUNDS: Record<Freq, number[]> = {
  '1700': [400, 500, 600, 1000, 1600, 2000, 2200],
  '2300': [400, 500, 600, 1400, 1600, 2200],
  '2000': [400, 500, 600, 1400, 1600, 2200],
  '2600': [400, 500, 600, 1400, 1500, 2000, 2200],
};
/** Rows of the JES cable grid by cable bound (50 to 1000 by 50); only the written ones. */
const JES_CABLE_ROWS: Record<Freq, Record<number, number[]>> = {
  '1700': { 500: [1, 2, 0, 1, 1, 2, 3], 1000: [2, 4, 1, 2, 3, 4, 6] },
  '2300': {},
  '2000': {},
  '2600': {},
};
type Limits = [uveMin: number, uveMax: number, uvrMin: number, uvrMax: number, ubiaMin: number, ubiaMax: number, ur1r2Max: number];
const LIMITS: Record<Freq, Segment<Limits>[]> = {
  '1700': [first(150, [2.6, 3.65, 1.7, 2.7, 1.2, 1.9, 0.35]), row(550, [3.6, 4.95, 2.2, 4, 1.5, 2.8, 0.4]), row(2200, [3.6, 5.05, 0.5, 2.5, 0.4, 1.75, 0.96])],
  '2300': [],
  '2000': [],
  '2600': [first(150, [3.6, 5.3, 2.05, 3.35, 1.6, 2.7, 0.36])],
};

// ---- Input ---------------------------------------------------------------------------------------------

const ELEC_LABELS: Record<string, Elec> = { '25 kV ou non électrifiée': 'CA', '1500 V continu': 'CC' };
const MONTAGE_LABELS: Record<string, Montage> = {
  'Émission et réception sur JES': 'JES',
  'Réception sur joint isolant': 'RecJI',
  'Émission sur joint isolant': 'EmJI',
};
const JESA_LABELS = [SANS_JESA, 'JESA – BIA série AB', 'JESA – BIA série AC'];
/** "1000 CD", "1000-CE", "1400", "CT 1": a CIT type of the planches 38 and 39. */
const CIT_TYPE = /(?:\b1000\s*-?\s*C[DE]\b)|(?:\b1400\b)|(?:\bCT\s*1\b)/i;

/** The calculation's input from a sheet's identification; null when it is incomplete. */
export function input_of(id: Record<string, string>): Input | null {
  const freq = FREQS.find((f) => f === (id.frequence ?? '').trim());
  const elec = ELEC_LABELS[(id.electrification ?? '').trim()];
  const montage = MONTAGE_LABELS[(id.montage ?? '').trim()];
  const longueur = num(id.longueur);
  if (!freq || !elec || !montage || Number.isNaN(longueur)) return null;
  const cable = (t: string | undefined) => {
    const n = num(t);
    return Number.isNaN(n) ? 0 : n;
  };
  let citZone: number;
  let citZoneAuto = false;
  if ((id.citZone ?? '').trim() !== '') {
    const n = num(id.citZone);
    citZone = Number.isNaN(n) ? 0 : n;
  } else if (elec === 'CC' && (id.liaisonSur ?? '').trim() === 'CIT') {
    citZone = [1, 2, 3].filter((n) => CIT_TYPE.test(id[`liaison${n}Type`] ?? '')).length;
    citZoneAuto = citZone > 0;
  } else citZone = 0;
  citZone = Math.min(2, Math.max(0, Math.trunc(citZone)));
  const jesa = JESA_LABELS.includes((id.jesa ?? '').trim()) ? (id.jesa ?? '').trim() : SANS_JESA;
  return {
    freq,
    elec,
    montage,
    cit: (id.cit ?? '').trim() === 'CIT-1000 CD CSEE' ? 'CIT1000' : 'CIT1400',
    longueur,
    cableEm: cable(id.cableEm),
    cableRec: cable(id.cableRec),
    jesa,
    citZone,
    citZoneAuto,
    jesaMontage: (id.jesaMontage ?? '').trim() === 'JESA en tension' ? 'tension' : 'courant',
    pi: (id.pi ?? '').trim() === 'avec PI',
    piDistance: num(id.piDistance),
    krvRetenu: num(id.krvRetenu),
  };
}

// ---- Calculation ---------------------------------------------------------------------------------------

/** The emitter straps of a KEM: links, top and bottom terminals; null when the KEM cannot be strapped. */
export function kem_straps(kem: number): { liaisons: Link[]; haut: string; bas: string } | null {
  const PAIRS: [string, string, number][] = [['V8', 'V7', 4], ['V7', 'V6', 2], ['V5', 'V4', 1], ['V3', 'V2', 0.5], ['V2', 'V1', 0.25]];
  let t = round(4 * kem);
  const taken: [string, string][] = [];
  for (const [hi, lo, worth] of PAIRS) {
    if (t >= 4 * worth) {
      taken.push([hi, lo]);
      t -= 4 * worth;
    }
  }
  if (t !== 0 || taken.length === 0) return null;
  const liaisons: Link[] = [];
  for (let i = 1; i < taken.length; i++) if (taken[i - 1][1] !== taken[i][0]) liaisons.push(link(taken[i - 1][1], taken[i][0]));
  return { liaisons, haut: taken[0][0], bas: taken[taken.length - 1][1] };
}

/** One strap-table entry "a b x.y …": R1 and R2 terminals and links. */
function strap_entry(table: string[], krv: number): { a: string; b: string; links: [string, string][] } | null {
  const text = Number.isInteger(krv) && krv >= 1 ? table[krv - 1] : undefined;
  if (!text) return null;
  const [a, b, ...rest] = text.split(' ');
  return { a, b, links: rest.map((p) => p.split('.') as [string, string]) };
}

/** Compensation of a circuit longer than 500 m: capacitors every 100 m, the half steps at both ends. */
export function compensation(L: number, montage: Montage) {
  if (!(L > 500)) return { compense: false, nc: 0, demiPas: null, longueurCalcul: null };
  const n = montage === 'JES' ? L - 26 : L - 13;
  let r = Math.trunc(L / 100);
  while ((n - (r - 1) * 100) / 2 > 85) r++;
  while (r > 1 && (n - (r - 1) * 100) / 2 < 35) r--;
  return { compense: true, nc: r, demiPas: (n - (r - 1) * 100) / 2, longueurCalcul: n };
}

export function calculate(input: Input): Result | { erreur: string } {
  const L = input.longueur;
  const alertes: string[] = [];
  if (Number.isNaN(L) || L < 140 || L > 2200) return { erreur: DOMAIN_ERROR };
  if (input.cableEm > 1000 || input.cableRec > 1000) return { erreur: CABLE_ERROR };
  const reseau: Reseau = input.elec === 'CA' ? 'CA' : input.cit;

  // 2. JESA
  const jesa = input.montage !== 'RecJI' && input.jesa !== SANS_JESA;
  if (jesa && input.cableRec > 200) alertes.push('Câble de réception > 200 m : maximum 200 m avec un JESA (IN 00657 annexe B1 § 5.4).');

  // 3. Compensation
  const { compense, nc, demiPas, longueurCalcul } = compensation(L, input.montage);

  // 4. JESA in voltage
  if (jesa && input.jesaMontage === 'tension') {
    alertes.push(
      compense
        ? 'JESA en tension : le TAd ne doit pas être installé dans un demi-pas extrême (entre un bloc d’accord et le premier condensateur de compensation) — IN 00657 annexe B1 § 4.2.2.'
        : 'JESA en tension interdit : le TAd compense la voie et ne doit en aucun cas être installé sur un CdV non compensé (≤ 500 m) — IN 00657 annexe B1 § 4.2.2.',
    );
  }

  // 5. KEM
  let puissance: 'FP' | 'fP';
  let kemBase: number;
  let kemTotal: number;
  if (input.montage === 'EmJI') {
    puissance = 'fP';
    const [a, b, c] = JOINT_KEM[input.elec][input.freq];
    kemBase = a;
    kemTotal = input.cableEm <= 450 ? a : input.cableEm <= 900 ? b : c;
  } else {
    puissance = compense ? 'FP' : 'fP';
    const col = compense ? 1 : 0;
    kemBase = BASE_KEM[input.freq][col];
    if (input.cableEm > 900) kemTotal = CABLE_KEM[input.freq][1][col];
    else if (input.cableEm > 450) kemTotal = CABLE_KEM[input.freq][0][col];
    else kemTotal = kemBase;
  }

  // 6. KRV base and cable increase
  const baseTable = input.montage === 'RecJI' ? JOINT_KRV[input.freq][reseau] ?? [] : JES_KRV[input.freq];
  // The tables of the standard run to 2 200 m, the end of the domain: a length they do not give lies in a
  // part not written here.
  const base = lookup(baseTable, L);
  if (base === null) return { erreur: GAP_ERROR };
  let increase = 0;
  if (input.montage === 'RecJI') {
    if (input.cableRec > 450) {
      const col = (reseau === 'CIT1400' ? 0 : reseau === 'CIT1000' ? 2 : 4) + (input.cableRec > 900 ? 1 : 0);
      increase = JOINT_CABLE[input.freq][joint_cable_row(L)][col];
    }
  } else if (input.cableRec > 0) {
    const bounds = JES_CABLE_BOUNDS[input.freq];
    const column = bounds.findIndex((b) => b >= L);
    const cableBound = Math.ceil(input.cableRec / 50) * 50;
    if (column >= 0 && cableBound <= 1000) {
      const written = JES_CABLE_ROWS[input.freq][cableBound];
      if (!written) return { erreur: GAP_ERROR };
      increase = written[column];
    }
  }
  let g = base + increase;
  const krv: Result['krv'] = { base, majoration: increase, total: 0, citZone: null, pi: null, retenu: null };

  // 7. CIT in the zone
  if (input.elec === 'CC' && input.citZone > 0) {
    if (L > 1650) {
      alertes.push('CIT dans la zone : CdV de plus de 1 650 m, hors du domaine des planches 38 et 39 de l’IN 00657 annexe B2 — majoration du KRV à déterminer (non appliquée).');
    } else if (g < 7 || g > 80) {
      alertes.push('CIT dans la zone : KRV hors des planches 38 et 39 de l’IN 00657 annexe B2 (7 à 80).');
    } else {
      g = round((g * (100 + 10 * input.citZone)) / 100);
      krv.citZone = g;
      if (input.citZoneAuto) {
        const n = input.citZone;
        alertes.push(
          `CIT dans la zone : ${n} CIT de liaison extérieure prise${n > 1 ? 's' : ''} en compte (KRV +${10 * n} %, IN 00657 annexe B2, planches 38 et 39) — à corriger dans « CIT dans la zone » si elle n'est pas dans la zone.`,
        );
      }
    }
  }

  // 8. Information point
  if (input.pi) {
    if (input.freq === '1700') {
      krv.pi = 3;
      g += 3;
    } else {
      const plate = PI_PLATE[input.freq];
      const r = PI_ROWS.findIndex((b) => b >= L);
      const c = PI_COLS.findIndex((b) => b >= input.piDistance);
      if (Number.isNaN(input.piDistance) || input.piDistance <= 0) {
        alertes.push(`PI : distance émetteur – PI à saisir pour la majoration du KRV (IN 00657 annexe C2, planche ${plate}).`);
      } else if (r < 0) {
        alertes.push(`PI : CdV de plus de 850 m, hors du tableau de majoration du KRV (IN 00657 annexe C2, planche ${plate}) : majoration à déterminer.`);
      } else if (c < 0 || PI_TABLE[input.freq][r][c] === null) {
        alertes.push(`PI : distance émetteur – PI hors du tableau de majoration du KRV pour cette longueur (IN 00657 annexe C2, planche ${plate}).`);
      } else {
        krv.pi = PI_TABLE[input.freq][r][c]!;
        g += krv.pi;
      }
    }
  }
  krv.total = g;

  // 9. Kept KRV
  if (!Number.isNaN(input.krvRetenu)) {
    const v = input.krvRetenu;
    if (Number.isInteger(v) && v >= 1 && v <= g - 1) krv.retenu = v;
    else {
      alertes.push(`KRV retenu ${show(v)} ignoré : le réglage particulier réduit le KRV calculé (${g}) à un entier de 1 à ${g - 1} (IN 00657 annexe B2 § 3.2.3 C).`);
    }
  }
  const effective = krv.retenu ?? g;

  // 10–12. Emitter
  const straps = kem_straps(kemTotal);
  const emetteur: Result['emetteur'] = {
    liaisons: straps?.liaisons ?? [],
    puissance: puissance === 'FP' ? [link('M1', 'M3'), link('M2', 'M4'), link('M4', 'M5')] : [link('M1', 'M3')],
    sortie: [],
  };
  let kce: number | null = null;
  let kca: number | null = null;
  let citEm: Result['citEm'] = null;
  if (input.montage === 'EmJI') {
    const ci = EMISSION_CI[reseau];
    kce = ci.kce;
    if (straps) emetteur.sortie = [link(straps.bas, ci.low), link(straps.haut, ci.high)];
    if (reseau === 'CA') citEm = { liaisonsKce: pairs(ci.links), condo: null, liaisonsKca: [] };
    else {
      const cit = EMISSION_CIT[reseau][input.freq];
      kca = cit.kca;
      citEm = { liaisonsKce: pairs(ci.links), condo: pairs(cit.condo)[0], liaisonsKca: pairs(cit.links) };
    }
  } else if (straps) emetteur.sortie = [link(straps.bas, 'E1'), link(straps.haut, 'E2')];

  // 13. Reception
  let kcr: number | null = null;
  let citRec: Result['citRec'] = null;
  let reception: Result['reception'];
  if (input.montage === 'RecJI') {
    const entry = strap_entry(RECEIVER_STRAPS, effective);
    if (!entry) alertes.push(`KRV ${effective} hors du tableau général des KRV du récepteur (IN 00657 annexe B2, planche 37 : 1 à 73).`);
    reception = {
      kind: 'Récepteur',
      a: entry ? link(`R${entry.a}`, 'R1') : null,
      b: entry ? link(`R${entry.b}`, 'R2') : null,
      liaisons: entry ? entry.links.map(([x, y]) => link(`R${x}`, `R${y}`)) : [],
      branchement: [link('8', 'V2'), link('9', 'V3'), link('R1', 'R2')],
      recepteur: [link('C', 'C2')],
    };
    if (reseau !== 'CA') {
      kcr = KCR[reseau][input.freq];
      if (reseau === 'CIT1400') {
        const w = RECEPTION_CIT[input.freq];
        citRec = { condo: pairs(w.condo)[0], liaisons: pairs(w.links) };
      } else {
        alertes.push('CIT-1000 CD : branchements de la CIT à réaliser pour le KCR indiqué (repérage IN 00657 annexe B2, planche 40), non détaillés par l’IN.');
      }
    }
  } else {
    const entry = strap_entry(BRB_STRAPS, effective);
    if (!entry) alertes.push(`KRV ${effective} hors du tableau général des KRV du BRB (IN 00657 annexe B2, planche 36 : 1 à 80).`);
    reception = {
      kind: 'BRB',
      a: entry ? link(entry.a, 'F1') : null,
      b: entry ? link(entry.b, 'F2') : null,
      liaisons: entry ? entry.links.map(([x, y]) => link(x, y)) : [],
      branchement: [link('S1', 'R1'), link('S2', 'R2')],
      recepteur: [link('C', 'C2')],
    };
  }

  // 14. Limits
  const limits = lookup(LIMITS[input.freq], L);
  if (limits === null) return { erreur: GAP_ERROR };
  const [a, b, c, d, e, f, h] = limits;

  // 15. CV-SJB
  let cvSjb: CvSjb | null = null;
  if (jesa) {
    const v = input.freq === '1700' || input.freq === '2300' ? CV_SJB.V1 : CV_SJB.V2;
    cvSjb =
      input.jesaMontage === 'tension'
        ? { freq: input.freq, montage: 'tension', emission: null, reception: v.tension, kca: 10, kce: v.kce, ubiae: v.utad, irec: [4, 9], urel: [20, 32] }
        : { freq: input.freq, montage: 'courant', emission: v.emission, reception: v.reception, kca: null, kce: null, ubiae: [18, 33], irec: [4, 9], urel: [20, 32] };
  }

  return {
    input,
    reseau,
    compense,
    nc,
    demiPas,
    longueurCalcul,
    puissance,
    kem: { base: kemBase, majoration: kemTotal - kemBase, total: kemTotal },
    krv,
    ka: 10,
    kce,
    kca,
    kcr,
    emetteur,
    citEm,
    citRec,
    reception,
    limites: { uve: [a, b], uvr: [c, d], ubia: [e, f], ur1r2: [0.22, h] },
    cvSjb,
    alertes,
  };
}

/** The calculation of a sheet: nothing when incomplete, the `erreur` record, or the result with the external-link alert. */
export function calculate_sheet(identification: Record<string, string>): Outcome {
  const input = input_of(identification);
  if (!input) return null;
  const result = calculate(input);
  if (!is_valid(result)) return result;
  if (input.elec === 'CC' && (identification.liaisonSur ?? '').trim() === 'CIT' && (identification.citZone ?? '').trim() === '') {
    const others = [1, 2, 3].map((n) => (identification[`liaison${n}Type`] ?? '').trim()).filter((t) => t && !CIT_TYPE.test(t));
    if (others.length > 0) {
      result.alertes.push(
        `CIT de liaison extérieure ${others.join(', ')} : type hors des planches 38 et 39 de l’IN 00657 annexe B2 (CIT 1000 CD, 1000 CE, 1400 CT1), majoration du KRV non déterminée — indiquer « CIT dans la zone » si elle s'applique.`,
      );
    }
  }
  return result;
}

/** The frequency of a CV-SJB (its variant: V1 for 1 700 and 2 300 Hz, V2 for 2 000 and 2 600 Hz). */
export function cv_sjb_frequency(cv: CvSjb): number {
  return cv.freq === '1700' || cv.freq === '2300' ? CV_SJB.V1.frequency : CV_SJB.V2.frequency;
}

/** The straps a strap set of the CV-SJB closes: SVMS on the reception box, SDCP on the emission box. */
export function strap_set(name: string | null): { svms: string[]; sdcp: string[] } {
  if (name === 'C+C1') return { svms: ['B2 – C1'], sdcp: ['2 – 3'] };
  if (name === 'C+C1+C2') return { svms: ['B2 – C1', 'C1 – C2'], sdcp: ['2 – 3', '3 – 4'] };
  return { svms: [], sdcp: [] };
}

/** The equipment rows, in order. */
export const EQUIPMENT: [string, string][] = [
  ['emetteur', 'Émetteur'], ['tadEm', 'TAd'], ['svaEm', 'SVa'], ['baEm', 'BA'], ['citEm', 'Terminaison sur JI : CIT'], ['bia', 'BIA'],
  ['baJi', 'Terminaison sur JI : BA'], ['svaRec', 'SVa (réception)'], ['tadJi', 'Terminaison sur JI : TAd'], ['brb', 'BRB'],
  ['recepteur', 'Récepteur'], ['citRec', 'Terminaison sur JI : CIT (réception)'],
  ['sjbBia', 'BIA'], ['sjbBer', 'BER'], ['sjbShr', 'ShR'], ['sjbTad', 'TAd'], ['sjbRk', 'RK'],
];

/** The equipment the chosen terminations do not use; empty when the result is not valid. */
export function absent_equipment(outcome: Outcome): Set<string> {
  const out = new Set<string>();
  if (!is_valid(outcome)) return out;
  const { montage } = outcome.input;
  if (montage === 'EmJI') ['tadEm', 'svaEm', 'baEm'].forEach((k) => out.add(k));
  else out.add('citEm');
  if (montage === 'RecJI') {
    out.add('bia');
    out.add('brb');
    if (outcome.reseau === 'CA') out.add('citRec');
  } else ['baJi', 'tadJi', 'citRec'].forEach((k) => out.add(k));
  if (!outcome.cvSjb) ['sjbBia', 'sjbBer', 'sjbShr', 'sjbTad', 'sjbRk'].forEach((k) => out.add(k));
  return out;
}

/** Current to set on a CV-SJB from the supply voltage and the measured current (MT 32131 step 6). */
export function cv_sjb_current(u: number, ir: number): { majoration: number; courant: number } | null {
  if (!(u > 0) || !(ir > 0)) return null;
  const p = (25 / 3) * u - 177.5;
  return { majoration: Math.round(p * 10) / 10, courant: ir * (1 + p / 100) };
}

/**
 * Reduced KRV for a high residual voltage (IN 00657 annexe B2 § 3.2.3 C), from the KRV in use: the kept
 * one when a particular adjustment applies, as the panel says, not the calculated total.
 */
export function reduced_krv(result: Result, ur1r2mV: number): number | null {
  if (!(ur1r2mV > 300)) return null;
  const used = result.krv.retenu ?? result.krv.total;
  const max = result.reception.kind === 'BRB' ? 80 : 73;
  return Math.min(max, Math.max(1, round((used * 300) / ur1r2mV)));
}

// ---- Limits and applicability on the sheet -------------------------------------------------------------

type Pair = [number | null, number | null];
const pair = (min: number, max: number): Pair => [min, max];

/** The relevés of nature "Étalonnage", latest date first. */
function calibrations(releves: { date: string; nature: string; values: Record<string, string> }[]) {
  return releves.filter((r) => r.nature === 'Étalonnage').sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

/**
 * The computed limits [min, max] of a measure of a `cdv-um71-cb` relevé, first rule that applies: no limits
 * for UBIA with a receiver; the intervention limits for a relevé that is not a calibration; UBIAR ± 20 % of
 * the last calibration; the calculation's limits; else the calibration limits typed in the identification.
 * Null when there are none.
 */
export function um71_limits(
  key: string,
  nature: string,
  identification: Record<string, string>,
  releves: { date: string; nature: string; values: Record<string, string> }[],
  outcome: Outcome = calculate_sheet(identification),
): Pair | null {
  const valid = is_valid(outcome) ? outcome : null;
  if (key === 'ubia' && valid && valid.reception.kind !== 'BRB') return null;
  if (nature && nature !== 'Étalonnage') {
    const min = num(identification[`li_${key}_mini`]);
    const max = num(identification[`li_${key}_maxi`]);
    if (!Number.isNaN(min) || !Number.isNaN(max)) return [Number.isNaN(min) ? null : min, Number.isNaN(max) ? null : max];
  }
  if (key === 'ubiar' && valid?.cvSjb) {
    const last = calibrations(releves).find((r) => !Number.isNaN(num(r.values.ubiar)));
    if (!last) return null;
    const v = num(last.values.ubiar);
    return pair(round(v * 80) / 100, round(v * 120) / 100);
  }
  if (valid) {
    const l = valid.limites;
    const s = valid.cvSjb;
    const computed: Record<string, Pair | undefined> = {
      uve: l.uve, uvr: l.uvr, ubia: l.ubia, ur1r2: l.ur1r2, ir: s?.irec, ubiae: s?.ubiae, urel: s?.urel,
    };
    if (computed[key]) return computed[key]!;
  }
  const min = num(identification[`et_${key}_mini`]);
  const max = num(identification[`et_${key}_maxi`]);
  if (Number.isNaN(min) && Number.isNaN(max)) return null;
  return [Number.isNaN(min) ? null : min, Number.isNaN(max) ? null : max];
}

/** The relevé numbers the completion meter counts for this calculation. */
export function um71_counted_measures(outcome: Outcome): string[] {
  const out = ['ube', 'ibe', 'uem', 'uve', 'uvr', 'ubr', 'ibr', 'ur1r2'];
  const valid = is_valid(outcome) ? outcome : null;
  if (!valid || valid.reception.kind === 'BRB') out.push('ubia');
  if (valid?.cvSjb) out.push('uber', 'iber', 'ir', 'ubiae', 'ubiar', 'urel');
  return out;
}

/** Why an identification field does not apply to this sheet, or null when it does. */
export function um71_not_applicable(key: string, id: Record<string, string>): string | null {
  const cc = (id.electrification ?? '').trim() === '1500 V continu';
  const montage = (id.montage ?? '').trim();
  const jes = montage === 'Émission et réception sur JES';
  const recJi = montage === 'Réception sur joint isolant';
  const jesa = (id.jesa ?? '').trim();
  switch (key) {
    case 'cit':
      if (!cc) return 'Sans objet en 25 kV ou voie non électrifiée';
      return jes ? 'Sans objet : CdV sans extrémité sur joint isolant' : null;
    case 'citZone':
      return cc ? null : 'IN 00657 annexe B2, planches 38 et 39 : lignes électrifiées en 1500 V';
    case 'jesa':
      return recJi
        ? 'Pas de JESA en réception sur joint isolant : le JESA complète une réception sur boucle dans un JES (IN 00657 annexe B1 § 5.2.2)'
        : null;
    case 'jesaMontage':
      return recJi || !jesa || jesa === SANS_JESA ? 'Sans JESA' : null;
    case 'piDistance':
      if ((id.pi ?? '').trim() !== 'avec PI') return 'Sans PI';
      return (id.frequence ?? '').trim() === '1700'
        ? '1 700 Hz : majoration de 3 quelle que soit la position de la PI (IN 00657 annexe C2, planche 31)'
        : null;
    default:
      return null;
  }
}
