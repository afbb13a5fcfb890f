// Setting of a signal-lamp transformer N.S1-T1-1/10/20-P (400 Hz): which two primary terminals to put the line
// on so that the light gets its nominal voltage, from a voltage measured at the light or at the primary.
import { volts } from './numbers';

export const LEFT_TERMINALS = ['P1', 'P5', '1P5'] as const;
export const RIGHT_TERMINALS = ['P2', 'P10', '1P10'] as const;
export const TERMINALS = [...LEFT_TERMINALS, ...RIGHT_TERMINALS];

export type Column = 'w15' | 'w25' | 'diodes';

export interface Coupling {
  id: string;
  left: string;
  right: string;
  /** Primary arrival voltage that gives the load's nominal voltage, by load column. */
  v: Record<Column, number>;
}

const c = (id: string, left: string, right: string, w15: number, w25: number, diodes: number): Coupling => ({
  id,
  left,
  right,
  v: { w15, w25, diodes },
});

export const COUPLINGS: Coupling[] = [
  c('A', 'P1', 'P2', 87, 83, 92),
  c('B', 'P5', 'P2', 90.5, 86.5, 95.5),
  c('C', '1P5', 'P2', 93.5, 89, 98.5),
  c('D', 'P1', 'P10', 95, 90.5, 100),
  c('E', 'P5', 'P10', 97.5, 93.5, 103.5),
  c('F', '1P5', 'P10', 100.5, 96.5, 107),
  c('G', 'P1', '1P10', 102, 97.5, 108),
  c('H', 'P5', '1P10', 105, 100.5, 112),
  c('I', '1P5', '1P10', 109.5, 104, 115),
];

export const terminals_of = (k: Coupling) => `${k.left} / ${k.right}`;

export interface Load {
  id: string;
  label: string;
  detail: string;
  secondary: string;
  column: Column;
  nominal: number;
  /** Bottom of the range with KVB and without; the same for loads without the KVB choice. */
  minKvb: number;
  minNoKvb: number;
  max: number;
  kvbChoice: boolean;
}

export const LOADS: Load[] = [
  { id: 'l15', label: '1 lampe 7,2 V 15 W', detail: 'Feu à une lampe', secondary: 'S1 – S2', column: 'w15', nominal: 7.2, minKvb: 6.5, minNoKvb: 6.8, max: 7.2, kvbChoice: true },
  { id: 'l25', label: '1 lampe 6,5 V 25 W', detail: 'Divergence 20°', secondary: 'S1 – S2', column: 'w25', nominal: 6.5, minKvb: 5.9, minNoKvb: 6.2, max: 6.5, kvbChoice: true },
  { id: '2l15', label: '2 lampes 7,2 V 15 W en série', detail: 'Mesure sur une lampe', secondary: 'S1 – S3', column: 'w15', nominal: 7.2, minKvb: 6.5, minNoKvb: 6.8, max: 7.2, kvbChoice: true },
  { id: '2l25', label: '2 lampes 6,5 V 25 W en série', detail: 'Mesure sur une lampe', secondary: 'S1 – S3', column: 'w25', nominal: 6.5, minKvb: 5.9, minNoKvb: 6.2, max: 6.5, kvbChoice: true },
  { id: 'diodes', label: '1 ou 2 modules à diodes 8 W', detail: 'En parallèle', secondary: 'S1 – S3', column: 'diodes', nominal: 15.5, minKvb: 15, minNoKvb: 15, max: 16, kvbChoice: false },
];

export const DEFAULT_COUPLING = 'I';

/** The coupling of two picked terminals, or null when both are on the same side ("couplage impossible"). */
export function coupling_of(a: string, b: string): Coupling | null {
  return COUPLINGS.find((k) => (k.left === a && k.right === b) || (k.left === b && k.right === a)) ?? null;
}

/** Picking a terminal keeps the last two picked. */
export function pick_terminal(picked: string[], terminal: string): string[] {
  return [...picked.filter((t) => t !== terminal), terminal].slice(-2);
}

export type Mode = 'light' | 'arrival';
export type Fit = 'Trop haut' | 'Trop bas' | 'Dans la plage';

