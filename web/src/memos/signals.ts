// "Signaux": the lateral signals with their code, family, drawing, meaning and action, and the texts of the
// memo's other views (châssis, hierarchy of the lights, BAL, equipment chain). The wording is the product's
// own aide-memoire; the applicable regulation and the INS procedures prevail.
import { normalise } from './normalise';

export interface SignalFamily {
  id: string;
  label: string;
}

export const SIGNAL_FAMILIES: SignalFamily[] = [
  { id: 'voie-libre', label: 'Voie libre' },
  { id: 'annonce', label: 'Annonce' },
  { id: 'vitesse', label: 'Vitesse' },
  { id: 'arret', label: 'Arrêt' },
  { id: 'marche-a-vue', label: 'Marche à vue' },
  { id: 'manoeuvre', label: 'Manœuvre' },
  { id: 'tableau', label: 'Tableaux' },
];

export type LampColour = 'vert' | 'jaune' | 'rouge' | 'blanc' | 'violet';

/** A lamp of a drawing, on a grid of 100 × 100 (x to the right, y downwards). */
export interface Lamp {
  colour: LampColour;
  x: number;
  y: number;
  blink?: boolean;
}

/**
 * How a signal is drawn: lit lamps on the black screen of a light panel (with the œilleton when it is lit),
 * a lit bar, or a board with its inscription. The drawing is schematic: it shows which lamps are lit and
 * their relative places, not the exact layout of a given châssis.
 */
export type SignalDrawing =
  | { kind: 'lamps'; lamps: Lamp[]; eyelet?: boolean }
  | { kind: 'bar'; colour: LampColour; blink: boolean }
  | { kind: 'board'; lines: string[]; shape: 'rect' | 'diamond' };

export interface Signal {
  id: string;
  name: string;
  /** The code of the panel; between brackets for a blinking indication. */
  code: string;
  family: string;
  drawing: SignalDrawing;
  /** What the indication means. */
  meaning: string;
  /** What the driver does. */
  action: string;
  note?: string;
  /** The châssis-écrans that can present it ("A", "C", "F", "H", "K"); none for boards. */
  chassis: string[];
  related: string[];
}

export const LAMP_COLOURS: Record<LampColour, { fill: string; label: string }> = {
  vert: { fill: '#22a447', label: 'vert' },
  jaune: { fill: '#f2b705', label: 'jaune' },
  rouge: { fill: '#e0262b', label: 'rouge' },
  blanc: { fill: '#f4f4ef', label: 'blanc' },
  violet: { fill: '#8a3fc7', label: 'violet' },
};

const one = (colour: LampColour, blink = false): Lamp[] => [{ colour, x: 50, y: 50, blink }];
const vertical = (colour: LampColour, blink = false): Lamp[] => [
  { colour, x: 50, y: 28, blink },
  { colour, x: 50, y: 72, blink },
];
const horizontal = (colour: LampColour, blink = false): Lamp[] => [
  { colour, x: 28, y: 50, blink },
  { colour, x: 72, y: 50, blink },
];

const LIGHT = ['A', 'C', 'F', 'H'];

