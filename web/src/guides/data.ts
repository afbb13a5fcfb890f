// The interactive test guides shown in place of two figures of procedure documents: the burnt insulated-joint
// test and the broken-rail detection test. Their steps are data; the relay-zone classifier and the checks of a
// broken-rail test are pure functions.

export type Connection = 'none' | 'new' | 'kept';
export type RelayState = 'haut' | 'bas' | 'indif';
export type Verdict = 'attendu' | 'admis' | null;

export const CONNECTION_LABELS: Record<Connection, string> = { none: '', new: 'Connexion à placer', kept: 'Connexion maintenue' };
export const RELAY_LABELS: Record<RelayState, string> = { haut: 'Haut', bas: 'Bas', indif: 'Haut ou chute' };
export const VERDICT_LABELS: Record<'attendu' | 'admis', string> = { attendu: '✓ Attendu', admis: 'Admis' };

export const JOINT_FIGURE = 'interactif-joint-brule-ite.png';
export const RAIL_FIGURE = 'interactif-rail-casse-ite.png';

/** The guide a figure stands for, from the last segment of its image path. */
export function guide_of_figure(path: string): 'joint' | 'rail' | null {
  const name = path.split(/[\\/]/).pop() ?? '';
  if (name === JOINT_FIGURE) return 'joint';
  if (name === RAIL_FIGURE) return 'rail';
  return null;
}

export interface JointStep {
  title: string;
  action: string;
  cc1: Connection;
  cc2: Connection;
  shunt: Connection;
  x: RelayState;
  y: RelayState;
  xVerdict: Verdict;
  yVerdict: Verdict;
  xLabel: string;
  yLabel: string;
}

export interface JointTest {
  id: string;
  tab: string;
  title: string;
  reference: string;
  scope: string;
  steps: JointStep[];
}

const INITIAL: JointStep = {
  title: 'État initial',
  action: 'Les deux circuits de voie sont libres et alimentés : relais zX et zY hauts.',
  cc1: 'none',
  cc2: 'none',
  shunt: 'none',
  x: 'haut',
  y: 'haut',
  xVerdict: null,
  yVerdict: null,
  xLabel: 'zX haut',
  yLabel: 'zY haut',
};

type Row = [string, string, Connection, Connection, Connection, RelayState, Verdict, string, RelayState, Verdict, string];
const step = ([title, action, cc1, cc2, shunt, x, xVerdict, xLabel, y, yVerdict, yLabel]: Row): JointStep => ({
  title, action, cc1, cc2, shunt, x, y, xVerdict, yVerdict, xLabel, yLabel,
});
const HOLD = 'Maintien haut ou chute';