export interface Row {
  coupling: Coupling;
  voltage: number;
  fit: Fit;
}

export interface Setting {
  arrival: number;
  rows: Row[];
  advised: Row | null;
  /** The title and text of the advice. */
  title: string;
  text: string;
}

const TOLERANCE = 0.000000001;

export function range_of(load: Load, kvb: boolean): { min: number; max: number } {
  return { min: kvb && load.kvbChoice ? load.minKvb : load.minNoKvb, max: load.max };
}

/**
 * From a measured voltage (at the light with the current coupling, or the arrival at the primary): the voltage
 * each coupling gives at the light, its fit in the range, and the advice.
 */
export function setting(load: Load, kvb: boolean, mode: Mode, measured: number | null, current: Coupling | null): Setting | null {
  if (measured === null || measured <= 0) return null;
  if (mode === 'light' && !current) return null;
  const arrival = mode === 'arrival' ? measured : (measured * current!.v[load.column]) / load.nominal;
  const { min, max } = range_of(load, kvb);
  const rows: Row[] = COUPLINGS.map((coupling) => {
    const voltage = (load.nominal * arrival) / coupling.v[load.column];
    const fit: Fit = voltage > max + TOLERANCE ? 'Trop haut' : voltage < min - TOLERANCE ? 'Trop bas' : 'Dans la plage';
    return { coupling, voltage, fit };
  });
  const diodes = load.column === 'diodes';
  const better = (a: Row, b: Row) => (diodes ? a.voltage < b.voltage : a.voltage > b.voltage);
  const inRange = rows.filter((r) => r.fit === 'Dans la plage');
  if (inRange.length > 0) {
    const best = inRange.reduce((a, b) => (better(b, a) ? b : a));
    const nominal = diodes ? '' : ` (nominale ${volts(load.nominal)})`;
    if (current && best.coupling.id === current.id) {
      return {
        arrival,
        rows,
        advised: best,
        title: `Garde le réglage ${best.coupling.id} — ${terminals_of(best.coupling)}`,
        text: `${volts(best.voltage)} au feu : dans la plage, et aucun autre couplage ne fait mieux.`,
      };
    }
    return {
      arrival,
      rows,
      advised: best,
      title: `Mets la ligne sur ${best.coupling.left} et ${best.coupling.right} (${best.coupling.id})`,
      text: `Tension attendue au feu : ${volts(best.voltage)}${nominal}`,
    };
  }
  const notTooHigh = rows.filter((r) => r.fit !== 'Trop haut');
  if (notTooHigh.length > 0) {
    const best = notTooHigh.reduce((a, b) => (b.voltage > a.voltage ? b : a));
    return {
      arrival,
      rows,
      advised: null,
      title: 'Aucun couplage ne tombe dans la plage',
      text: `Au mieux ${volts(best.voltage)} sur ${best.coupling.id} (${terminals_of(best.coupling)}) : la tension d’arrivée est trop faible. Vérifie la ligne 400 Hz (section, longueur, transfo de départ) ; le transfo doit être au plus près du feu.`,
    };
  }
  const lowest = rows.reduce((a, b) => (b.voltage < a.voltage ? b : a));
  return {
    arrival,
    rows,
    advised: null,
    title: 'Aucun couplage ne tombe dans la plage',
    text: `Même sur ${lowest.coupling.id} (${terminals_of(lowest.coupling)}), ${volts(lowest.voltage)} : la tension d’arrivée est trop forte. Vérifie la mesure et l’alimentation en amont.`,
  };
}

export const TRANSFO_NOTES = [
  'Couper l’alimentation avant de déplacer la ligne sur le primaire.',
  'Après le réglage, vérifier le courant contrôlé par le relais BKF : 135 à 165 mA pour une lampe 15 W, 240 à 294 mA pour une lampe 25 W.',
  'Modules à diodes : régler le pont de contrôle sur 80 mA pour un module, 150 mA pour deux.',
  'Régler les feux un par un.',
  'Le transfo doit être placé au plus près du feu.',
];
