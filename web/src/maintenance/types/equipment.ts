// Catalogue entries of the other equipment sheets: power supplies, ALIZET with MCA, hot-box detectors, CmPt
// circuits, CM / VCM locks, automatic announcements and DVL measuring posts.
import type { Field, SheetType } from '../model';

export const LAMP_NATURES = ['Maintenance préventive', 'Maintenance corrective', 'Contrôle', 'Visite de sécurité', 'Étalonnage', 'Mise en service'];
const check = (key: string, label: string, group?: string): Field => ({ key, label, kind: 'check', group });
const volts = (key: string, label: string, min?: number, max?: number, unit = 'V'): Field => ({ key, label, unit, kind: 'number', min, max });

export const ALIMENTATIONS: SheetType = {
  id: 'alimentations',
  famille: 'poste',
  label: 'Alimentations',
  titre: 'Fiche de maintenance des alimentations',
  identification: [
    { key: 'systeme', label: 'Système', placeholder: 'SEI+' },
    { key: 'armoire', label: 'Armoire', placeholder: 'ALIZET' },
    { key: 'alimentation', label: 'Alimentation n°' },
    { key: 'module', label: 'Du module' },
  ],
  releve: {
    general: [
      volts('p5', '+5 V', 4.92, 5.25),
      volts('p12', '+12 V', 11.4, 12.6),
      volts('m12', '−12 V', -12.6, -11.4),
      volts('v24p', '24 V poste', 21.5, 28.8),
      volts('v24l', '24 V ligne', 22.8, 25.2),
      volts('v48', '48 V', 45.6, 50.4),
    ],
    natures: ['Maintenance préventive', 'Maintenance corrective', 'Contrôle', 'Autres'],
  },
  ready: true,
};

export const ALIZET_MCA: SheetType = {
  id: 'alizet-mca',
  famille: 'poste',
  label: 'ALIZET SGTE avec MCA',
  titre: 'Fiche de maintenance ALIZET SGTE avec MCA',
  referentiel: 'IN04066',
  identification: [
    { key: 'dateMes', label: 'Date de mise en service', kind: 'date' },
    { key: 'capacite', label: 'Capacité batterie', placeholder: '3600 Ah' },
    { key: 'versionMca', label: 'Version du MCA' },
    { key: 'fiabilisation', label: 'Date de fiabilisation IN03994', kind: 'date' },
    { key: 'shuntBatterie', label: 'Shunt batterie', placeholder: '600 A 100 mV' },
    { key: 'shuntUtilisation', label: 'Shunt utilisation', placeholder: '600 A 100 mV' },
  ],
  releve: {
    general: [
      check('visuel', 'Vérification visuelle'),
      check('mca', 'MCA'),
      check('redresseur', 'Vérification redresseur'),
      { key: 'floating', label: 'Tension floating / t °C' },
      check('alarmes', 'Vérification alarmes'),
      check('convertisseurs', 'Vérification convertisseurs'),
      check('onduleur', 'Vérification onduleur'),
    ],
    natures: LAMP_NATURES,
  },
  notes: ['Fiche à conserver dans le local où se situe l’ALIZET.'],
  ready: true,
};

export const DBC: SheetType = {
  id: 'dbc',
  famille: 'campagne',
  label: 'Détecteurs de boîtes chaudes (DBC)',
  titre: 'Fiche de maintenance détecteur de boîtes chaudes',
  referentiel: 'IN 2405',
  repere: { label: 'DBC', placeholder: 'DBC Marius' },
  identification: [
    { key: 'type', label: 'Type de détecteur', placeholder: 'Marius' },
    { key: 'dbcV1', label: 'N° DBC voie 1' },
    { key: 'dbcV2', label: 'N° DBC voie 2' },
  ],
  releve: {
    general: [
      check('visuel', 'Examen visuel et ventilations'),
      check('optiques', 'Contrôles optiques'),
      check('alignement', 'Alignement et visée capteurs'),
      check('calibrage', 'Calibrage et étalonnage capteurs'),
      { key: 'salV1c1', label: 'CBC1', kind: 'number', min: 60, group: 'Salissure voie 1' },
      { key: 'salV1c2', label: 'CBC2', kind: 'number', min: 60, group: 'Salissure voie 1' },
      { key: 'salV2c1', label: 'CBC1', kind: 'number', min: 60, group: 'Salissure voie 2' },
      { key: 'salV2c2', label: 'CBC2', kind: 'number', min: 60, group: 'Salissure voie 2' },
      check('chauffage', 'Chauffage capteurs'),
      check('pedale', 'Pédale D50'),
      check('baie', 'Baie automate : contrôles optiques'),
      check('alarmes', 'Essai des alarmes danger'),
    ],
    natures: ['Maintenance préventive', 'Contrôle NG EF 5 A n° 7', 'Visite de sécurité', 'Maintenance corrective', 'Étalonnage'],
  },
  notes: ['Le coefficient de salissure doit être supérieur à 60 (80 à 125 pour un capteur neuf ou révisé).'],
  ready: true,
};

