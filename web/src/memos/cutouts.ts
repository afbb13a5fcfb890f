// "Coupures bipolaires": the principle of the two-voltmeter check and the equipment it applies to, with where
// to connect, what to operate and what to read for each. The wording is the product's own aide-memoire, built
// on the principle below; the INS procedure each equipment cites prevails (terminals, positions, gauges).

export interface CutoutEquipment {
  id: string;
  label: string;
  group: string;
  procedure: string;
  section: string;
  /** "double": double-contact element; "contacts": switch contacts of a mechanism. */
  method: 'double' | 'contacts';
  summary: string;
  /** Where to connect V1 and V2. */
  connect: string[];
  /** What to operate, in order. */
  operate: string[];
  /** What to read at each state: the state, then V1 and V2. */
  read: { state: string; v1: string; v2: string }[];
  /** Ids of the illustrations (see cutout_figures). */
  figures: string[];
}

type Texts = Pick<CutoutEquipment, 'summary' | 'connect' | 'operate' | 'read' | 'figures'>;

const e = (id: string, label: string, group: string, procedure: string, section: string, method: 'double' | 'contacts', texts: Texts): CutoutEquipment => ({
  id,
  label,
  group,
  procedure,
  section,
  method,
  ...texts,
});

/** V1 and V2 straddle the two contacts of the element, crossed, as in the principle. */
const CROSSED = [
  'V1 : entre la borne côté charge du contact du pôle + et la borne côté source du contact du pôle −.',
  'V2 : entre la borne côté source du contact du pôle + et la borne côté charge du contact du pôle −.',
];

/** The readings of a double-contact element, whatever its rest state. */
const DOUBLE_READS = [
  { state: 'Contacts fermés', v1: '24 V', v2: '24 V' },
  { state: 'Contacts ouverts', v1: '12 V', v2: '12 V' },
  { state: 'Au passage d’un état à l’autre', v1: 'change', v2: 'en même temps que V1' },
];

const double = (summary: string, where: string, operate: string[], figures: string[] = ['principe-ferme', 'principe-ouvert']): Texts => ({
  summary,
  connect: [where, ...CROSSED],
  operate,
  read: DOUBLE_READS,
  figures,
});

/** The readings of a position control: the control of the position held closed, the other open. */
const position_reads = (held: string, moving: string, other: string) => [
  { state: `${held} — son contrôle`, v1: '24 V', v2: '24 V' },
  { state: `${held} — contrôle de l’autre position`, v1: '12 V', v2: '12 V' },
  { state: `${moving} — les deux contrôles`, v1: '12 V', v2: '12 V' },
  { state: `${other} — son contrôle`, v1: '24 V', v2: '24 V' },
  { state: `${other} — contrôle de la position quittée`, v1: '12 V', v2: '12 V' },
];

