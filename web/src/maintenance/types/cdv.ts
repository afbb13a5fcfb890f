// Catalogue entries of the two track-circuit sheets: UM71 C of the SEI 430 interlockings and UM 71 CB.
import type { Field, SheetType } from '../model';
import { EQUIPMENT } from '../um71cb';

const text = (key: string, label: string, group: string, placeholder?: string): Field => ({ key, label, group, placeholder });
const number = (key: string, label: string, group: string, unit?: string, placeholder?: string): Field => ({
  key, label, group, kind: 'number', unit, placeholder,
});
const select = (key: string, label: string, group: string, options: string[], unit?: string): Field => ({
  key, label, group, kind: 'select', options, unit,
});

// ---------------------------------------------------------------- UM71 C SEI 430

/** The twelve elements of a UM71 C circuit, in the order of the form. */
export const UM71_ELEMENTS: [string, string][] = [
  ['emetteur', 'Émetteur'], ['lf1', 'LF1'], ['tad1', 'TAd1'], ['accord1', 'Bloc accord 1'], ['db1', 'DB1'], ['term1', 'Terminaison 1'],
  ['term2', 'Terminaison 2'], ['db2', 'DB2'], ['accord2', 'Bloc accord 2'], ['tad2', 'TAd2'], ['lf2', 'LF2'], ['recepteur', 'Récepteur'],
];

/** The ten measures of each direction, with their unit and calibration limits. */
export const UM71_MEASURES: [name: string, unit: string, min?: number, max?: number][] = [
  ['UEM', 'V~', 42, 51], ['IEM', 'A~'], ['UELF', 'V~'], ['UETAd', 'V~'], ['UVE', 'V~', 1, 2.4], ['UVR', 'V~', 0.9, 2],
  ['URTAd', 'V~'], ['URLF', 'V~'], ['UR1R2', 'mV~', 220, 400], ['ICC', 'mA~', 1200],
];