export const SIGNALS: Signal[] = [
  {
    id: 'vl', name: 'Voie libre', code: 'VL', family: 'voie-libre',
    drawing: { kind: 'lamps', lamps: one('vert') },
    meaning: 'Le canton qui suit est libre et aucun signal proche n’impose de réduire la vitesse.',
    action: 'Circuler à la vitesse autorisée par la ligne et par la marche du train.',
    chassis: LIGHT, related: ['vl-cl', 'a'],
  },
  {
    id: 'vl-cl', name: 'Feu vert clignotant', code: '(VL)', family: 'annonce',
    drawing: { kind: 'lamps', lamps: one('vert', true) },
    meaning: 'Sur une ligne parcourue à plus de 160 km/h : le signal suivant peut présenter l’avertissement.',
    action: 'Train autorisé au-delà de 160 km/h : réduire la vitesse le plus tôt possible pour ne pas dépasser 160 km/h au signal suivant. Pour les autres trains, l’indication vaut voie libre.',
    chassis: LIGHT, related: ['vl', 'a'],
  },
  {
    id: 'a-cl', name: 'Feu jaune clignotant', code: '(A)', family: 'annonce',
    drawing: { kind: 'lamps', lamps: one('jaune', true) },
    meaning: 'Préannonce d’arrêt : le signal suivant présente l’avertissement et le signal d’arrêt qui suit est à distance réduite.',
    action: 'Commencer à réduire la vitesse dès ce signal, de façon à pouvoir s’arrêter avant le signal d’arrêt annoncé par le suivant.',
    chassis: LIGHT, related: ['a', 's'],
  },
  {
    id: 'a', name: 'Avertissement', code: 'A', family: 'annonce',
    drawing: { kind: 'lamps', lamps: one('jaune') },
    meaning: 'Annonce un signal d’arrêt (carré, sémaphore) ou un disque fermé au signal suivant.',
    action: 'Se mettre en mesure de s’arrêter avant le signal suivant.',
    note: 'Sur les châssis qui les portent, l’avertissement peut être présenté avec le ralentissement ou avec le rappel.',
    chassis: LIGHT, related: ['a-cl', 's', 'c'],
  },
  {
    id: 'd', name: 'Disque', code: 'D', family: 'marche-a-vue',
    drawing: { kind: 'lamps', lamps: [{ colour: 'rouge', x: 28, y: 50 }, { colour: 'jaune', x: 72, y: 50 }] },
    meaning: 'Disque fermé : le mouvement doit se faire en marche à vue au-delà du signal.',
    action: 'Réduire la vitesse dès la vue du disque, le franchir et poursuivre en marche à vue jusqu’au signal d’arrêt suivant ou au point fixé par les consignes locales.',
    note: 'En signalisation mécanique, le disque est une cible ronde rouge, éclairée la nuit par un feu rouge.',
    chassis: [], related: ['a', 's-cl'],
  },
  {
    id: 'r30', name: 'Ralentissement 30', code: 'R', family: 'vitesse',
    drawing: { kind: 'lamps', lamps: horizontal('jaune') },
    meaning: 'Annonce un rappel de ralentissement 30 au signal suivant (aiguilles franchies en position déviée).',
    action: 'Réduire la vitesse pour ne pas dépasser 30 km/h en arrivant au signal qui présente le rappel.',
    chassis: ['F', 'H'], related: ['rr30', 'r60'],
  },
  {
    id: 'r60', name: 'Ralentissement 60', code: '(R)', family: 'vitesse',
    drawing: { kind: 'lamps', lamps: horizontal('jaune', true) },
    meaning: 'Annonce un rappel de ralentissement 60 au signal suivant.',
    action: 'Réduire la vitesse pour ne pas dépasser 60 km/h en arrivant au signal qui présente le rappel.',
    chassis: ['F', 'H'], related: ['rr60', 'r30'],
  },
  {
    id: 'rr30', name: 'Rappel 30', code: 'RR', family: 'vitesse',
    drawing: { kind: 'lamps', lamps: vertical('jaune') },
    meaning: 'Rappel de ralentissement 30 : la vitesse est limitée à 30 km/h sur les aiguilles qui suivent le signal.',
    action: 'Franchir le signal à 30 km/h au plus et tenir cette vitesse jusqu’à ce que la queue du train ait dégagé les aiguilles.',
    chassis: ['H'], related: ['r30', 'rr60'],
  },
  {
    id: 'rr60', name: 'Rappel 60', code: '(RR)', family: 'vitesse',
    drawing: { kind: 'lamps', lamps: vertical('jaune', true) },
    meaning: 'Rappel de ralentissement 60 : la vitesse est limitée à 60 km/h sur les aiguilles qui suivent le signal.',
    action: 'Franchir le signal à 60 km/h au plus et tenir cette vitesse jusqu’à ce que la queue du train ait dégagé les aiguilles.',
    chassis: ['H'], related: ['r60', 'rr30'],
  },
  {
    id: 'c', name: 'Carré', code: 'C', family: 'arret',
    drawing: { kind: 'lamps', lamps: vertical('rouge') },
    meaning: 'Arrêt absolu : il protège des aiguilles, une bifurcation ou un point dangereux. Il ne se franchit pas de lui-même.',
    action: 'S’arrêter avant le signal ; ne le franchir qu’à son ouverture ou sur autorisation de l’agent circulation, dans les formes réglementaires.',
    note: 'L’œilleton est éteint quand le carré est présenté.',
    chassis: ['C', 'F', 'H'], related: ['s', 'cv'],
  },
  {
    id: 'cv', name: 'Carré violet', code: 'Cv', family: 'arret',
    drawing: { kind: 'lamps', lamps: one('violet') },
    meaning: 'Arrêt absolu pour les manœuvres et sur les voies de service.',
    action: 'S’arrêter avant le signal ; ne le franchir qu’à son ouverture (feu blanc) ou sur autorisation.',
    chassis: ['K'], related: ['c', 'm'],
  },
  {
    id: 's', name: 'Sémaphore', code: 'S', family: 'arret',
    drawing: { kind: 'lamps', lamps: one('rouge'), eyelet: true },
    meaning: 'Arrêt : le canton qui suit est occupé ou n’est pas libre.',
    action: 'S’arrêter avant le signal. En BAL, après l’arrêt et dans les conditions réglementaires, le franchir et poursuivre en marche à vue jusqu’au signal suivant.',
    note: 'L’œilleton allumé distingue le sémaphore d’un carré dont un feu rouge serait éteint.',
    chassis: LIGHT, related: ['c', 's-cl', 'a'],
  },
  {
    id: 's-cl', name: 'Feu rouge clignotant', code: '(S)', family: 'marche-a-vue',
    drawing: { kind: 'lamps', lamps: one('rouge', true), eyelet: true },
    meaning: 'Franchissement sans arrêt préalable, en marche à vue : la voie au-delà du signal peut être occupée.',
    action: 'Franchir le signal sans s’arrêter, en marche à vue, prêt à s’arrêter devant tout obstacle, jusqu’au signal suivant.',
    chassis: LIGHT, related: ['s', 'd'],
  },
  {
    id: 'g', name: "Guidon d'arrêt", code: 'G', family: 'arret',
    drawing: { kind: 'board', lines: ['G'], shape: 'rect' },
    meaning: 'Signal d’arrêt : il interdit le départ ou le passage tant qu’il est présenté.',
    action: 'S’arrêter avant le guidon ; ne le franchir que sur l’autorisation prévue par les consignes locales.',
    chassis: [], related: ['c', 's'],
  },
  {
    id: 'm', name: 'Feu blanc', code: 'M', family: 'manoeuvre',
    drawing: { kind: 'lamps', lamps: one('blanc') },
    meaning: 'Manœuvre autorisée : le mouvement de manœuvre peut franchir le signal.',
    action: 'Franchir le signal en manœuvre, à la vitesse des manœuvres, jusqu’au signal ou au point d’arrêt suivant.',
    chassis: ['C', 'F', 'H', 'K'], related: ['m-cl', 'cv'],
  },
  {
    id: 'm-cl', name: 'Feu blanc clignotant', code: '(M)', family: 'manoeuvre',
    drawing: { kind: 'lamps', lamps: one('blanc', true) },
    meaning: 'Manœuvre autorisée en marche à vue : la voie au-delà du signal peut être occupée ou n’est pas entièrement contrôlée.',
    action: 'Franchir le signal en marche à vue, prêt à s’arrêter devant tout obstacle.',
    chassis: ['C', 'F', 'H', 'K'], related: ['m', 'cv'],
  },
  {
    id: 'bande', name: 'Bande lumineuse jaune', code: '(RR)', family: 'annonce',
    drawing: { kind: 'bar', colour: 'jaune', blink: true },
    meaning: 'Indication de rappel présentée par une bande lumineuse jaune clignotante.',
    action: 'L’observer comme l’indication de rappel (RR) du signal qui la porte.',
    chassis: [], related: ['rr60', 'r60'],
  },
  {
    id: 'p', name: 'Tableau P', code: 'P', family: 'tableau',
    drawing: { kind: 'board', lines: ['P'], shape: 'rect' },
    meaning: 'Tableau fixe portant la lettre P, associé à une limitation temporaire de vitesse ou à un chantier.',
    action: 'Appliquer la prescription donnée pour ce tableau par l’avis de LTV ou les consignes de la ligne.',
    chassis: [], related: ['zr', 'tivm'],
  },
  {
    id: 'tivm', name: 'TIV mobile à distance', code: 'TIV', family: 'tableau',
    drawing: { kind: 'board', lines: ['60'], shape: 'rect' },
    meaning: 'Annonce une limitation temporaire de vitesse (LTV) : la vitesse inscrite est à respecter à partir de la pancarte Z.',
    action: 'Réduire la vitesse pour franchir la pancarte Z à la vitesse inscrite au plus, et la tenir jusqu’à la pancarte R.',
    note: 'Le chiffre dessiné est un exemple : la vitesse est celle inscrite sur le tableau.',
    chassis: [], related: ['zr', 'tivf'],
  },
  {
    id: 'tivf', name: 'TIV fixe à distance', code: 'TIV', family: 'tableau',
    drawing: { kind: 'board', lines: ['60'], shape: 'diamond' },
    meaning: 'Annonce une réduction permanente de la vitesse limite de la ligne.',
    action: 'Réduire la vitesse pour ne pas dépasser la vitesse inscrite au point où elle s’applique (TIV d’exécution ou origine de la zone).',
    note: 'Le chiffre dessiné est un exemple : la vitesse est celle inscrite sur le tableau.',
    chassis: [], related: ['tivr', 'tivm'],
  },
  {
    id: 'tivr', name: 'TIV de rappel', code: 'TIV', family: 'tableau',
    drawing: { kind: 'board', lines: ['60'], shape: 'rect' },
    meaning: 'Rappelle la vitesse limite en vigueur, par exemple après une gare ou un raccordement.',
    action: 'Ne pas dépasser la vitesse inscrite.',
    note: 'Le chiffre dessiné est un exemple : la vitesse est celle inscrite sur le tableau.',
    chassis: [], related: ['tivf'],
  },
  {
    id: 'zr', name: 'Pancartes Z et R', code: 'Z · R', family: 'tableau',
    drawing: { kind: 'board', lines: ['Z', 'R'], shape: 'rect' },
    meaning: 'La pancarte Z marque le début de la zone de limitation temporaire de vitesse, la pancarte R sa fin.',
    action: 'Respecter la vitesse annoncée dès la pancarte Z ; ne reprendre la vitesse normale qu’une fois la pancarte R franchie par la queue du train.',
    chassis: [], related: ['tivm', 'p'],
  },
  {
    id: 'km', name: 'Pancarte km', code: 'Km', family: 'tableau',
    drawing: { kind: 'board', lines: ['12'], shape: 'rect' },
    meaning: 'Indique le point kilométrique (PK) de la ligne.',
    action: 'Repère de localisation : situer un signal, un chantier ou un incident par son PK.',
    note: 'Le nombre dessiné est un exemple.',
    chassis: [], related: [],
  },
];

