// The plan editor's palette: families of items, the symbol catalogue (name, kind and default label of each
// symbol; its drawing is in glyphs.ts) and the groups of symbols that behave alike (track-side equipment,
// box symbols, never mirrored).
import type { ObjectKind } from './model';

export interface Symbol {
  key: string;
  name: string;
  kind: ObjectKind;
  label: string;
}

/** Items that create a plain object of their kind. */
export const PLAIN_ITEMS: Record<string, { kind: ObjectKind; name: string }> = {
  joint: { kind: 'joint', name: 'Joint' },
  connection: { kind: 'connection', name: 'Raccordement' },
  annotation: { kind: 'annotation', name: 'Annotation' },
  centre: { kind: 'centre', name: 'Centre' },
};

export const FAMILIES: { title: string; items: string[] }[] = [
  { title: 'Voies et zones', items: ['joint', 'connection', 'annotation', 'destination'] },
  {
    title: 'Signaux lumineux',
    items: ['signal', 'chassis-A', 'chassis-C', 'chassis-F', 'chassis-H', 'chassis-ID', 'chassis-R', 'chassis-K', 'disque',
      'panneau-signal', 'panneau-bas', 'panneau-plaque', 'guidon'],
  },
  { title: 'Annonce des circulations (DATZD)', items: ['datzd', 'datzd-dv', 'datzd-vu'] },
  { title: 'Pancartes et repères', items: ['gabarit-reduit', 'pancarte-chantier', 'tidd', 'tableau-g', 'tableau-d', 'tableau-givre'] },
  { title: 'Avis-signalisation', items: ['avis-nouveau', 'avis-hors-service', 'avis-suppression'] },
  {
    title: 'ERTMS · Eurobalises',
    items: ['repere-etcs', 'groupement-reperes', 'groupement-etcs-cible', 'pancarte-c', 'tableau-texte', 'groupement-tableau-c',
      'balise-fixe', 'balise-commutable', 'balise-faible', 'balises-uni', 'balises-uni-d', 'balises-uni-g', 'balises-bi',
      'point-info-fixe', 'point-info-commutable'],
  },
  {
    title: 'Détecteurs et compteurs d’essieux',
    items: ['detecteur-gd', 'detecteur-dg', 'detecteur-2s', 'detecteur-oriente', 'detecteur-double', 'pedale-electronique', 'point-comptage'],
  },
  {
    title: 'Limitations de vitesse',
    items: ['tivd-fixe', 'tivd-refl', 'tivd-2', 'tivd-croco-fixe', 'tivd-croco-refl', 'tivd-mobile-elec', 'tivd-mobile-elec-v',
      'tivd-mobile-meca', 'tivd-mobile-meca-v', 'tivd-lumineux', 'tiv-rappel-plan', 'chevron', 'pancarte-z', 'pancarte-r', 'tiv-special',
      'vitesse-deux-sens', 'tableau-km', 'pancarte'],
  },
  {
    title: 'Signaux de chantier (LTV)',
    items: ['ltv-distance', 'ltv-execution', 'ltv-disque-jaune', 'ltv-fin', 'ltv-p', 'ltv-proximite', 'ltv-approche', 'ltv-fleche'],
  },
  {
    title: 'Traction électrique',
    items: ['cc-execution', 'cc-fin', 'bp-distance', 'bp-execution', 'bp-fin', 'fin-catenaire', 'bimode-vers', 'bimode', 'tension', 'rev',
      'panneau', 'stm'],
  },
  {
    title: 'Signalisation LGV',
    items: ['repere-f', 'repere-nf', 'repere-nf-m', 'repere-f-jaune', 'jalon-manoeuvre', 'jalon-bleu', 'cab-distance', 'cab-rappel',
      'cab-sortie', 'transition-tvm', 'transition-cabine', 'pancarte-tgv'],
  },
  { title: 'EPI / BSP', items: [] },
  { title: 'Installations', items: ['centre', 'pont', 'cpt', 'atr', 'box'] },
  { title: 'Bâtiments', items: ['poste', 'centre-pk', 'batiment-voyageurs', 'quai'] },
  {
    title: 'Formes',
    items: ['forme-rectangle', 'forme-carre', 'forme-cercle', 'forme-ellipse', 'forme-triangle', 'forme-losange', 'forme-ligne',
      'forme-fleche', 'forme-texte'],
  },
];