export const CMPT: SheetType = {
  id: 'cmpt',
  famille: 'campagne',
  label: 'Circuits CmPt',
  titre: 'Fiche de maintenance des circuits CmPt – vérification de la résistance du circuit',
  symbole: '0.018.6038',
  referentiel: 'Directive n° 40/EF5B 86',
  identification: [{ key: 'ubat', label: 'Batterie d’alimentation', placeholder: '24 V' }],
  items: {
    label: 'Circuit',
    plural: 'Circuits CmPt',
    placeholder: 'CPT 1302',
    fields: [
      { key: 'relais', label: 'Type de relais', placeholder: 'NS1 L 24 8/0/4' },
      { key: 'case', label: 'Case du châssis relais NS1', placeholder: 'A2 A3' },
    ],
    defaults: [],
  },
  releve: {
    general: [volts('ubat', 'U Bat.')],
    item: [volts('urelais', 'U Relais'), volts('uplus', 'U Boucle +'), volts('umoins', 'U Boucle −'), { key: 'obs', label: 'Observations' }],
    natures: LAMP_NATURES,
  },
  notes: [
    'U Boucle + : mesure entre + batterie et − relais ; U Boucle − : entre − batterie et + relais.',
    'Toute baisse de U ≥ 5 % aux bornes du relais par rapport à l’étalonnage doit être analysée.',
  ],
  ready: true,
};

function vcm_identification(): Field[] {
  const out: Field[] = [];
  for (let n = 1; n <= 6; n++) {
    const group = 'Installation, révision ou remplacement';
    out.push(
      { key: `interv${n}Date`, label: `Intervention ${n} : date`, kind: 'date', group, optional: true },
      { key: `interv${n}Objet`, label: `Intervention ${n} : objet`, group, optional: true, placeholder: n === 1 ? 'Installation' : undefined },
    );
  }
  return out;
}

const angle = (key: string, label: string, min: number, group: string): Field => ({ key, label, unit: '°', kind: 'number', min, group });

export const VCM: SheetType = {
  id: 'vcm',
  famille: 'campagne',
  label: 'Enclenchements des CM / VCM',
  titre: 'Fiche de vérification des enclenchements des CM et VCM',
  sansEntete: ['ligne', 'voie', 'pk'],
  identification: vcm_identification(),
  items: {
    label: 'Appareil',
    plural: 'VCM / CM',
    placeholder: 'VCM 105',
    fields: [
      { key: 'localisation', label: 'Localisation', placeholder: 'Poste 5121' },
      { key: 'type', label: 'Type de VCM', kind: 'select', options: ['1965', '1958'] },
      { key: 'appellation', label: 'Appellation', placeholder: 'Carré 105' },
    ],
    defaults: [],
  },
  releve: {
    general: [],
    item: [
      angle('eN', 'N', 34, 'E – électrique (≥ 34°)'), angle('eR', 'R', 34, 'E – électrique (≥ 34°)'),
      angle('sN', 'N', 49, 'S – serrure (≥ 49°)'), angle('sR', 'R', 49, 'S – serrure (≥ 49°)'),
      angle('stiN', 'N', 49, 'STI – Stevens inf. (≥ 49°)'), angle('stiR', 'R', 49, 'STI – Stevens inf. (≥ 49°)'),
      angle('stsN', 'N', 49, 'STS – Stevens sup. (≥ 49°)'), angle('stsR', 'R', 49, 'STS – Stevens sup. (≥ 49°)'),
    ],
    natures: ['Vérification technique', ...LAMP_NATURES],
  },
  notes: [
    'Un relevé par année : pour chaque appareil, l’angle lu au vernier en position N et R, pour chaque enclenchement monté (E, S, STI, STS). On ne remplit que ceux qui existent sur l’appareil.',
    'Lecture depuis le 0° du vernier (manette entre les deux traits rouges) jusqu’à l’enclenchement.',
    'E (électrique, VCM seulement) : ≥ 34° (36 ± 2°), électro-aimant non alimenté. S, STI, STS (serrures et Stevens) : ≥ 49°.',
  ],
  ready: true,
};