export const CUTOUT_EQUIPMENT: CutoutEquipment[] = [
  e('detecteur', 'Pédale / détecteur électromécanique', 'Voie', 'INS-316', '§ 7', 'double', double(
    'L’élément à double contact de la pédale doit couper ses deux pôles ensemble quand la pédale est actionnée.',
    'Au bornier de la pédale (ou de son coffret de raccordement), sur les deux contacts de l’élément à double contact, relais récepteur en place.',
    ['Actionner la pédale à fond, comme le boudin d’une roue, et la maintenir.', 'La relâcher et vérifier son retour complet.', 'Recommencer deux ou trois fois pour voir une coupure franche et répétable.'],
    ['svm-detecteur', 'principe-ferme', 'principe-ouvert'],
  )),
  e('commutateur-blocage', 'Commutateur de blocage, élément à double contact', 'Poste et commandes', 'INS-315', '§ 9', 'double', double(
    'Le commutateur de blocage doit couper les deux pôles du circuit qu’il bloque, et les rétablir ensemble.',
    'Au bornier du commutateur de blocage (réglette du pupitre ou du TCO), sur les deux contacts de l’élément essayé.',
    ['Placer le commutateur en position de blocage.', 'Le ramener en position normale.', 'Essayer de même chaque élément à double contact du commutateur.'],
  )),
  e('bc-pn', 'Commutateurs du boîtier de commande (PN)', 'Voie', 'INS-337', '§ 27', 'double', double(
    'Chaque commutateur du boîtier de commande du passage à niveau doit couper ses deux pôles ensemble.',
    'Dans le boîtier de commande, sur les deux contacts du commutateur essayé, le circuit du PN restant raccordé.',
    ['Prévenir et faire protéger le passage à niveau comme le prescrit la procédure avant toute manœuvre.', 'Manœuvrer le commutateur essayé dans chacune de ses positions, puis le ramener.', 'Essayer les commutateurs l’un après l’autre.'],
  )),
  e('cm-vcm', 'CM / VCM', 'Poste et commandes', 'INS-327', '§ 14', 'double', double(
    'Les contacts des organes CM et VCM doivent couper les deux pôles du circuit commandé, au même instant.',
    'Aux bornes de l’élément à double contact de l’organe essayé (CM ou VCM), sur le circuit qu’il commande.',
    ['Manœuvrer l’organe dans chacune de ses positions.', 'Le ramener dans sa position normale.', 'Essayer l’autre organe de la même façon.'],
    ['circuit-vcm', 'principe-ferme', 'principe-ouvert'],
  )),
  e('bouton-commutateur', 'Bouton, commutateur', 'Poste et commandes', 'INS-329', '§ 4', 'double', double(
    'Un bouton ou un commutateur de commande doit couper les deux pôles du circuit qu’il commande.',
    'Aux bornes de l’élément à double contact du bouton ou du commutateur, sur la réglette du pupitre ou du TCO.',
    ['Bouton : l’enfoncer, le maintenir, puis le relâcher.', 'Commutateur : le tourner dans chacune de ses positions, puis le ramener.'],
  )),
  e('serrure', 'Serrure, transmetteur', 'Poste et commandes', 'INS-325', '§ 9', 'double', double(
    'Les contacts de la serrure ou du transmetteur doivent couper les deux pôles du circuit d’enclenchement.',
    'Aux bornes de l’élément à double contact de la serrure (ou du transmetteur), sur son bornier.',
    ['Serrure : introduire la clé, la tourner, puis la ramener et la retirer.', 'Transmetteur : le manœuvrer dans ses deux positions, puis le ramener.'],
  )),
  e('dcv-dcr', 'Bouton DCV / DCR', 'Poste et commandes', 'INS-318', '§ 6', 'double', double(
    'Le bouton DCV ou DCR doit couper les deux pôles de son circuit, ensemble.',
    'Aux bornes de l’élément à double contact du bouton essayé.',
    ['Enfoncer le bouton et le maintenir.', 'Le relâcher.', 'Essayer l’autre bouton de la même façon.'],
  )),
  e('annulation-transit', 'Bouton du coffret d’annulation / transit', 'Poste et commandes', 'INS-323', 'Coupure bipolaire du bouton', 'double', double(
    'Le bouton du coffret d’annulation ou de transit doit couper les deux pôles de son circuit.',
    'Dans le coffret, aux bornes de l’élément à double contact du bouton.',
    ['Enfoncer le bouton et le maintenir.', 'Le relâcher.', 'Remettre le coffret dans l’état prescrit par la procédure.'],
  )),
  e('aiguille', 'Mécanisme d’aiguille (commutateurs du moteur)', 'Aiguilles', 'INS-301', '§ 7', 'contacts', {
    summary: 'Les commutateurs du moteur doivent couper les deux pôles du contrôle de la position quittée dès le début de la manœuvre, et ne fermer celui de la position atteinte qu’en fin de course.',
    connect: ['Capot du moteur ouvert, sur les contacts des commutateurs de contrôle : le contrôle de la position normale, puis celui de la position renversée.', ...CROSSED],
    operate: ['Aiguille en position normale et verrouillée : relever les deux contrôles.', 'Manœuvrer l’aiguille vers la position renversée (commande, ou manivelle dans les conditions de la procédure) en observant les voltmètres pendant la course.', 'Relever les deux contrôles en position renversée, puis ramener l’aiguille et recommencer.'],
    read: position_reads('Position normale verrouillée', 'Pendant la course', 'Position renversée verrouillée'),
    figures: ['capot-contacts', 'grille-aiguille'],
  }),
  e('paulve', 'Contrôleur Paulvé', 'Aiguilles', 'INS-302', '§ 4', 'contacts', {
    summary: 'Les contacts du contrôleur Paulvé doivent couper les deux pôles du contrôle dès que la lame n’est plus dans sa position.',
    connect: ['Sur les contacts du contrôleur, couvercle ouvert : contrôle de la position normale, puis de la position renversée.', ...CROSSED],
    operate: ['Aiguille en position : relever les deux contrôles.', 'Manœuvrer l’aiguille (ou écarter la lame avec la cale prescrite par la procédure) et observer la coupure.', 'Ramener l’aiguille et vérifier que le contrôle se rétablit.'],
    read: position_reads('Lame en position normale', 'Lame écartée ou en course', 'Lame en position renversée'),
    figures: ['capot-contacts', 'grille-aiguille'],
  }),
  e('vcc', 'Contrôleur VCC', 'Aiguilles', 'INS-303', '§ 8', 'contacts', {
    summary: 'Le contrôleur du verrou carter coussinet ne doit donner le contrôle que verrou en place, et le couper sur ses deux pôles ensemble.',
    connect: ['Sur les contacts du contrôleur VCC, capot ouvert.', ...CROSSED],
    operate: ['Aiguille verrouillée : relever le contrôle.', 'Manœuvrer l’aiguille : le verrou se dégage puis se reprend dans l’autre position.', 'Relever le contrôle dans l’autre position.'],
    read: [
      { state: 'Verrou en place', v1: '24 V', v2: '24 V' },
      { state: 'Verrou dégagé (début de manœuvre)', v1: '12 V', v2: '12 V' },
      { state: 'Verrou repris dans l’autre position', v1: '24 V', v2: '24 V' },
    ],
    figures: ['grille-vcc'],
  }),
];