export function family_label(id: string): string {
  return SIGNAL_FAMILIES.find((f) => f.id === id)?.label ?? id;
}

export function signal_by_id(id: string): Signal | undefined {
  return SIGNALS.find((s) => s.id === id);
}

/** A blinking indication is written between brackets; its schematic is the bare code, circled. */
export function schematic(code: string): { text: string; blinking: boolean } {
  const m = /^\((.+)\)$/.exec(code);
  return m ? { text: m[1], blinking: true } : { text: code, blinking: false };
}

/** The signals of a family (all for ""), whose name, code, meaning or family label contain the query. */
export function filter_signals(family: string, query: string): Signal[] {
  const q = normalise(query);
  return SIGNALS.filter((sig) => {
    if (family && sig.family !== family) return false;
    if (!q) return true;
    return [sig.name, sig.code, sig.meaning, family_label(sig.family)].some((t) => normalise(t).includes(q));
  });
}

/** "Affichable sur les châssis …" for a signal, or what stands in for a châssis. */
export function chassis_text(sig: Signal): string {
  if (sig.chassis.length === 0) return sig.drawing.kind === 'board' ? 'Tableau ou pancarte : ne figure sur aucun châssis-écran.' : 'Présenté par un panneau qui lui est propre.';
  const list = sig.chassis.join(', ').replace(/, ([^,]+)$/, ' et $1');
  return `Affichable sur les châssis ${list}.`;
}