export const ANNONCE: SheetType = {
  id: 'annonce',
  famille: 'campagne',
  label: 'Annonces automatiques',
  titre: 'Fiche de maintenance annonce automatique',
  repere: { label: 'Annonce', placeholder: 'AN1303' },
  sansEntete: ['pk'],
  identification: [
    { key: 'centre', label: 'Centre d’alimentation', placeholder: 'SEI 13' },
    { key: 'relais', label: 'Relais', placeholder: 'AN 1303' },
    { key: 'relaisEmpl', label: 'Emplacement du relais', placeholder: 'A0-C5' },
    { key: 'fusible', label: 'Fusible', placeholder: 'A0.X.11' },
  ],
  items: { label: 'Prise de courant', plural: 'Prises de courant (PC)', placeholder: 'PC km 17,634', fields: [], defaults: [] },
  releve: {
    general: [],
    item: [
      volts('u24', 'U 24 V', undefined, undefined, 'V='),
      volts('u220', 'U 220 V', undefined, undefined, 'V~'),
      { key: 'isolement', label: 'Isolement', unit: 'Ω' },
      check('essai', 'Essai fonctionnel'),
      check('kle', 'Kle'),
      check('m', 'M'),
    ],
    natures: LAMP_NATURES,
  },
  ready: true,
};

// ---------------------------------------------------------------- DVL measuring post

export type DvlKind = 'etat' | 'conf' | 'check' | 'valeur';
export interface DvlHeading {
  title: string;
  kind: DvlKind;
  points: { key: string; label: string; unit?: string; optional?: boolean; min?: number; dyn?: string }[];
}
export interface DvlPage {
  name: string;
  rows: number;
  headings: DvlHeading[];
}

export const DVL_OPTIONS: Record<'etat' | 'conf', string[]> = { etat: ['Bon', 'Moyen', 'Mauvais'], conf: ['Conforme', 'Non conforme'] };
const voie = (prefix: string) => [{ key: `${prefix}A`, label: 'Voie A' }, { key: `${prefix}B`, label: 'Voie B' }];

