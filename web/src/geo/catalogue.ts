// The plan editor's palette: families of items, the symbol catalogue (kind and default label of each
// symbol) and the groups of symbols that behave alike (track-side equipment, box symbols, never mirrored).
import type { ObjectKind } from './model';

export interface Symbol {
  key: string;
  name: string;
  kind: ObjectKind;
  label: string;
  /** The glyph is the neutral framed abbreviation until the drawn pictogram is supplied. */
  pending: boolean;
}

export const PENDING_GLYPH = 'pictogramme à compléter';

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

// Names and labels that are known; the other symbols show their key until their description is supplied.
const KNOWN: Record<string, [string, string]> = {
  destination: ['Origine / destination', 'PARIS | BRUXELLES - LONDRES'],
  'batiment-voyageurs': ['Bâtiment voyageurs (BV)', 'BV'],
  quai: ['Quai voyageurs', 'Quai'],
  pont: ['DCV', 'DCV00,0'],
  poste: ['Poste (PRS, PAI, SEI, CAI)', 'SEI 13'],
  'centre-pk': ['Centre', 'Centre'],
  signal: ['Feu M ⊗', 'M0000'],
  datzd: ['DATZD (feux vert et rouge)', 'DATZD 00,0'],
  'chassis-A': ['Châssis A (3 feux)', 'A0000'],
  'chassis-C': ['Châssis C (5 feux)', 'C0000'],
  'chassis-F': ['Châssis F (7 feux ralentissement)', 'F0000'],
  'chassis-H': ['Châssis H (9 feux rappel)', 'H0000'],
  'chassis-ID': ['Châssis ID (feux blancs)', 'ID0000'],
  'chassis-R': ['Châssis R (circulaire)', 'R0000'],
  'chassis-K': ['Châssis K (bas)', 'K0000'],
  disque: ['Disque', 'D0000'],
  'tivd-2': ['TIVD fixe à deux nombres', '60 | 40'],
  'avis-nouveau': ['Avis-signalisation · implantation d’un nouveau signal', 'VL | R | A | S'],
  'point-comptage': ['Compteur d’essieux · point de comptage', 'n°1'],
  'transition-cabine': ['Transition de type de signalisation de cabine', 'ERTMS N2'],
  panneau: ['Panneau (texte)', 'PANNEAU | Sectionnement | à 1000m'],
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
        out.set(key, { key, name: `EPI ${epi[1]} · ${epi[2]}`, kind: 'bsp', label: epi[1], pending: true });
      } else if (SHAPES[key]) {
        out.set(key, { key, name: SHAPES[key], kind: 'annotation', label: key === 'forme-texte' ? 'Texte' : SHAPES[key], pending: false });
      } else {
        const known = KNOWN[key];
        out.set(key, { key, name: known?.[0] ?? key, kind: kind_of(key), label: known?.[1] ?? key.toUpperCase(), pending: true });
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

/** The abbreviation drawn in the neutral frame of a symbol whose pictogram is not supplied. */
export function abbreviation(symbol: Symbol): string {
  const first = symbol.label.split('|')[0].trim();
  return first.length <= 8 ? first : first.slice(0, 8);
}