export const SIGNAL_VIEWS = ['Signaux', 'Châssis', 'Hiérarchie', 'BAL', 'Matériel'] as const;

/** The châssis-écrans the memo describes, with their lamps (colour and role) and what they present. */
const C_LAMPS: { colour: LampColour; role: string }[] = [
  { colour: 'rouge', role: 'Second feu rouge du carré' },
  { colour: 'rouge', role: 'Feu rouge du sémaphore (fixe ou clignotant), premier feu du carré' },
  { colour: 'jaune', role: 'Avertissement (fixe) ou feu jaune clignotant' },
  { colour: 'vert', role: 'Voie libre (fixe) ou feu vert clignotant' },
  { colour: 'blanc', role: 'Manœuvre (fixe ou clignotant)' },
];
const F_LAMPS = [
  ...C_LAMPS,
  { colour: 'jaune' as const, role: 'Ralentissement : premier des deux feux disposés horizontalement' },
  { colour: 'jaune' as const, role: 'Ralentissement : second des deux feux disposés horizontalement' },
];
export const CHASSIS: { id: string; title: string; lamps: { colour: LampColour; role: string }[]; aspects: string[] }[] = [
  { id: 'C', title: 'Châssis C (5 feux)', lamps: C_LAMPS, aspects: ['C', 'S', '(S)', 'A', '(A)', 'VL', '(VL)', 'M', '(M)'] },
  { id: 'F', title: 'Châssis F (7 feux, ralentissement)', lamps: F_LAMPS, aspects: ['celles du châssis C', 'R', '(R)', 'R + A', '(R) + A'] },
  {
    id: 'H',
    title: 'Châssis H (9 feux, rappel)',
    lamps: [
      ...F_LAMPS,
      { colour: 'jaune', role: 'Rappel : feu supérieur des deux feux disposés verticalement' },
      { colour: 'jaune', role: 'Rappel : feu inférieur des deux feux disposés verticalement' },
    ],
    aspects: ['celles du châssis F', 'RR', '(RR)', 'RR + A', '(RR) + A'],
  },
];