export const CUTOUT_GROUPS = [...new Set(CUTOUT_EQUIPMENT.map((x) => x.group))];

export const METHOD_LABELS: Record<CutoutEquipment['method'], string> = {
  double: 'Élément à double contact',
  contacts: 'Contacts du mécanisme',
};

export const CUTOUT_INTRO =
  'Vérifier en tension que les contacts d’un appareil coupent les deux polarités, et en même temps, avec deux CA 5003 S. Choisis le matériel : où brancher, quoi manœuvrer, ce que tu dois lire.';

export const PRINCIPLE = {
  setup: [
    'Deux voltmètres de même résistance interne : idéalement deux CA 5003 S sur le calibre 30 V pour un circuit 24 V.',
    'La charge reste en place et les autres points de coupure du circuit sont fermés.',
    ...CROSSED,
  ],
  readings: [
    'Contacts fermés : pleine tension (24 V) sur les deux voltmètres.',
    'Contacts ouverts : les voltmètres ferment le circuit et chacun lit la moitié (12 V), car U = (2 × Rv + R(relais)) × i, avec R(relais) ≈ 600 Ω négligeable devant Rv ≈ 632 kΩ.',
    'Contacts refermés : retour à 24 V sur les deux, au même instant.',
  ],
  diagnosis: [
    'V2 à pleine tension et V1 proche de 0 V : seul le pôle + est coupé.',
    'V1 à pleine tension et V2 proche de 0 V : seul le pôle − est coupé.',
    'Les deux restent à pleine tension pendant la manœuvre : rien ne coupe.',
    'Les voltmètres ne changent pas ensemble : les deux coupures ne sont pas simultanées.',
  ],
  preconditions: [
    'Points de coupure fermés.',
    'Aucun circuit dépendant sous tension.',
    'Une mesure d’isolement au préalable.',
    'Calibre du fusible et tension vérifiés avant la mise sous tension.',
    'Les mesures de sécurité réglementaires pour une installation en service.',
  ],
};

export function equipment_by_id(id: string | null | undefined): CutoutEquipment | null {
  return CUTOUT_EQUIPMENT.find((x) => x.id === id) ?? null;
}