function um71_identification(): Field[] {
  const out: Field[] = [
    text('ligneNom', 'Ligne', 'Zone', 'LGV Nord'),
    text('ligneNum', 'N° de ligne', 'Zone', '226216'),
    text('longueur', 'Longueur (m)', 'Zone', '336'),
    text('frequence', 'Fréquence (Hz)', 'Zone', '2000'),
    text('electrification', 'Électrification', 'Zone', '25000 V 50 Hz'),
    text('centre', 'Centre de signalisation', 'Zone', 'SEI+13'),
    text('ext1Km', 'Extrémité 1 : km', 'Terminaisons', '16,937'),
    text('ext2Km', 'Extrémité 2 : km', 'Terminaisons', '17,273'),
    text('cable1', 'Câble extrémité 1 (m)', 'Terminaisons', '983'),
    text('lf1', 'LF extrémité 1', 'Terminaisons', '6 km'),
    text('cable2', 'Câble extrémité 2 (m)', 'Terminaisons', '653'),
    text('lf2', 'LF extrémité 2', 'Terminaisons', '6 km'),
    text('shunt', 'Shunt d’essai', 'Terminaisons', '0,5 Ω'),
    text('particularites', 'Particularités', 'Terminaisons'),
  ];
  for (let n = 1; n <= 3; n++) {
    const g = 'Liaisons extérieures';
    out.push(
      text(`liaison${n}Km`, `Liaison ${n} : km`, g),
      text(`liaison${n}Type`, `Liaison ${n} : type`, g),
      text(`liaison${n}Serie`, `Liaison ${n} : série et numéro`, g),
      text(`liaison${n}Accord`, `Liaison ${n} : accord`, g),
    );
  }
  out.push(
    text('nc', 'Nombre de condensateurs (Nc)', 'Compensation', '5'),
    text('pas', 'Pas de compensation (m)', 'Compensation', '61,00'),
    text('demiPas1', 'Demi-pas extrémité 1 (m)', 'Compensation', '30,00'),
    text('demiPas2', 'Demi-pas extrémité 2 (m)', 'Compensation', '30,00'),
  );
  for (const [key, label] of UM71_ELEMENTS) {
    const g = 'Éléments constitutifs';
    out.push(
      text(`${key}Serie`, `${label} : lettres de série`, g),
      text(`${key}Fab`, `${label} : numéro de fabrication`, g),
      text(`${key}Mes`, `${label} : mise en service`, g),
    );
  }
  out.push(text('cecFreq', 'CEC P2 : fréquence', 'Réglage CEC P2', '2000 Hz'), text('cecAdr', 'CEC P2 : adresse', 'Réglage CEC P2', '6'), text('cecKem', 'CEC P2 : KEM', 'Réglage CEC P2', '7'));
  for (let l = 1; l <= 4; l++) for (let c = 1; c <= 3; c++) out.push(text(`cecS${l}${c}`, `CEC P2 : straps ligne ${l}, colonne ${c}`, 'Réglage CEC P2', 'A4 à C4'));
  out.push(text('lfL', 'LF P2 : L (mH)', 'Réglage LF P2', '20'), text('lfLf', 'LF P2 : LF=', 'Réglage LF P2', '2 km + 4 km'));
  for (let l = 1; l <= 4; l++) for (let c = 1; c <= 2; c++) out.push(text(`lfS${l}${c}`, `LF P2 : straps ligne ${l}, colonne ${c}`, 'Réglage LF P2', 'A8 à A10'));
  out.push(text('lfrL', 'LF P2R : L (mH)', 'Réglage LF P2R', '16'), text('lfrLf', 'LF P2R : LF=', 'Réglage LF P2R', '2 km + 4 km'));
  for (let l = 1; l <= 4; l++) for (let c = 1; c <= 2; c++) out.push(text(`lfrS${l}${c}`, `LF P2R : straps ligne ${l}, colonne ${c}`, 'Réglage LF P2R', 'C26 à C24'));
  out.push(text('krv', 'CRR P2 : KRV', 'Réglage CRR P2', '9'));
  for (let l = 1; l <= 4; l++) out.push(text(`crrS${l}`, `CRR P2 : straps ligne ${l}`, 'Réglage CRR P2', 'A6 à A22'));
  out.push(
    text('outilRef', 'Outil de réglage : référence', 'Outil de réglage', 'SIG-TECH-SEI430-HITA-INDU-CDV-FVLO'),
    text('outilVersion', 'Version outil', 'Outil de réglage', '04.00'),
    { key: 'outilDate', label: 'Date outil', group: 'Outil de réglage', kind: 'date' },
  );
  const rep: [string, string][] = [
    ['repEmetteur', 'Émetteur'], ['repFusEm', 'Fusible émetteur'], ['repRelais', 'Relais'], ['repFusRel', 'Fusible relais'],
    ['repRecepteur', 'Récepteur'], ['repFusRec', 'Fusible récepteur'], ['repUem', 'UEM'], ['repIem', 'IEM'], ['repUbem', 'UBEM'],
    ['repIbem', 'IBEM'], ['repUelf', 'UELF'], ['repUrlf', 'URLF'], ['repUv1v2', 'UV1V2'], ['repUr1r2', 'UR1R2'], ['repIbr', 'IBR'],
    ['repType', 'Numéro de type'],
  ];
  for (const [key, label] of rep) out.push(text(key, label, 'Identification zone et repérage'));
  out.push(
    text('ref12U0', 'Sens 1→2 : U0 (V~)', 'Mesures de référence'),
    text('ref12Adj', 'Sens 1→2 : UR1R2ADJ (mV~)', 'Mesures de référence'),
    text('ref21U0', 'Sens 2→1 : U0 (V~)', 'Mesures de référence'),
    text('ref21Adj', 'Sens 2→1 : UR1R2ADJ (mV~)', 'Mesures de référence'),
  );
  return out;
}

function um71_releve(): Field[] {
  const out: Field[] = [
    { key: 'meteo', label: 'Météo CTF SNH' },
    { key: 'ual', label: 'UAL', unit: 'V=', kind: 'number' },
    { key: 'ibem', label: 'IBEM', unit: 'A=', kind: 'number' },
    { key: 'ibr', label: 'IBR', unit: 'A=', kind: 'number' },
  ];
  for (const [prefix, group] of [['s12', 'Sens 1→2'], ['s21', 'Sens 2→1']])
    for (const [name, unit, min, max] of UM71_MEASURES) out.push({ key: `${prefix}${name}`, label: name, unit, kind: 'number', group, min, max });
  out.push({ key: 'shunt', label: 'Essai de shunt', kind: 'check' }, { key: 'connexion', label: 'Connexion à la voie' });
  return out;
}

export const CDV_UM71: SheetType = {
  id: 'cdv-um71',
  famille: 'campagne',
  label: 'Circuits de voie UM71 C SEI 430',
  titre: 'Fiche de maintenance circuit de voie UM71 C SEI 430',
  symbole: '0.018.9764',
  repere: { label: 'Zone', placeholder: 'Z1302A' },
  identification: um71_identification(),
  releve: {
    general: um71_releve(),
    natures: ['MP – Maintenance préventive', 'MC – Maintenance corrective', 'KT – Contrôle', 'VS – Visite de sécurité', 'Étalonnage'],
  },
  notes: ['Valeurs limites d’étalonnage : UEM 42 à 51 V~, UVE 1 à 2,4 V~, UVR 0,9 à 2 V~, UR1R2 220 à 400 mV~, Icc ≥ 1 200 mA~.'],
  ready: true,
};