const EPI: [string, string, string][] = [
  ['epi-k65', 'K65', 'Contrôle de vitesse à 65 km/h'],
  ['epi-k22', 'K22', 'Contrôle de vitesse à 22 km/h'],
  ['epi-cct', 'CCt', '« Coupez Courant »'],
  ['epi-acct', 'ACCt', 'Annonce « Coupez Courant »'],
  ['epi-ecct', 'ECCt', 'Exécution « Coupez Courant »'],
  ['epi-bp', 'BP', '« Baissez Panto »'],
  ['epi-abp', 'ABP', 'Annonce « Baissez Panto »'],
  ['epi-ebp', 'EBP', 'Exécution « Baissez Panto »'],
  ['epi-ar', 'Ar', 'Armement du dispositif de signalisation de cabine'],
  ['epi-de', 'De', 'Désarmement du dispositif de signalisation de cabine'],
  ['epi-arde', 'Ar/De', 'Armement et désarmement de la signalisation de cabine'],
  ['epi-eb', 'EB', 'Entrée Balise'],
  ['epi-eds', 'EDS', 'Entrée Double Signalisation'],
  ['epi-chv', 'Ch.V', 'Changement de Voie, changement de TVM'],
  ['epi-etu', 'ETU', 'Entrée TUnnel'],
  ['epi-stu', 'STU', 'Sortie TUnnel'],
  ['epi-etustu', 'ETU/STU', 'Entrée dans un TUnnel et Sortie d’un TUnnel'],
  ['epi-cr', 'CR', 'Commutation de Canal Radio'],
  ['epi-sr', 'SR', 'Commutation du Système Radio'],
];
FAMILIES.find((f) => f.title === 'EPI / BSP')!.items.push(...EPI.map((e) => e[0]));

