// Insulation of a floating battery by the voltmeter method: the acceptance criteria, the meters and their
// internal resistance, the calculation of R+, R− and the overall insulation, and the texts of the verdict.
import { french, megohms, num, ohms } from './numbers';

// ---- Acceptance criteria -----------------------------------------------------------------------------------

export interface Criterion {
  id: string;
  group: string;
  label: string;
  /** Ω; null for the criterion whose threshold is typed. */
  threshold: number | null;
  rule: string;
}

export const CRITERIA: Criterion[] = [
  {
    id: 'service-int',
    group: 'Installation en service',
    label: '24 V poste',
    threshold: 100_000,
    rule: 'Installation en service, circuits intérieurs (24 V poste) : > 0,1 MΩ.',
  },
  {
    id: 'service-ext',
    group: 'Installation en service',
    label: '24 V ligne',
    threshold: 50_000,
    rule: 'Installation en service, circuits extérieurs (24 V ligne) : > 0,05 MΩ.',
  },
  {
    id: 'new-poste',
    group: 'Installation neuve',
    label: '24 ou 8 V poste',
    threshold: 10_000_000,
    rule: 'Installation nouvelle, alimentation 24 ou 8 V poste : > 10 MΩ (la plus élevée possible).',
  },
  {
    id: 'new-ligne',
    group: 'Installation neuve',
    label: '24 ou 8 V ligne',
    threshold: 2_500_000,
    rule: 'Installation nouvelle, alimentation 24 ou 8 V ligne : > 2,5 MΩ (la plus élevée possible).',
  },
  {
    id: 'temp-int',
    group: 'Installation provisoire',
    label: '24 V poste',
    threshold: 1_000_000,
    rule: 'Installation provisoire : au moins 10 × la valeur de maintenance (10 × 0,1 MΩ).',
  },
  {
    id: 'temp-ext',
    group: 'Installation provisoire',
    label: '24 V ligne',
    threshold: 500_000,
    rule: 'Installation provisoire : au moins 10 × la valeur de maintenance (10 × 0,05 MΩ).',
  },
  { id: 'custom', group: 'Autre', label: 'Seuil personnalisé', threshold: null, rule: 'Seuil saisi manuellement.' },
];

export const CRITERION_GROUPS = [...new Set(CRITERIA.map((c) => c.group))];

export function criterion(id: string): Criterion {
  return CRITERIA.find((c) => c.id === id) ?? CRITERIA[0];
}

/** The threshold in Ω of a criterion (the typed MΩ for "custom"), with the rule to show. */
export function threshold_of(id: string, thresholdMohms: string): { threshold: number | null; rule: string } {
  const c = criterion(id);
  if (c.id !== 'custom') return { threshold: c.threshold, rule: c.rule };
  const m = num(thresholdMohms);
  if (m === null || m <= 0) return { threshold: null, rule: 'Saisir le seuil en MΩ.' };
  return { threshold: m * 1_000_000, rule: c.rule };
}

// ---- Meters --------------------------------------------------------------------------------------------------

export type MeterId = 'ca5003' | 'analog' | 'dmm' | 'custom';

export const METERS: { id: MeterId; label: string; detail: string }[] = [
  { id: 'ca5003', label: 'CA 5003 S', detail: 'Analogique · 20 kΩ/V' },
  { id: 'analog', label: 'Autre voltmètre analogique', detail: 'Sensibilité en kΩ/V × calibre' },
  { id: 'dmm', label: 'Multimètre numérique', detail: 'Impédance d’entrée 10 MΩ' },
  { id: 'custom', label: 'Autre appareil', detail: 'Résistance interne saisie' },
];

export const CALIBRES = [1, 3, 10, 30, 100, 300, 1000];

export interface MeterInput {
  meter: string;
  calibre: string;
  sensitivity: string;
  customKohms: string;
}

export const is_analogue = (meter: string) => meter === 'ca5003' || meter === 'analog';

const positive = (n: number | null) => (n !== null && n > 0 ? n : null);