export const JOINT_TESTS: JointTest[] = [
  {
    id: 'voie-libre',
    tab: 'Voie libre',
    title: 'Essais successifs à voie libre',
    reference: 'MT32065 § 10.2.1.1.1',
    scope: 'Joints d’extrémité de zone assurant le RCT. Vérifie que le shunt reste détecté avec un joint défaillant.',
    steps: [
      INITIAL,
      ...([
        ['Court-circuit du joint — file 1', 'Poser une connexion de court-circuit sur le joint de la file 1.', 'new', 'none', 'none', 'indif', 'admis', HOLD, 'indif', 'admis', HOLD],
        ['Occupation de zX', 'Connexion maintenue, poser un shunt sur zX au droit du joint.', 'kept', 'none', 'new', 'bas', 'attendu', 'Chute ou maintien bas', 'indif', 'admis', HOLD],
        ['Libération des deux CdV', 'Retirer le shunt, puis la connexion de court-circuit.', 'none', 'none', 'none', 'haut', 'attendu', 'zX haut', 'haut', 'attendu', 'zY haut'],
        ['Court-circuit du joint — file 2', 'Poser une connexion de court-circuit sur le joint de la file 2.', 'none', 'new', 'none', 'indif', 'admis', HOLD, 'indif', 'admis', HOLD],
        ['Occupation de zX', 'Connexion maintenue, poser le shunt sur zX au droit du joint.', 'none', 'kept', 'new', 'bas', 'attendu', 'Chute ou maintien bas', 'indif', 'admis', HOLD],
        ['Libération de zX', 'Retirer le shunt et la connexion. Refaire l’essai à l’autre extrémité du CdV.', 'none', 'none', 'none', 'haut', 'attendu', 'Libération de zX', 'haut', 'attendu', 'Libération de zY'],
      ] as Row[]).map(step),
    ],
  },
  {
    id: 'voie-occupee',
    tab: 'Voie occupée',
    title: 'Essais successifs à voie occupée',
    reference: 'MT32065 § 10.2.1.1.2',
    scope: 'Joints d’extrémité de zone assurant le RCT. Vérifie que la zone voisine ne réalimente pas zX occupée.',
    steps: [
      INITIAL,
      ...([
        ['Occupation de zX', 'Poser un shunt sur zX au droit du joint.', 'none', 'none', 'new', 'bas', 'attendu', 'Chute de zX', 'haut', 'attendu', 'Maintien haut de zY'],
        ['Court-circuit du joint — file 1', 'Shunt maintenu, court-circuiter le joint de la file 1.', 'new', 'none', 'kept', 'bas', 'attendu', 'Maintien bas de zX', 'indif', 'admis', HOLD],
        ['Court-circuit du joint — file 2', 'Retirer le court-circuit de la file 1, puis court-circuiter le joint de la file 2.', 'none', 'new', 'kept', 'bas', 'attendu', 'Maintien bas de zX', 'indif', 'admis', HOLD],
        ['Libération de zX', 'Retirer le shunt et la connexion. En monorail, l’essai porte sur le seul joint présent.', 'none', 'none', 'none', 'haut', 'attendu', 'Libération de zX', 'haut', 'attendu', 'Libération de zY'],
      ] as Row[]).map(step),
    ],
  },
  {
    id: 'simultane',
    tab: 'Simultané',
    title: 'Essai simultané',
    reference: 'MT32065 § 10.2.1.2',
    scope: 'Joints de TV, d’antenne, d’inversion de polarités, ou à côté d’une CI dont le point milieu n’écoule pas le RCT.',
    steps: [
      INITIAL,
      ...([
        ['Occupation de zX', 'Poser un shunt sur zX au droit des joints.', 'none', 'none', 'new', 'bas', 'attendu', 'Chute de zX', 'haut', 'attendu', 'Maintien haut de zY'],
        ['Court-circuit des 2 joints', 'Shunt maintenu, court-circuiter les deux joints en même temps.', 'new', 'new', 'kept', 'bas', 'attendu', 'Maintien bas de zX', 'indif', 'admis', HOLD],
        ['Libération de zX', 'Retirer le shunt et les deux connexions.', 'none', 'none', 'none', 'haut', 'attendu', 'Libération de zX', 'haut', 'admis', 'Maintien haut ou libération'],
        ['Court-circuit des 2 joints', 'Zone libre, court-circuiter à nouveau les deux joints.', 'new', 'new', 'none', 'indif', 'admis', HOLD, 'indif', 'admis', HOLD],
        ['Occupation de zX', 'Connexions maintenues, poser le shunt sur zX.', 'kept', 'kept', 'new', 'bas', 'attendu', 'Maintien bas ou chute', 'indif', 'admis', HOLD],
        ['Libération de zX', 'Retirer le shunt et les connexions.', 'none', 'none', 'none', 'haut', 'attendu', 'Libération de zX', 'haut', 'admis', 'Maintien haut ou libération'],
      ] as Row[]).map(step),
    ],
  },
];

// ---- Broken rail ---------------------------------------------------------------------------------

export type Zone = 'Excitation' | 'Zone 1' | 'Zone 2' | 'Zone 3';

export const excitation_line = (u1: number) => 16 + (u1 - 5.5) * 0.991;
export const deexcitation_line = (u1: number) => 13.3 + (u1 - 4) * 0.977;
export const zone1_boundary = (u1: number) => 18 + (u1 - 5.5) * 1.01;
export const zone3_boundary = (u1: number) => 12 + (u1 - 4) * 0.982;

/** The zone of a measured point (U1, U2), tested in this order. */
export function classify(u1: number, u2: number): Zone {
  if (u1 < 4 || u2 <= zone3_boundary(u1)) return 'Zone 3';
  if (u1 >= 5.5 && u2 > zone1_boundary(u1)) return 'Excitation';
  if (u1 >= 5.5 && u2 > excitation_line(u1)) return 'Zone 1';
  return 'Zone 2';
}

export type Wiring = 'cit' | 'tv' | 'non_electrified';
export type Electrification = '25kv' | '1500v';
export type Outcome = 'ok' | 'ko';

