// "Lampes de signalisation": the lamp sections. Their rows are built from the lamp tables shared with the lamp
// test sheets; figures those tables do not hold (other lamps, periods, maker boxes) belong to the regulation
// and the makers and are never written here: such a section says what it lacks.
import { normalise_blanks } from './normalise';

export interface LampSection {
  id: string;
  title: string;
  intro?: string;
  columns: string[];
  rows: string[][];
  /** False when the applicable tables hold rows this memo does not. */
  complete: boolean;
}

/** 400 Hz lamps shared with the lamp test sheets: nominal = max; min with KVB / without KVB. */
export const LAMPS_400HZ: { lamp: string; nominal: string; minKvb: string; minNoKvb: string; watts: number }[] = [
  { lamp: '7,2 V 15 W', nominal: '7,2 V', minKvb: '6,5 V', minNoKvb: '6,8 V', watts: 15 },
  { lamp: '6,5 V 25 W', nominal: '6,5 V', minKvb: '5,9 V', minNoKvb: '6,2 V', watts: 25 },
  { lamp: '8 V 3 W', nominal: '8 V', minKvb: '7,6 V', minNoKvb: '7,6 V', watts: 3 },
];

export const LAMPS_DATZD: { lamp: string; supply: string; min: string; nominal: string; max: string; period: string }[] = [
  { lamp: '7,2 V 15 W', supply: '127 V 400 Hz (N.S1)', min: '6,8 V', nominal: '7,2 V', max: '7,2 V', period: '48 mois' },
  { lamp: '19,4 V 25 W', supply: '24 V continu', min: '17,5 V', nominal: '19,4 V', max: '21,3 V', period: '48 mois' },
];

/** Controlled current by lamp power, mA: nominal, min, max. */
export const CONTROLLED_CURRENT: Record<number, [number, number, number]> = {
  15: [150, 135, 165],
  25: [267, 240, 294],
  30: [300, 270, 330],
  45: [472, 425, 519],
  50: [530, 477, 583],
  75: [795, 716, 875],
};
const COMPUTERISED_BOX: Record<number, [number, number, number]> = {
  15: [134, 121, 147],
  25: [237, 213, 261],
};

export function current_text(c: [number, number, number] | undefined): string {
  return c ? `${c[0]} mA (${c[1]} à ${c[2]})` : '—';
}

const USUAL_LIMITS: string[][] = [
  ['6,5 V', '6,2', '6,8', '5,9', '7,2'],
  ['7,2 V', '6,8', '7,6', '6,5', '7,9'],
  ['7,7 V', '7,3', '8,1', '6,9', '8,5'],
  ['8 V', '7,6', '8,4', '7,2', '8,8'],
  ['19 V', '18,1', '20,0', '17,1', '20,9'],
  ['19,4 V', '18,4', '20,4', '17,5', '21,3'],
  ['120 V', '114', '126', '108', '132'],
  ['220 V', '209', '231', '198', '242'],
];

const pending = (id: string, title: string, intro: string): LampSection => ({ id, title, intro, columns: [], rows: [], complete: false });

const SUPPLY_400HZ = '127 V 400 Hz (N.S1)';

/** One row per lamp the tables name, with its supply and use. */
function lamp_types(): string[][] {
  const rows = new Map<string, string[]>();
  for (const l of LAMPS_400HZ) rows.set(l.lamp, [l.lamp, l.nominal, `${l.watts} W`, SUPPLY_400HZ, 'Feux des signaux lumineux']);
  for (const l of LAMPS_DATZD) {
    const known = rows.get(l.lamp);
    if (known) known[4] = `${known[4]} ; feux DATZD`;
    else rows.set(l.lamp, [l.lamp, l.nominal, l.lamp.replace(/^.* (\d+ W)$/, '$1'), l.supply, 'Feux DATZD']);
  }
  return [...rows.values()];
}

function tolerance_rows(): string[][] {
  return [
    ...LAMPS_400HZ.flatMap((l) => [
      [`${SUPPLY_400HZ}, avec KVB`, l.lamp, l.minKvb, l.nominal, l.nominal],
      [`${SUPPLY_400HZ}, sans KVB`, l.lamp, l.minNoKvb, l.nominal, l.nominal],
    ]),
    ...LAMPS_DATZD.map((l) => [`${l.supply}, feux DATZD`, l.lamp, l.min, l.nominal, l.max]),
  ];
}