/** The meter's internal resistance Rv in Ω, or null when an input it needs is missing or not positive. */
export function meter_rv(m: MeterInput): number | null {
  switch (m.meter) {
    case 'ca5003': {
      const calibre = positive(num(m.calibre));
      return calibre === null ? null : 20_000 * calibre;
    }
    case 'analog': {
      const calibre = positive(num(m.calibre));
      const sensitivity = positive(num(m.sensitivity));
      return calibre === null || sensitivity === null ? null : sensitivity * 1000 * calibre;
    }
    case 'dmm':
      return 10_000_000;
    case 'custom': {
      const k = positive(num(m.customKohms));
      return k === null ? null : k * 1000;
    }
    default:
      return null;
  }
}

/** Warnings on the meter itself, shown before the notes of the calculation. */
export function meter_warnings(m: MeterInput): string[] {
  if (m.meter === 'analog') {
    const s = positive(num(m.sensitivity));
    if (s !== null && s * 1000 < 10_000) return [`Voltmètre interdit : sensibilité inférieure à ${french(10_000)} Ω/V.`];
  }
  if (m.meter === 'dmm') {
    return ['Multimètre numérique à éviter : les appareils à haute impédance (FLUKE 187, 189, 287) sont interdits, le résultat est erroné.'];
  }
  if (m.meter === 'custom') {
    const rv = meter_rv(m);
    if (rv !== null && rv > 10_000_000) return ['Impédance supérieure à 10 MΩ : résultat erroné, appareil interdit pour cette méthode.'];
  }
  return [];
}

/** The smallest usual calibre that is not below U, or null. */
export function advised_calibre(u: number | null): number | null {
  if (u === null || u <= 0) return null;
  return CALIBRES.find((c) => c >= u) ?? null;
}

// ---- The calculation --------------------------------------------------------------------------------------------

export type Status = 'incomplete' | 'invalid' | 'good' | 'fault';
export type Pole = 'both' | 'plus' | 'minus' | 'none';

export interface Inputs {
  /** Battery voltage U. */
  u: number | null;
  /** U+T, plus pole to earth. */
  pPlus: number | null;
  /** U−T, minus pole to earth, typed as an absolute value. */
  pMinus: number | null;
  /** Internal resistance of the voltmeter, Ω. */
  rv: number | null;
  /** Acceptance threshold, Ω. */
  threshold: number | null;
  /** The calibre of an analogue meter (the three readings are taken on it), else null. */
  calibre: number | null;
}

export interface Result {
  status: Status;
  /** Notes of the calculation, in order. */
  notes: string[];
  d?: number;
  rPlus?: number;
  rMinus?: number;
  riso?: number;
  /** Riso / U, Ω/V. */
  perVolt?: number;
  pole?: Pole;
}

export const NOTES = {
  noThreshold: 'Compléter le critère d’acceptation pour conclure.',
  uNotPositive: 'La tension totale U doit être positive.',
  plusNegative: 'U+T négative : la polarité + doit être positive par rapport à la terre. Possible mélange avec une autre batterie.',
  minusNegative: 'Saisir U−T en valeur absolue.',
  bothZero: 'U+T et U−T sont nuls : vérifier le raccordement à la terre (résistance de sécurité 5 kΩ).',
  incoherent: 'U+T + U−T dépasse U de plus de 2 % : refaire les mesures, elles ne sont pas cohérentes.',
  // The two readings add up to the whole voltage: the formula gives a nil insulation (R = Rv × 0), a dead fault.
  sumReachesU: 'U+T + U−T ≈ U : isolement nul à la précision de la mesure, défaut franc.',
  imprecise: 'U+T + U−T est très proche de U : résultat peu précis, l’isolement réel peut être plus élevé.',
};

export function calibre_note(calibre: number): string {
  return `Une lecture dépasse le calibre ${french(calibre)} V : U, U+T et U−T se mesurent au même calibre, passer au calibre supérieur et refaire les trois mesures.`;
}