export const WIRINGS: { id: Wiring; label: string; description: string }[] = [
  { id: 'cit', label: 'Avec CIT', description: 'Voie électrifiée, CdV équipé de CIT : 4 débranchements successifs.' },
  { id: 'tv', label: 'Sans CIT (TV)', description: 'Voie électrifiée, CdV équipé de TV (montage monorail) : une liaison à la voie.' },
  { id: 'non_electrified', label: 'Voie non électrifiée', description: 'CdV birail sur voie non électrifiée : une liaison à la voie.' },
];
export const ELECTRIFICATIONS: { id: Electrification; label: string }[] = [
  { id: '25kv', label: '25 kV' },
  { id: '1500v', label: '1 500 V' },
];
export const OUTCOMES: { id: Outcome; label: string }[] = [
  { id: 'ok', label: 'Essai concluant' },
  { id: 'ko', label: 'Essai non concluant' },
];

export interface Point {
  label: string;
  u1: number;
  u2: number;
  /** The relay stays up (energised). */
  up: boolean;
  /** The relay stays up after a shunt is applied and removed. */
  upAfterShunt?: boolean;
}

export const FREE_TRACK: Point = { label: 'Voie libre', u1: 22, u2: 46, up: true };

export interface Disconnection {
  title: string;
  where: string;
  point: Point;
}

export function disconnections(wiring: Wiring, outcome: Outcome): Disconnection[] {
  if (wiring === 'cit') {
    const third: Point = outcome === 'ok' ? { label: 'Déb. 3', u1: 39, u2: 30, up: false } : { label: 'Déb. 3', u1: 36, u2: 47.5, up: true, upAfterShunt: true };
    return [
      { title: 'Débranchement 1', where: 'CIT réception — connexion file 1 (+)', point: { label: 'Déb. 1', u1: 22, u2: 21, up: false } },
      { title: 'Débranchement 2', where: 'CIT réception — connexion file 2 (−)', point: { label: 'Déb. 2', u1: 23, u2: 19.5, up: false } },
      { title: 'Débranchement 3', where: 'CIT émission — connexion file 1 (+)', point: third },
      { title: 'Débranchement 4', where: 'CIT émission — connexion file 2 (−)', point: { label: 'Déb. 4', u1: 37.5, u2: 32, up: false } },
    ];
  }
  const point: Point = outcome === 'ok' ? { label: 'Rail cassé', u1: 30, u2: 27, up: false } : { label: 'Rail cassé', u1: 36, u2: 47.5, up: true, upAfterShunt: true };
  return [{ title: 'Discontinuité', where: 'Une liaison à la voie, à la boîte de desserte', point }];
}

/** |a − b| / max(a, b) × 100. */
export const gap_percent = (a: number, b: number) => (Math.abs(a - b) / Math.max(a, b)) * 100;

/** The comparison of two disconnections of the same CIT (1 with 2, 3 with 4). */
export function gap_text(a: Point, b: Point): string {
  const g1 = gap_percent(a.u1, b.u1);
  const g2 = gap_percent(a.u2, b.u2);
  const tail = g1 > 15 || g2 > 15 ? 'supérieur à 15 % : déséquilibre à rechercher' : 'inférieur à 15 % ✓';
  return `Écart entre les deux files : U1 ${french_number(g1)} %, U2 ${french_number(g2)} % — ${tail}`;
}

/** French number with at most one decimal. */
export function french_number(n: number): string {
  return (Math.round(n * 10) / 10).toLocaleString('fr-FR', { maximumFractionDigits: 1 });
}

/** A disconnection is correct when its point is in zone 3 with the relay down. */
export const disconnection_correct = (p: Point) => !p.up && classify(p.u1, p.u2) === 'Zone 3';
export const free_track_correct = (p: Point) => classify(p.u1, p.u2) === 'Excitation';

/** The test passes when every disconnection drops the relay with its point in zone 3. */
export function test_passes(wiring: Wiring, outcome: Outcome): boolean {
  return disconnections(wiring, outcome).every((d) => disconnection_correct(d.point));
}

export interface RailStep {
  title: string;
  texts: string[];
  disconnection?: Disconnection;
  /** The index of the disconnection among all of them. */
  index?: number;
}