export const CHASSIS_TEXTS = {
  intro:
    'Un châssis-écran est l’écran noir bordé de blanc qui porte les feux d’un signal lumineux. Les emplacements non équipés sont obturés ; un signal ne présente à la fois que l’indication la plus restrictive qu’impose la situation, seule ou dans une combinaison prévue.',
  eyelet:
    'Œilleton : petit feu blanc auxiliaire placé sous les feux. Allumé avec le sémaphore, il montre qu’il ne s’agit pas d’un carré dont un feu rouge serait éteint ; il est éteint quand le carré est présenté.',
  layout: 'La disposition exacte des emplacements sur l’écran est celle du plan de montage du châssis et du schéma de la signalisation.',
};

/** From the most restrictive indication to the least. */
export const HIERARCHY: { code: string; text: string }[] = [
  { code: 'C · Cv', text: 'Carré, carré violet : arrêt absolu, non franchissable de lui-même.' },
  { code: 'S', text: 'Sémaphore : arrêt ; en BAL, franchissable après arrêt, en marche à vue, dans les conditions réglementaires.' },
  { code: '(S)', text: 'Feu rouge clignotant : marche à vue sans arrêt préalable.' },
  { code: 'D', text: 'Disque fermé : marche à vue au-delà du signal.' },
  { code: 'RR · (RR)', text: 'Rappel de ralentissement : vitesse limitée dès le signal, sur les aiguilles qui suivent.' },
  { code: 'A', text: 'Avertissement : être en mesure de s’arrêter au signal suivant.' },
  { code: '(A)', text: 'Feu jaune clignotant : préannonce d’un arrêt à distance réduite.' },
  { code: 'R · (R)', text: 'Ralentissement : annonce d’un rappel au signal suivant.' },
  { code: '(VL)', text: 'Feu vert clignotant : 160 km/h au plus au signal suivant pour les trains plus rapides.' },
  { code: 'VL', text: 'Voie libre.' },
];