export const DVL_PAGES: DvlPage[] = [
  {
    name: 'Page 1',
    rows: 3,
    headings: [
      { title: 'Mâts (examen visuel)', kind: 'etat', points: [{ key: 'matEtat', label: 'État général' }, { key: 'matVert', label: 'Verticalité' }, { key: 'matVis', label: 'Visserie' }, { key: 'matArt', label: 'Articulations' }, { key: 'matBeton', label: 'Support béton' }] },
      { title: 'Anémomètres-girouettes', kind: 'etat', points: [{ key: 'anEtat', label: 'Examen visuel, état général' }, { key: 'anHelice', label: 'État des hélices' }, { key: 'anCable', label: 'État des câbles' }, { key: 'anConn', label: 'État du connecteur' }] },
      { title: 'Extérieur armoire', kind: 'etat', points: [{ key: 'extEtat', label: 'État général' }, { key: 'extAbords', label: 'Abords' }] },
      { title: 'Intérieur armoire', kind: 'etat', points: [{ key: 'intPoussiere', label: 'Poussière' }, { key: 'intJoints', label: 'Joints d’étanchéité (arrachement, décollement)' }, { key: 'intFiltre', label: 'Filtre à air (remplacement)' }] },
      { title: 'Batteries', kind: 'etat', points: [{ key: 'batBornes', label: 'État des bornes' }, { key: 'batCorrosion', label: 'Corrosion' }] },
      { title: 'Matériel installé dans l’armoire', kind: 'etat', points: [{ key: 'matCablage', label: 'Câblages' }, { key: 'matSerrage', label: 'Serrage des connecteurs et borniers' }, { key: 'matAlim', label: 'Alimentation' }, { key: 'matModems', label: 'Modems' }] },
      { title: 'Mise à la terre et CEM', kind: 'etat', points: [{ key: 'mtMises', label: 'État des mises à la terre' }, { key: 'mtEquipot', label: 'Liaisons équipotentielles' }, { key: 'mtBlindage', label: 'Blindage' }, { key: 'mtTresse', label: 'Tresse de protection' }] },
    ],
  },
  {
    name: 'Page 2',
    rows: 3,
    headings: [
      { title: 'Modification de l’environnement du poste', kind: 'check', points: [{ key: 'envOa', label: 'Construction d’ouvrage d’art' }, { key: 'envVeget', label: 'Plantation de végétation' }, { key: 'envTalus', label: 'Modification des talus' }, { key: 'envAutre', label: 'Autres (préciser)' }] },
      { title: 'Paratonnerre', kind: 'valeur', points: [{ key: 'paraDate', label: 'Dernière vérification (JJ/MM/AAAA)', optional: true }] },
      { title: 'Prise de terre et mise à la terre', kind: 'etat', points: [{ key: 'terreEtat', label: 'État (≤ 5 Ω)' }] },
      {
        title: 'Tensions aux bornes des batteries',
        kind: 'valeur',
        points: [
          { key: 'ubatChA', label: 'Chargeur sous tension – voie A', unit: 'V', dyn: 'dvlCharge' },
          { key: 'ubatChB', label: 'Chargeur sous tension – voie B', unit: 'V', dyn: 'dvlCharge' },
          { key: 'ubatHtA', label: 'Chargeur hors tension – voie A', unit: 'V', min: 21 },
          { key: 'ubatHtB', label: 'Chargeur hors tension – voie B', unit: 'V', min: 21 },
        ],
      },
      { title: 'Protections 300 et 30 mA', kind: 'etat', points: [{ key: 'protEtat', label: 'Déclenchement au test' }] },
      {
        title: 'Réglage des thermostats et de l’hygrotherm',
        kind: 'valeur',
        points: [
          { key: 'hygroT', label: 'Hygrotherm : température', unit: '°C' }, { key: 'hygroHr', label: 'Hygrotherm : humidité', unit: '% HR' },
          { key: 'thHaute', label: 'Thermostat température élevée', unit: '°C' }, { key: 'thBasse', label: 'Thermostat température basse', unit: '°C' },
          { key: 'thVent', label: 'Thermostat ventilateur', unit: '°C' }, { key: 'thChauf', label: 'Thermostat chauffage', unit: '°C' },
        ],
      },
    ],
  },
  {
    name: 'Page 3',
    rows: 2,
    headings: [
      { title: 'Module de surveillance : contrôle en mode nominal', kind: 'conf', points: [{ key: 'msNominal', label: 'Contrôle' }] },
      { title: 'Autotest des parafoudres secteur (TOR C)', kind: 'conf', points: voie('msParaf') },
      { title: 'Autotest de température (TOR B)', kind: 'conf', points: voie('msTemp') },
      { title: 'Autotest de l’alimentation et du chargeur (TOR A)', kind: 'conf', points: voie('msAlim') },
      { title: 'Transmissions des 2 modems (face avant)', kind: 'conf', points: voie('trans') },
      { title: 'Remplacement d’un anémomètre-girouette (révision systématique)', kind: 'conf', points: voie('remp').map((p) => ({ ...p, optional: true })) },
    ],
  },
];

function dvl_fields(): Field[] {
  const out: Field[] = [];
  for (const page of DVL_PAGES)
    for (const h of page.headings)
      for (const p of h.points) {
        const base = { key: p.key, label: p.label, group: h.title, optional: p.optional };
        if (h.kind === 'etat' || h.kind === 'conf') out.push({ ...base, kind: 'select', options: DVL_OPTIONS[h.kind] });
        else if (h.kind === 'check') out.push({ ...base, kind: 'check' });
        else if (p.unit) out.push({ ...base, kind: 'number', unit: p.unit, min: p.min, dyn: p.dyn });
        else out.push(base);
      }
  return out;
}