export const LAMP_SECTIONS: LampSection[] = [
  {
    id: 'feux',
    title: 'Lampes des feux (400 Hz, technologie N.S1)',
    intro: 'Tensions aux bornes de la lampe ; la tension minimale dépend de la présence du KVB.',
    columns: ['Lampe', 'U nominal', 'U max', 'U min avec KVB', 'U min sans KVB', 'Intensité BKF'],
    rows: LAMPS_400HZ.map((l) => [l.lamp, l.nominal, l.nominal, l.minKvb, l.minNoKvb, current_text(CONTROLLED_CURRENT[l.watts])]),
    complete: true,
  },
  {
    id: 'datzd',
    title: 'Lampes des feux DATZD',
    columns: ['Lampe', 'Alimentation', 'U min', 'U nominal', 'U max', 'Remplacement'],
    rows: LAMPS_DATZD.map((l) => [l.lamp, l.supply, l.min, l.nominal, l.max, `tous les ${l.period}`]),
    complete: true,
  },
  {
    id: 'types',
    title: 'Types de lampes',
    intro: 'Les lampes que nomment les tableaux de ce mémo, avec leur alimentation et leur emploi.',
    columns: ['Lampe', 'U nominale', 'Puissance', 'Alimentation', 'Emploi'],
    rows: lamp_types(),
    complete: false,
  },
  {
    id: 'emploi',
    title: 'Quelle lampe pour quel signal (signalisation lumineuse)',
    intro: 'La lampe à monter selon le signal et son alimentation.',
    columns: ['Signal', 'Alimentation', 'Lampe'],
    rows: LAMPS_DATZD.map((l) => ['Feux DATZD', l.supply, l.lamp]),
    complete: false,
  },
  pending('carres', 'Carrés violets', 'Lampes des carrés violets et de leurs feux blancs de manœuvre.'),
  pending('pn-lampes', 'Lampes des signaux routiers de PN', 'Lampes des feux rouges clignotants routiers des passages à niveau.'),
  pending('mecanique', 'Signalisation mécanique', 'Lampes d’éclairage des signaux mécaniques (cibles, disques, guidons).'),
  {
    id: 'tolerances',
    title: 'Tolérances de réglage selon l’alimentation',
    intro: 'Plage de réglage de la tension aux bornes de la lampe, selon son alimentation.',
    columns: ['Alimentation', 'Lampe', 'U min', 'U nominale', 'U max'],
    rows: tolerance_rows(),
    complete: false,
  },
  {
    id: 'periodicites',
    title: 'Règle de remplacement des lampes (LD / DN)',
    intro: 'Périodicité de remplacement préventif des lampes.',
    columns: ['Lampes', 'Remplacement'],
    rows: LAMPS_DATZD.map((l) => [`Feux DATZD, ${l.lamp}`, `tous les ${l.period}`]),
    complete: false,
  },
  pending('tiv', 'Remplacement des lampes des TIV et pictogrammes', 'Périodicité de remplacement des lampes des TIV lumineux et des pictogrammes.'),
  pending('pn', 'Remplacement des lampes de PN', 'Périodicité de remplacement des lampes des signaux de passage à niveau.'),
  {
    id: 'usuelles',
    title: 'Tensions limites usuelles',
    columns: ['U nominale', 'Min à 5 %', 'Max à 5 %', 'Min à 10 %', 'Max à 10 %'],
    rows: USUAL_LIMITS,
    complete: true,
  },
  {
    id: 'intensites',
    title: 'Intensité contrôlée (mA)',
    columns: ['Puissance', 'Intensité contrôlée', 'Caisson informatisé'],
    rows: Object.entries(CONTROLLED_CURRENT).map(([w, c]) => [`${w} W`, current_text(c), current_text(COMPUTERISED_BOX[Number(w)])]),
    complete: true,
  },
  {
    id: 'baf',
    title: 'Tension de sortie du bloc N.S1 BAF 24',
    columns: ['Sortie', 'Min', 'Nominal', 'Max'],
    rows: [
      ['Générale', '121 V', '127 V', '133 V'],
      ['Prise 139 V', '121 V', '127 V', '139 V'],
    ],
    complete: true,
  },
  pending('tml', 'Caissons TML', 'Caissons de feux TML : lampes et réglages selon le constructeur.'),
  pending('temporaires', 'Signaux temporaires (LTV, signaux provisoires caténaires)', 'Lampes des signaux temporaires : LTV lumineuses et signaux provisoires caténaires.'),
];

/** The number of distinct lamps the written rows name. */
export function distinct_lamps(): number {
  return new Set([...LAMPS_400HZ.map((l) => l.lamp), ...LAMPS_DATZD.map((l) => l.lamp)]).size;
}

/**
 * The sections a search shows: without a query every section; with one, a section whose title or introduction
 * matches with all its rows, otherwise only its matching rows; sections left without rows are hidden.
 */
export function search_lamps(query: string): LampSection[] {
  const q = normalise_blanks(query);
  if (!q) return LAMP_SECTIONS;
  const has = (t: string) => normalise_blanks(t).includes(q);
  const out: LampSection[] = [];
  for (const section of LAMP_SECTIONS) {
    const rows = has(section.title) || has(section.intro ?? '') ? section.rows : section.rows.filter((r) => r.some(has));
    if (rows.length > 0) out.push({ ...section, rows });
  }
  return out;
}