// ---------------------------------------------------------------- UM 71 CB

/** Intervention limits typed on the sheet: key, name, unit. */
export const CB_INTERVENTION: [string, string, string][] = [['ibe', 'IBE', 'mA='], ['ur1r2', 'UR1R2', 'V~'], ['ibr', 'IBR', 'mA='], ['ir', 'IR', 'mA~']];
/** Calibration limits typed on the sheet (used while nothing is calculated). */
export const CB_CALIBRATION: [string, string, string][] = [
  ['ibe', 'IBE', 'mA='], ['ube', 'UBE', 'V='], ['uem', 'UEM', 'V~'], ['ibr', 'IBR', 'mA='], ['ubr', 'UBR', 'V='], ['uber', 'UBER', 'V='], ['iber', 'IBER', 'mA='],
];

function cb_identification(): Field[] {
  const g = 'Réglage';
  const out: Field[] = [
    select('frequence', 'Fréquence du CdV', g, ['1700', '2300', '2000', '2600'], 'Hz'),
    select('electrification', 'Électrification', g, ['25 kV ou non électrifiée', '1500 V continu']),
    select('montage', 'Terminaisons', g, ['Émission et réception sur JES', 'Réception sur joint isolant', 'Émission sur joint isolant']),
    select('cit', 'CIT des extrémités sur JI (1500 V)', g, ['CIT-1400 CT1 Jeumont', 'CIT-1000 CD CSEE']),
    number('longueur', 'Longueur du CdV (entre axes des JES ou JI)', g, 'm', '1250'),
    number('cableEm', 'Longueur de câble vers l’émetteur', g, 'm', '300'),
    number('cableRec', 'Longueur de câble vers le récepteur', g, 'm', '150'),
    select('jesa', 'JESA (CV-SJB)', g, ['Sans JESA', 'JESA – BIA série AB', 'JESA – BIA série AC']),
    select('jesaMontage', 'Montage du CV-SJB (MT 32131)', g, ['JESA en courant', 'JESA en tension']),
    select('citZone', 'CIT dans la zone hors extrémités sur JI', g, ['0', '1', '2']),
    select('pi', 'Prise d’information', g, ['sans PI', 'avec PI']),
    number('piDistance', 'Distance émetteur – PI', g, 'm', '300'),
    select('shunt', 'Shunt d’essai du CdV (hors JES ou JESA)', g, ['0,15 Ω', '0,25 Ω']),
    number('krvRetenu', 'KRV retenu après réglage particulier (IN 00657, annexe B2 § 3.2.3 C)', g, undefined, 'vide : KRV calculé'),
    { key: 'traceMontage', label: 'Trait du montage', group: 'Synoptique', kind: 'check' },
    { key: 'repereLiaisons', label: 'Repères des liaisons', group: 'Synoptique', kind: 'check' },
    text('ligneDe', 'Ligne de', 'Zone'),
    text('ligneA', 'à', 'Zone'),
    text('centreEm', 'Centre (émission) n°', 'Zone'),
    text('centreRec', 'Centre (réception) n°', 'Zone'),
    text('typeRail', 'Type de rail', 'Zone', '60 E1'),
    text('kmEm', 'Émission : km', 'Zone', '12,345'),
    text('kmRec', 'Réception : km', 'Zone', '13,595'),
    number('isolement', 'Isolement kilométrique minimal', 'Zone', 'Ω·km', '2,5'),
    text('particularites', 'Particularités du CdV', 'Particularités'),
  ];
  for (let n = 1; n <= 2; n++) {
    out.push(
      text(`ag${n}`, `Voie en antenne ${n} : Ag n°`, 'Particularités'),
      text(`ag${n}Long`, `Voie en antenne ${n} : longueur (m)`, 'Particularités'),
      text(`ag${n}Km`, `Voie en antenne ${n} : km`, 'Particularités'),
    );
  }
  const l = 'Liaisons extérieures';
  out.push(
    select('liaisonEm', 'Sur JES côté émission', l, ['Oui', 'Non']),
    select('liaisonRec', 'Sur JES côté réception', l, ['Oui', 'Non']),
    select('liaisonSur', 'Hors JES : sur', l, ['SV-PMM', 'CIT', 'Self (ancienne CI 50 Hz)']),
  );
  for (let n = 1; n <= 3; n++) {
    out.push(text(`liaison${n}Km`, `Liaison ${n} : km`, l), text(`liaison${n}Type`, `Liaison ${n} : type et numéro`, l), text(`liaison${n}Kca`, `Liaison ${n} : Kca (éventuel)`, l));
  }
  out.push(
    text('extL1', 'CIT de liaison : liaison 1', l, '3 à 5'),
    text('extL2', 'CIT de liaison : liaison 2', l, '6 à 7'),
    text('extCondo1', 'CIT de liaison : condensateur, borne 1', l, 'C1'),
    text('extCondo2', 'CIT de liaison : condensateur, borne 2', l, 'C2'),
  );
  EQUIPMENT.forEach(([key, label], i) => {
    const group = i < 12 ? 'Éléments constitutifs du CdV' : 'Éléments constitutifs du CV-SJB';
    out.push(
      text(`${key}Type`, `${label} : type`, group),
      text(`${key}Const`, `${label} : constructeur`, group),
      text(`${key}Serie`, `${label} : n° de série`, group),
      { key: `${key}Mes`, label: `${label} : mise en service`, group, kind: 'date' },
    );
  });
  for (const [key, name, unit] of CB_INTERVENTION) {
    out.push(
      number(`li_${key}_maxi`, `${name} (${unit}) : maxi`, 'Valeurs limites d’intervention'),
      number(`li_${key}_mini`, `${name} (${unit}) : mini`, 'Valeurs limites d’intervention'),
    );
  }
  out.push(number('u0', 'U0', 'Valeurs limites d’intervention', 'V~'));
  for (const [key, name, unit] of CB_CALIBRATION) {
    out.push(
      number(`et_${key}_maxi`, `${name} (${unit}) : maxi`, 'Valeurs limites d’étalonnage (saisies)'),
      number(`et_${key}_mini`, `${name} (${unit}) : mini`, 'Valeurs limites d’étalonnage (saisies)'),
    );
  }
  out.push(number('kcAutre', 'Kc (autre)', 'Valeurs limites d’étalonnage (saisies)'));
  return out;
}