// The display name and default label of every symbol but the EPI ones and the shapes.
const NAMES: Record<string, [string, string]> = {
  destination: ['Origine / destination', 'PARIS | BRUXELLES - LONDRES'],
  signal: ['Feu M ⊗', 'M0000'],
  'chassis-A': ['Châssis A (3 feux)', 'A0000'],
  'chassis-C': ['Châssis C (5 feux)', 'C0000'],
  'chassis-F': ['Châssis F (7 feux ralentissement)', 'F0000'],
  'chassis-H': ['Châssis H (9 feux rappel)', 'H0000'],
  'chassis-ID': ['Châssis ID (feux blancs)', 'ID0000'],
  'chassis-R': ['Châssis R (circulaire)', 'R0000'],
  'chassis-K': ['Châssis K (bas)', 'K0000'],
  disque: ['Disque', 'D0000'],
  'panneau-signal': ['Panneau de signal (cible)', 'S0000'],
  'panneau-bas': ['Panneau de signal bas', 'Cv0000'],
  'panneau-plaque': ['Plaque de signal', 'Nf'],
  guidon: ['Guidon d’arrêt', 'G0000'],
  datzd: ['DATZD (feux vert et rouge)', 'DATZD 00,0'],
  'datzd-dv': ['DATZD double voie', 'DATZD DV'],
  'datzd-vu': ['DATZD voie unique', 'DATZD VU'],
  'gabarit-reduit': ['Pancarte de gabarit réduit', 'Gabarit réduit'],
  'pancarte-chantier': ['Pancarte de chantier', 'Chantier'],
  tidd: ['TIDD · indicateur de direction à distance', 'TIDD'],
  'tableau-g': ['Tableau G', 'G'],
  'tableau-d': ['Tableau D', 'D'],
  'tableau-givre': ['Tableau givre', 'Givre'],
  'avis-nouveau': ['Avis-signalisation · implantation d’un nouveau signal', 'VL | R | A | S'],
  'avis-hors-service': ['Avis-signalisation · signal hors service', 'HS'],
  'avis-suppression': ['Avis-signalisation · suppression d’un signal', 'Suppression'],
  'repere-etcs': ['Repère d’arrêt ETCS', 'Repère ETCS'],
  'groupement-reperes': ['Groupement de repères ETCS', 'Repères'],
  'groupement-etcs-cible': ['Repère ETCS groupé avec une cible', 'ETCS + cible'],
  'pancarte-c': ['Pancarte C', 'C'],
  'tableau-texte': ['Tableau à texte', 'TEXTE'],
  'groupement-tableau-c': ['Groupement tableau et pancarte C', 'C'],
  'balise-fixe': ['Eurobalise fixe', 'BF'],
  'balise-commutable': ['Eurobalise commutable', 'BC'],
  'balise-faible': ['Balise faible', 'Bf'],
  'balises-uni': ['Groupe de balises unidirectionnel', 'GB'],
  'balises-uni-d': ['Groupe de balises unidirectionnel, sens droite', 'GB'],
  'balises-uni-g': ['Groupe de balises unidirectionnel, sens gauche', 'GB'],
  'balises-bi': ['Groupe de balises bidirectionnel', 'GB'],
  'point-info-fixe': ['Point d’information fixe', 'PI'],
  'point-info-commutable': ['Point d’information commutable', 'PIC'],
  'detecteur-gd': ['Détecteur, sens gauche – droite', 'Dét.'],
  'detecteur-dg': ['Détecteur, sens droite – gauche', 'Dét.'],
  'detecteur-2s': ['Détecteur deux sens', 'Dét.'],
  'detecteur-oriente': ['Détecteur orienté', 'Dét.'],
  'detecteur-double': ['Détecteur double', 'Dét.'],
  'pedale-electronique': ['Pédale électronique', 'PE'],
  'point-comptage': ['Compteur d’essieux · point de comptage', 'n°1'],
  'tivd-fixe': ['TIVD fixe', '60'],
  'tivd-refl': ['TIVD fixe réflectorisé', '60'],
  'tivd-2': ['TIVD fixe à deux nombres', '60 | 40'],
  'tivd-croco-fixe': ['TIVD fixe avec crocodile', '60'],
  'tivd-croco-refl': ['TIVD réflectorisé avec crocodile', '60'],
  'tivd-mobile-elec': ['TIVD mobile à commande électrique', '60'],
  'tivd-mobile-elec-v': ['TIVD mobile à commande électrique, avec voyant', '60'],
  'tivd-mobile-meca': ['TIVD mobile à commande mécanique', '60'],
  'tivd-mobile-meca-v': ['TIVD mobile à commande mécanique, avec voyant', '60'],
  'tivd-lumineux': ['TIVD lumineux', '60'],
  'tiv-rappel-plan': ['TIV de rappel', '60'],
  chevron: ['Chevron (TIV d’exécution)', 'Exécution'],
  'pancarte-z': ['Pancarte Z', 'Z'],
  'pancarte-r': ['Pancarte R', 'R'],
  'tiv-special': ['TIV spécial', '60'],
  'vitesse-deux-sens': ['Vitesse valable dans les deux sens', '60'],
  'tableau-km': ['Tableau kilométrique', '12'],
  pancarte: ['Pancarte (texte)', 'PANCARTE'],
  'ltv-distance': ['LTV · TIV à distance', '40'],
  'ltv-execution': ['LTV · pancarte d’exécution (Z)', 'Z'],
  'ltv-disque-jaune': ['LTV · disque jaune', 'LTV'],
  'ltv-fin': ['LTV · pancarte de fin (R)', 'R'],
  'ltv-p': ['LTV · tableau P', 'P'],
  'ltv-proximite': ['LTV · annonce de proximité de chantier', 'Chantier'],
  'ltv-approche': ['LTV · annonce d’approche de chantier', 'Approche'],
  'ltv-fleche': ['LTV · flèche d’indication de voie', 'Flèche'],
  'cc-execution': ['Coupez courant · exécution', 'CC'],
  'cc-fin': ['Coupez courant · fin', 'CC fin'],
  'bp-distance': ['Baissez panto · annonce', 'BP'],
  'bp-execution': ['Baissez panto · exécution', 'BP'],
  'bp-fin': ['Baissez panto · fin', 'BP fin'],
  'fin-catenaire': ['Fin de caténaire', 'Fin cat.'],
  'bimode-vers': ['Changement de mode de traction · annonce', 'Bimode'],
  bimode: ['Changement de mode de traction · exécution', 'Bimode'],
  tension: ['Changement de tension', '25 kV'],
  rev: ['Repère REV', 'REV'],
  panneau: ['Panneau (texte)', 'PANNEAU | Sectionnement | à 1000m'],
  stm: ['Transition STM', 'STM'],
  'repere-f': ['Repère franchissable (LGV)', 'F'],
  'repere-nf': ['Repère non franchissable (LGV)', 'Nf'],
  'repere-nf-m': ['Repère non franchissable, manœuvre (LGV)', 'Nf M'],
  'repere-f-jaune': ['Repère franchissable à fond jaune (LGV)', 'F'],
  'jalon-manoeuvre': ['Jalon de manœuvre', 'JM'],
  'jalon-bleu': ['Jalon bleu', 'JB'],
  'cab-distance': ['Signalisation de cabine · annonce', 'CAB'],
  'cab-rappel': ['Signalisation de cabine · rappel', 'CAB'],
  'cab-sortie': ['Signalisation de cabine · fin', 'CAB fin'],
  'transition-tvm': ['Transition TVM', 'TVM'],
  'transition-cabine': ['Transition de type de signalisation de cabine', 'ERTMS N2'],
  'pancarte-tgv': ['Pancarte TGV', 'TGV'],
  pont: ['DCV', 'DCV00,0'],
  cpt: ['Coffret CPT', 'CPT'],
  atr: ['Armoire ATR', 'ATR'],
  box: ['Coffret', 'Coffret'],
  poste: ['Poste (PRS, PAI, SEI, CAI)', 'SEI 13'],
  'centre-pk': ['Centre', 'Centre'],
  'batiment-voyageurs': ['Bâtiment voyageurs (BV)', 'BV'],
  quai: ['Quai voyageurs', 'Quai'],
};
const SHAPES: Record<string, string> = {
  'forme-rectangle': 'Rectangle', 'forme-carre': 'Carré', 'forme-cercle': 'Cercle', 'forme-ellipse': 'Ellipse',
  'forme-triangle': 'Triangle', 'forme-losange': 'Losange', 'forme-ligne': 'Ligne', 'forme-fleche': 'Flèche', 'forme-texte': 'Texte libre',
};