export const DVL_PM: SheetType = {
  id: 'dvl-pm',
  famille: 'campagne',
  label: 'DVL – Poste de mesure',
  titre: 'Fiche de suivi de la maintenance préventive – Poste de mesure DVL',
  repere: { label: 'Poste de mesure', placeholder: 'PM 412,6' },
  sansEntete: ['voie'],
  identification: [
    { key: 'armoire', label: 'Armoire', kind: 'select', options: ['Armoire type 1 (chargeur 25,1 à 28,4 V)', 'Armoire type 2 (chargeur 27 à 27,6 V)'] },
  ],
  releve: { general: dvl_fields(), natures: ['Maintenance préventive', 'Maintenance corrective', 'Vérification technique'], form: true },
  notes: [
    'Une visite par an : examen des mâts, anémomètres-girouettes et armoire, alimentations, chauffage et ventilation, autotests du module de surveillance, transmissions.',
    'Batteries, chargeur sous tension : 25,1 à 28,4 V (armoire type 1) ou 27 à 27,6 V (armoire type 2) ; chargeur hors tension : > 21 V. Prise de terre ≤ 5 Ω.',
    'Réglages de référence : thermostats température élevée 55 °C (ou 50 °C), basse 5 °C, ventilateur 25 °C ; hygrotherm 10 °C et 70 % HR (ou 80 % HR).',
  ],
  ready: true,
};

// ---------------------------------------------------------------- signal lamps

export const LAMPES: SheetType = {
  id: 'lampes',
  famille: 'campagne',
  label: 'Remplacement de lampes (feux)',
  titre: 'Fiche de remplacement de lampes',
  repere: { label: 'Signal', placeholder: 'M1302, MJ1313, DATZD 17,9' },
  identification: [
    { key: 'typeFeu', label: 'Type de feu', kind: 'select', options: ['Feu M', 'Feu MJ', 'DATZD'] },
    { key: 'seiCai', label: 'SEI ou CAI', kind: 'select', options: ['SEI', 'CAI'] },
    { key: 'sei', label: 'Nom du SEI / CAI', placeholder: 'SEI 13' },
    { key: 'centre', label: 'Centre d’alimentation', placeholder: 'SEI 13' },
    { key: 'feu', label: 'Feux', placeholder: 'M' },
    { key: 'lampe', label: 'Type de lampe', placeholder: '7,2 V 15 W', suggest: ['7,2 V 15 W', '6,5 V 25 W', '8 V 3 W', '19,4 V 25 W'] },
    { key: 'kvb', label: 'KVB (feux M, MJ)', kind: 'select', options: ['Avec KVB', 'Sans KVB'] },
    { key: 'uMin', label: 'U min aux bornes de la lampe', placeholder: '6,8 V' },
    { key: 'uNominal', label: 'U nominal', placeholder: '7,2 V' },
    { key: 'uMax', label: 'U max', placeholder: '7,2 V' },
    { key: 'periodicite', label: 'Périodicité de remplacement', placeholder: '48 mois' },
    { key: 'itineraire', label: 'Itinéraire' },
    { key: 'bafChassis', label: 'Bloc N.S1 BAF 24 : châssis', placeholder: 'A2' },
    { key: 'bafCase', label: 'Bloc N.S1 BAF 24 : case', placeholder: 'E4' },
    { key: 'cadreBVoie1', label: '1re voie', placeholder: 'V1', group: 'Cadre B (DATZD)', optional: true },
    { key: 'cadreBFeux1', label: 'Feux de la 1re voie (1 ou 2)', placeholder: 'AN.V1, AN.V2', group: 'Cadre B (DATZD)', optional: true },
    { key: 'cadreBVoie2', label: '2e voie', placeholder: 'V2', group: 'Cadre B (DATZD)', optional: true },
    { key: 'cadreBFeux2', label: 'Feux de la 2e voie (1 ou 2)', placeholder: 'AN.V1, AN.V2', group: 'Cadre B (DATZD)', optional: true },
  ],
  releve: {
    general: [
      { key: 'feux', label: 'Feux' },
      { key: 'operation', label: 'Remplacement', kind: 'select', options: ['E – Effectué'] },
      { key: 'uLampe', label: 'U lampe', unit: 'V', kind: 'number', dyn: 'lampe' },
      { key: 'uBaf', label: 'U BAF', unit: 'V~', kind: 'number', max: 139 },
      { key: 'appareil', label: 'Appareil utilisé' },
      { key: 'obsBaf', label: 'Observations BAF (cadre C)', optional: true },
    ],
    natures: LAMP_NATURES,
    observations: 'Observations du remplacement (cadre B)',
  },
  notes: ['Tension de sortie du bloc BAF : U max = 133 V (139 V pour les BAF à prise 139 V).'],
  ready: true,
};