export const HIERARCHY_RULES = [
  'Un signal ne présente que l’indication la plus restrictive de celles qui s’appliquent, sauf les combinaisons prévues (ralentissement ou rappel avec l’avertissement).',
  'Un feu fixe et un feu clignotant de même couleur n’ont pas le même sens : le clignotement est noté entre parenthèses et cerclé sur les schémas.',
  'Un signal éteint, incomplet ou douteux est considéré comme présentant l’indication la plus restrictive qu’il peut présenter.',
];

export const BAL_TEXTS = [
  'La ligne est découpée en cantons. Chaque canton est détecté par un circuit de voie (ou par compteurs d’essieux) et protégé à son entrée par un signal.',
  'Un train qui occupe un canton ferme le signal d’entrée de ce canton au sémaphore (ou au carré s’il protège aussi des aiguilles) ; le signal précédent présente l’avertissement, et celui d’avant la voie libre, ou le feu jaune clignotant quand le canton est court.',
  'Les signaux s’ouvrent d’eux-mêmes quand les cantons se libèrent : il n’y a pas d’agent pour les commander, sauf les carrés des postes.',
  'Le BAL est permissif : le sémaphore se franchit après arrêt, en marche à vue, selon les règles de circulation ; le carré ne se franchit pas de lui-même.',
  'Toute défaillance d’un élément de la chaîne (circuit de voie, relais, câble, lampe) doit conduire à l’indication la plus restrictive : c’est la sécurité intrinsèque de l’installation.',
  'Entre deux trains qui se suivent, il y a toujours au moins un canton libre, signalé par le sémaphore puis l’avertissement.',
];

/** The equipment chain of a light panel, from the energy source to the driver. */
export const EQUIPMENT_CHAIN: { name: string; detail: string; role: string }[] = [
  { name: 'Batterie', detail: '24 V =', role: 'Source d’énergie de secours du poste : elle alimente la chaîne des feux quand le secteur manque.' },
  { name: 'Onduleur NS1 BAF 24', detail: '127 V 400 Hz, 85 W', role: 'Transforme le 24 V continu en 127 V 400 Hz pour les circuits des feux.' },
  { name: 'Transformateur d’isolement NS1 2T1 1/1', detail: '', role: 'Isole galvaniquement les circuits des feux de la source, sans changer la tension (rapport 1/1).' },
  { name: 'Relais BKF CL 20', detail: 'contrôle 150 mA par lampe ± 20 %', role: 'Contrôle le courant de chaque feu allumé : un courant hors plage (lampe grillée, filament coupé, court-circuit) fait retomber le contrôle et la signalisation prend l’indication plus restrictive prévue.' },
  { name: 'Câble de signalisation', detail: '', role: 'Porte le 127 V 400 Hz du poste jusqu’au signal ; son isolement se contrôle comme celui des autres câbles de signalisation.' },
  { name: 'Transformateur de feu', detail: '', role: 'Dans le signal, abaisse la tension à celle de la lampe (voir le mémo « Lampes de signalisation »).' },
  { name: 'Lampe et optique', detail: '', role: 'La lampe, réglée à sa tension aux bornes, éclaire l’optique (filtre coloré et lentille) qui forme le feu vu par le mécanicien.' },
  { name: 'Mécanicien', detail: '', role: 'Observe le feu et applique l’indication.' },
];