/**
 * R+ = Rv × D / P−, R− = Rv × D / P+, Riso = Rv × D / (P+ + P−) with D = U − P+ − P−.
 *
 * The readings adding up to U (D ≤ 0, within 2 % of U) are the limit of the same formulas: D = 0, a nil
 * insulation on the pole(s) whose opposite reading is not nil. Reading them as an insulation beyond the
 * meter's range would call a dead short "good" while a reading a hair away from it is a fault.
 */
export function insulation(i: Inputs): Result {
  const { u, pPlus, pMinus, rv, threshold } = i;
  if (u === null || pPlus === null || pMinus === null || rv === null) return { status: 'incomplete', notes: [] };
  if (threshold === null) return { status: 'incomplete', notes: [NOTES.noThreshold] };
  if (u <= 0) return { status: 'invalid', notes: [NOTES.uNotPositive] };
  if (pPlus < 0) return { status: 'invalid', notes: [NOTES.plusNegative] };
  if (pMinus < 0) return { status: 'invalid', notes: [NOTES.minusNegative] };
  if (pPlus + pMinus === 0) return { status: 'invalid', notes: [NOTES.bothZero] };
  const notes: string[] = [];
  if (i.calibre !== null && (u > i.calibre || pPlus > i.calibre || pMinus > i.calibre)) notes.push(calibre_note(i.calibre));
  let d = u - pPlus - pMinus;
  if (d <= 0) {
    if (d < -0.02 * u) return { status: 'invalid', notes: [...notes, NOTES.incoherent] };
    d = 0;
    notes.push(NOTES.sumReachesU);
  } else if (d < 0.03 * u) {
    notes.push(NOTES.imprecise);
  }
  const rPlus = pMinus === 0 ? Infinity : (rv * d) / pMinus;
  const rMinus = pPlus === 0 ? Infinity : (rv * d) / pPlus;
  const riso = (rv * d) / (pPlus + pMinus);
  const plusLow = rPlus < threshold;
  const minusLow = rMinus < threshold;
  const pole: Pole = plusLow && minusLow ? 'both' : plusLow ? 'plus' : minusLow ? 'minus' : 'none';
  return {
    status: riso >= threshold ? 'good' : 'fault',
    notes,
    d,
    rPlus,
    rMinus,
    riso,
    perVolt: riso / u,
    pole,
  };
}

/** Title and text of the verdict. */
export function verdict(r: Result): { title: string; text: string } {
  switch (r.status) {
    case 'incomplete':
      return { title: 'En attente des mesures', text: 'Renseignez U, P+ et P− pour obtenir l’isolement.' };
    case 'invalid':
      return { title: 'Mesures à vérifier', text: r.notes[0] ?? 'Les valeurs saisies ne permettent pas de calculer.' };
    case 'good':
      return { title: `Isolement bon · ${ohms(r.riso)}`, text: 'Aucun pôle ne descend sous le seuil d’acceptation.' };
    case 'fault': {
      const text =
        r.pole === 'both'
          ? 'Les deux pôles fuient vers la terre.'
          : r.pole === 'plus'
            ? 'Fuite côté pôle + : R+ est sous le seuil.'
            : r.pole === 'minus'
              ? 'Fuite côté pôle − : R− est sous le seuil.'
              : 'L’isolement global est sous le seuil (fuites réparties sur les deux pôles).';
      return { title: `Défaut d’isolement · ${ohms(r.riso)}`, text };
    }
  }
}

// ---- The calculator's inputs, kept on the workstation ---------------------------------------------------------------

export const INSULATION_KEY = 'qvs.tools.insulation';

export interface InsulationForm extends MeterInput {
  u: string;
  pPlus: string;
  pMinus: string;
  criterion: string;
  thresholdMohms: string;
  cableReading: string;
  cableKm: string;
}

export const INSULATION_DEFAULTS: InsulationForm = {
  meter: 'ca5003',
  calibre: '30',
  sensitivity: '20',
  customKohms: '',
  u: '',
  pPlus: '',
  pMinus: '',
  criterion: 'service-int',
  thresholdMohms: '1',
  cableReading: '',
  cableKm: '',
};