export function rail_steps(wiring: Wiring, electrification: Electrification): RailStep[] {
  const steps: RailStep[] = [
    {
      title: 'Vérifications préalables',
      texts: [
        'Installation conforme au schéma RCT : nombre et espacement des liaisons extérieures sur le périmètre d’influence du CdV.',
        'En cas de phasage travaux, essai réalisé avec le RCT dans sa situation définitive.',
        'Aucun perchage caténaire entre les liaisons extérieures encadrant le CdV.',
      ],
    },
  ];
  if (wiring !== 'non_electrified') {
    const texts = [
      electrification === '1500v'
        ? 'Repérer sur le schéma RCT, puis ponter provisoirement les liaisons extérieures isolées (ID, DPPo…) situées entre les deux LT encadrantes, y compris aux postes de protection cathodique.'
        : 'Repérer sur le schéma RCT, puis ponter provisoirement les intervalles de décharge (ID) éventuellement présents entre les deux LT encadrantes.',
      'Les ID et DPPo à ponter sont ceux des liaisons de protection (poteaux, structures métalliques, protection cathodique) portées au schéma RCT : c’est lui qui dit lesquels se trouvent entre les deux LT.',
    ];
    if (wiring === 'tv') {
      texts.push('Ne pas ponter l’ID CLS du montage monorail, dans la boîte SVM-S du TV : il protège le transformateur, ce n’est pas une liaison extérieure (le ponter court-circuiterait le CdV).');
    }
    texts.push('ID : Intervalle de décharge.');
    if (electrification === '1500v') texts.push('DPPo : Dispositif de protection polarisé.');
    texts.push(
      'LT : Liaison transversale.',
      'Pourquoi — un ID ou un DPPo qui claque devient une liaison extérieure : un chemin de plus par lequel le signal peut contourner un rail cassé. En les pontant, l’essai est fait dans le cas le plus défavorable.',
      'Appliquer les règles de sécurité électrique du chantier pour la pose des pontages.',
    );
    steps.push({ title: 'Pontage des liaisons isolées', texts });
  }
  steps.push({
    title: 'Relevé à voie libre',
    texts: ['Relever (U1, U2) à voie libre et placer le point sur le diagramme : il doit être au-dessus de la zone 1.'],
  });
  return steps;
}

/** The steps of the broken-rail guide for a choice of wiring, electrification and example outcome. */
export function broken_rail_steps(wiring: Wiring, electrification: Electrification, outcome: Outcome): RailStep[] {
  const steps = rail_steps(wiring, electrification);
  disconnections(wiring, outcome).forEach((d, i) => {
    const texts: string[] = [];
    if (wiring === 'cit') texts.push(`Débrancher la connexion ${i + 1} — ${d.where}. ${i > 0 ? 'La connexion précédente est reconnectée.' : ''}`.trim());
    else texts.push(`Réaliser la discontinuité : ${d.where.toLowerCase()}.`);
    texts.push('Relever l’état du relais, puis (U1, U2) en situation de rail cassé, et placer le point sur le diagramme.');
    if (d.point.up) texts.push('Relais haut : appliquer puis retirer un shunt nul. Le relais redevient haut : la détection du rail cassé est non acquise.');
    steps.push({ title: d.title, texts, disconnection: d, index: i });
  });
  steps.push({ title: 'Validation', texts: verdict_texts(wiring, electrification, outcome) });
  return steps;
}

export function verdict_texts(wiring: Wiring, electrification: Electrification, outcome: Outcome): string[] {
  const electrified = wiring !== 'non_electrified';
  if (!test_passes(wiring, outcome)) {
    const texts = ['Essai non valide : un point n’est pas en zone 3 et le relais est resté haut.'];
    if (!electrified) {
      texts.push('Voie non électrifiée : il n’existe pas de procédure de recherche, la détection étant normalement systématique. Solliciter l’expertise de la section technique CdV-RCT.');
    } else {
      texts.push(electrification === '25kv' ? 'Appliquer la procédure de recherche A (puis A bis) de l’annexe Q.' : 'Appliquer la procédure de recherche D de l’annexe Q.');
      texts.push('Les essais de capacité et de résistance peuvent se faire avec le boîtier RKC (7.952.1593), vérifié avant et après usage.');
      texts.push('Retirer tous les pontages posés sur les ID et DPPo avant de restituer l’installation (bonne pratique).');
    }
    texts.push('Au-delà de 60 km/h, le CdV ne peut pas être mis en service sans détection. À 60 km/h ou moins, la non-détection est tolérée mais mentionnée sur la fiche de maintenance et le cahier de VT.');
    return texts;
  }
  const texts = [
    'Essai validé : relais bas à chaque débranchement, tous les points de rail cassé clairement en zone 3, point à voie libre au-dessus de la zone 1.',
    'Reporter sur la fiche de maintenance le couple (U1, U2) à voie libre et le couple de rail cassé le plus défavorable (le plus proche du seuil oblique).',
  ];
  if (electrified) {
    texts.push('Retirer tous les pontages posés sur les ID et DPPo avant de restituer l’installation (bonne pratique : un ID laissé ponté perd sa fonction de protection).');
  }
  return texts;
}