const um71 = (key: string, label: string, unit: string, group: string): Field => ({ key, label, unit, group, kind: 'number', dyn: 'um71' });

export const CDV_UM71_CB: SheetType = {
  id: 'cdv-um71-cb',
  famille: 'campagne',
  label: 'Circuits de voie UM 71 CB',
  titre: 'Fiche de maintenance circuit de voie type UM 71 CB',
  referentiel: 'IN 00657 (NG EF 5 B 32 n° 3)',
  repere: { label: 'Zone', placeholder: 'Z1302A' },
  sansEntete: ['ligne', 'pk'],
  identification: cb_identification(),
  releve: {
    general: [
      { key: 'tempsT', label: 'C / T / F', kind: 'select', options: ['C', 'T', 'F'], group: 'Temps' },
      { key: 'tempsH', label: 'S / N / H', kind: 'select', options: ['S', 'N', 'H'], group: 'Temps' },
      um71('ube', 'UBE', 'V=', 'Émission'),
      um71('ibe', 'IBE', 'mA=', 'Émission'),
      um71('uem', 'UEM', 'V~', 'Émission'),
      um71('uve', 'UVE', 'V~', 'Émission'),
      um71('uvr', 'UVR', 'V~', 'Réception'),
      um71('ubia', 'UBIA', 'V~', 'Réception'),
      um71('ubr', 'UBR', 'V=', 'Réception'),
      um71('ibr', 'IBR', 'mA=', 'Réception'),
      um71('ur1r2', 'UR1R2', 'V~', 'Réception'),
      um71('uber', 'UBER', 'V=', 'CV-SJB'),
      um71('iber', 'IBER', 'mA=', 'CV-SJB'),
      um71('ir', 'IRec', 'mA~', 'CV-SJB'),
      um71('ubiae', 'UBIAE ou UTAd', 'V~', 'CV-SJB'),
      um71('ubiar', 'UBIAR', 'V~', 'CV-SJB'),
      um71('urel', 'URel', 'V', 'CV-SJB'),
      { key: 'shunt', label: 'Essai de shunt', kind: 'check' },
      { key: 'connexions', label: 'Connexions à la voie', kind: 'check' },
      { key: 'surface', label: 'État de surface du rail', kind: 'check' },
    ],
    natures: ['Étalonnage', 'Maintenance', 'Contrôle EF 5 A n° 7', 'Visite de sécurité'],
  },
  notes: [
    'Valeurs limites d’étalonnage UVE, UVR, UBIA et UR1R2 selon la fréquence et la longueur (IN 00657 annexe B2, planches 3 à 6) ; UR1R2 mini 0,22 V~.',
    'Les dernières valeurs d’étalonnage sont à reporter sur toute nouvelle fiche. Étalonnage complet du CdV dans les meilleurs délais après le remplacement d’un élément constitutif.',
  ],
  ready: true,
};