/** The stored form: every known text field taken when it is text, the defaults for the rest. */
export function read_insulation_form(stored: string | null): InsulationForm {
  const out = { ...INSULATION_DEFAULTS };
  let parsed: unknown;
  try {
    parsed = stored ? JSON.parse(stored) : null;
  } catch {
    parsed = null;
  }
  if (parsed && typeof parsed === 'object') {
    for (const key of Object.keys(out) as (keyof InsulationForm)[]) {
      const v = (parsed as Record<string, unknown>)[key];
      if (typeof v === 'string') out[key] = v;
    }
  }
  if (!METERS.some((m) => m.id === out.meter)) out.meter = INSULATION_DEFAULTS.meter;
  if (!CRITERIA.some((c) => c.id === out.criterion)) out.criterion = 'service-int';
  return out;
}

/** The calculation of a form. */
export function compute_form(f: InsulationForm): { result: Result; warnings: string[]; rv: number | null; threshold: number | null; rule: string } {
  const rv = meter_rv(f);
  const { threshold, rule } = threshold_of(f.criterion, f.thresholdMohms);
  const calibre = is_analogue(f.meter) ? num(f.calibre) : null;
  const result = insulation({ u: num(f.u), pPlus: num(f.pPlus), pMinus: num(f.pMinus), rv, threshold, calibre });
  return { result, warnings: meter_warnings(f), rv, threshold, rule };
}

/** The meter as the copied result names it: "CA 5003 S · calibre 30 V · Rv 600 kΩ". */
export function meter_line(f: MeterInput): string {
  const m = METERS.find((x) => x.id === f.meter) ?? METERS[0];
  const parts = [m.label];
  if (is_analogue(f.meter)) parts.push(`calibre ${f.calibre.trim() || '—'} V`);
  parts.push(`Rv ${ohms(meter_rv(f))}`);
  return parts.join(' · ');
}

/** The six lines of "Copier le résultat". */
export function result_lines(f: InsulationForm): string[] {
  const { result, threshold } = compute_form(f);
  const c = criterion(f.criterion);
  const show = (t: string) => (t.trim() === '' ? '—' : t.trim());
  return [
    'Calcul d’isolement — méthode du voltmètre',
    `Appareil : ${meter_line(f)}`,
    `U = ${show(f.u)} V · U+T = ${show(f.pPlus)} V · U−T = ${show(f.pMinus)} V`,
    `Riso = ${ohms(result.riso)} · R+ = ${ohms(result.rPlus)} · R− = ${ohms(result.rMinus)}`,
    `Critère : ${c.group} · ${c.label} · seuil ${megohms(threshold)}`,
    verdict(result).title,
  ];
}

// ---- Cable check with a megohmmeter ---------------------------------------------------------------------------------

export interface CableLine {
  label: string;
  quotient: number;
  conform: boolean | null;
}

/** "Câble neuf" (100 MΩ·km) and "Câble en service" (10 MΩ·km) for a length L > 0; the reading in MΩ. */
export function cable_check(readingText: string, kmText: string): CableLine[] {
  const km = num(kmText);
  if (km === null || km <= 0) return [];
  const reading = num(readingText);
  return [
    ['Câble neuf', 100],
    ['Câble en service', 10],
  ].map(([name, k]) => {
    const quotient = (k as number) / km;
    return {
      label: `${name} · ${k} MΩ·km ÷ ${french(km, 3)} km = ${french(quotient, 3)} MΩ`,
      quotient,
      conform: reading === null ? null : reading >= quotient,
    };
  });
}

// ---- Gauge ----------------------------------------------------------------------------------------------------------

/** The position of a resistance on the gauge, 0 to 1, logarithmic from 10⁴ to 5 × 10⁸ Ω. */
export function gauge_position(r: number | null | undefined): number {
  if (r === null || r === undefined || Number.isNaN(r)) return 0;
  if (!Number.isFinite(r)) return 1;
  const lo = Math.log10(1e4);
  const hi = Math.log10(5e8);
  const x = (Math.log10(Math.max(r, 1e-9)) - lo) / (hi - lo);
  return Math.min(1, Math.max(0, x));
}