function kind_of(key: string): ObjectKind {
  if (key === 'pont') return 'dcv';
  if (key === 'destination' || key === 'batiment-voyageurs' || key === 'quai' || key.startsWith('forme-')) return 'annotation';
  if (key === 'poste' || key === 'centre-pk') return 'centre';
  if (key.startsWith('epi-')) return 'bsp';
  return 'signal';
}

function build(): Map<string, Symbol> {
  const out = new Map<string, Symbol>();
  for (const f of FAMILIES) {
    for (const key of f.items) {
      if (PLAIN_ITEMS[key]) continue;
      const epi = EPI.find((e) => e[0] === key);
      if (epi) {
        out.set(key, { key, name: `EPI ${epi[1]} · ${epi[2]}`, kind: 'bsp', label: epi[1] });
      } else if (SHAPES[key]) {
        out.set(key, { key, name: SHAPES[key], kind: 'annotation', label: key === 'forme-texte' ? 'Texte' : SHAPES[key] });
      } else {
        const [name, label] = NAMES[key] ?? [key, key.toUpperCase()];
        out.set(key, { key, name, kind: kind_of(key), label });
      }
    }
  }
  return out;
}

export const SYMBOLS = build();

export const TRACK_SIDE = new Set([
  ...EPI.map((e) => e[0]),
  'balise-fixe', 'balise-commutable', 'balise-faible', 'balises-uni', 'balises-uni-d', 'balises-uni-g', 'balises-bi', 'point-info-fixe',
  'point-info-commutable', 'detecteur-gd', 'detecteur-dg', 'detecteur-2s', 'detecteur-oriente', 'detecteur-double', 'pedale-electronique',
  'point-comptage',
]);

export const BOX_SYMBOLS = new Set([
  'signal', 'datzd', 'pancarte', 'stm', 'panneau', 'atr', 'cpt', 'box', 'destination', 'batiment-voyageurs', 'quai', 'pont', 'poste',
  'centre-pk', ...Object.keys(SHAPES).filter((k) => k !== 'forme-ligne' && k !== 'forme-fleche'),
]);

export function never_mirrored(shape: string): boolean {
  return ['pont', 'destination', 'batiment-voyageurs', 'quai', 'poste', 'centre-pk'].includes(shape) || shape.startsWith('forme-');
}
