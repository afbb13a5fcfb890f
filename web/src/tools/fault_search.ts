// Guided search for an insulation fault on a signal box's two 24 V networks: the diagnosis of each network,
// whether the two networks are linked, the search plan, the sectioning journal, the megohmmeter lines, the
// frequent causes and the report.
import { criterion, insulation, is_analogue, meter_rv, type Pole, type Result } from './insulation';
import { french, megohms, num, ohms } from './numbers';

export type NetworkId = 'poste' | 'ligne';
export const NETWORK_IDS: NetworkId[] = ['poste', 'ligne'];

export const NETWORKS: Record<NetworkId, { label: string; plus: string; minus: string }> = {
  poste: { label: '24 V Poste', plus: '24+ P', minus: '24− P' },
  ligne: { label: '24 V Ligne', plus: '24+ L', minus: '24− L' },
};

export type InstallationState = 'service' | 'neuve' | 'provisoire';
export const INSTALLATION_STATES: { id: InstallationState; label: string }[] = [
  { id: 'service', label: 'En service' },
  { id: 'neuve', label: 'Neuve (avant mise en service)' },
  { id: 'provisoire', label: 'Provisoire' },
];

const CRITERION_OF: Record<InstallationState, Record<NetworkId, string>> = {
  service: { poste: 'service-int', ligne: 'service-ext' },
  neuve: { poste: 'new-poste', ligne: 'new-ligne' },
  provisoire: { poste: 'temp-int', ligne: 'temp-ext' },
};

/** The acceptance threshold of a network, Ω. */
export function network_threshold(state: InstallationState, network: NetworkId): number {
  return criterion(CRITERION_OF[state]?.[network] ?? CRITERION_OF.service[network]).threshold!;
}

export type Detector = '' | 'vert' | 'plus' | 'minus';
export const DETECTOR_STATES: { id: Detector; label: string }[] = [
  { id: '', label: 'Non relevé' },
  { id: 'vert', label: 'Vert' },
  { id: 'plus', label: 'Défaut +' },
  { id: 'minus', label: 'Défaut −' },
];

export interface NetworkMeasures {
  u: string;
  plus: string;
  minus: string;
  detector: Detector;
}

export interface SeparationInput {
  /** Voltage between 24− P and 24− L. */
  minus: string;
  /** Voltage between 24+ P and 24+ L. */
  plus: string;
  reading: '' | 'stable' | 'flottante';
  /** Insulation between the two networks, consigned, MΩ. */
  consigned: string;
}

export type CutResult = 'À tester' | 'Défaut reste' | 'Défaut disparaît';
export const CUT_RESULTS: CutResult[] = ['À tester', 'Défaut reste', 'Défaut disparaît'];

export interface Cut {
  network: NetworkId;
  depart: string;
  result: CutResult;
  note: string;
}

export interface MeggerLine {
  network: NetworkId;
  conductor: string;
  mohms: string;
  km: string;
}

export interface FaultSearch {
  place: string;
  installation: InstallationState;
  meter: string;
  calibre: string;
  sensitivity: string;
  customKohms: string;
  networks: Record<NetworkId, NetworkMeasures>;
  separation: SeparationInput;
  facts: string;
  causes: string[];
  journal: Cut[];
  megger: MeggerLine[];
}

export const FAULT_SEARCH_KEY = 'qvs.tools.defaut-isolement';

export function fault_search_defaults(): FaultSearch {
  return {
    place: '',
    installation: 'service',
    meter: 'ca5003',
    calibre: '30',
    sensitivity: '20',
    customKohms: '',
    networks: {
      poste: { u: '', plus: '', minus: '', detector: '' },
      ligne: { u: '', plus: '', minus: '', detector: '' },
    },
    separation: { minus: '', plus: '', reading: '', consigned: '' },
    facts: '',
    causes: [],
    journal: [],
    megger: [],
  };
}

const text = (v: unknown, d: string) => (typeof v === 'string' ? v : d);
const object = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const oneOf = <T extends string>(v: unknown, allowed: readonly T[], d: T): T => (allowed.includes(v as T) ? (v as T) : d);

/** The stored search, each part read on its own; anything unreadable gives its default. */
export function read_fault_search(stored: string | null): FaultSearch {
  const d = fault_search_defaults();
  let raw: unknown;
  try {
    raw = stored ? JSON.parse(stored) : null;
  } catch {
    raw = null;
  }
  const s = object(raw);
  const network = (v: unknown): NetworkMeasures => {
    const n = object(v);
    return {
      u: text(n.u, ''),
      plus: text(n.plus, ''),
      minus: text(n.minus, ''),
      detector: oneOf(n.detector, ['', 'vert', 'plus', 'minus'] as const, ''),
    };
  };
  const networks = object(s.networks);
  const sep = object(s.separation);
  const list = (v: unknown) => (Array.isArray(v) ? v.map(object) : []);
  return {
    place: text(s.place, d.place),
    installation: oneOf(s.installation, ['service', 'neuve', 'provisoire'] as const, 'service'),
    meter: oneOf(s.meter, ['ca5003', 'analog', 'dmm', 'custom'] as const, 'ca5003'),
    calibre: text(s.calibre, d.calibre),
    sensitivity: text(s.sensitivity, d.sensitivity),
    customKohms: text(s.customKohms, d.customKohms),
    networks: { poste: network(networks.poste), ligne: network(networks.ligne) },
    separation: {
      minus: text(sep.minus, ''),
      plus: text(sep.plus, ''),
      reading: oneOf(sep.reading, ['', 'stable', 'flottante'] as const, ''),
      consigned: text(sep.consigned, ''),
    },
    facts: text(s.facts, ''),
    causes: Array.isArray(s.causes) ? s.causes.filter((c): c is string => typeof c === 'string') : [],
    journal: list(s.journal).map((c) => ({
      network: oneOf(c.network, NETWORK_IDS, 'poste'),
      depart: text(c.depart, ''),
      result: oneOf(c.result, CUT_RESULTS, 'À tester'),
      note: text(c.note, ''),
    })),
    megger: list(s.megger).map((m) => ({
      network: oneOf(m.network, NETWORK_IDS, 'poste'),
      conductor: text(m.conductor, ''),
      mohms: text(m.mohms, ''),
      km: text(m.km, ''),
    })),
  };
}

// ---- Diagnosis of one network ------------------------------------------------------------------------------------

export type DiagnosisKind = 'none' | 'redo' | 'healthy' | 'fault';

export interface Diagnosis {
  kind: DiagnosisKind;
  title: string;
  text: string;
  /** The faulty pole(s) of a fault. */
  pole?: Exclude<Pole, 'none'>;
  /** "Défaut franc" or "Défaut résistif" of a measured fault. */
  severity?: 'Défaut franc' | 'Défaut résistif';
  result?: Result;
  threshold: number;
}

export const HUMIDITY_NOTE = 'Souvent de l’humidité : noter la météo à chaque apparition.';

function pole_words(network: NetworkId, pole: Exclude<Pole, 'none'>): string {
  const n = NETWORKS[network];
  return pole === 'both' ? `${n.plus} et ${n.minus}` : pole === 'plus' ? n.plus : n.minus;
}

export function diagnose(s: FaultSearch, network: NetworkId): Diagnosis {
  const m = s.networks[network];
  const threshold = network_threshold(s.installation, network);
  const u = num(m.u);
  const plus = num(m.plus);
  const minus = num(m.minus);
  const rv = meter_rv(s);
  if (u !== null && plus !== null && minus !== null && rv !== null) {
    const result = insulation({ u, pPlus: plus, pMinus: minus, rv, threshold, calibre: is_analogue(s.meter) ? num(s.calibre) : null });
    if (result.status === 'invalid') return { kind: 'redo', title: 'Mesures à refaire', text: result.notes[0] ?? '', result, threshold };
    if (result.status === 'good') {
      return { kind: 'healthy', title: 'Réseau sain', text: `Isolement ${ohms(result.riso)} : au-dessus du seuil.`, result, threshold };
    }
    if (result.status === 'fault') {
      let pole: Exclude<Pole, 'none'>;
      if (result.pole && result.pole !== 'none') pole = result.pole;
      else pole = (result.rPlus ?? Infinity) < (result.rMinus ?? Infinity) ? 'plus' : 'minus';
      const reading = pole === 'both' ? Math.min(plus, minus) : pole === 'plus' ? plus : minus;
      const franc = reading <= 0.05 * u;
      return {
        kind: 'fault',
        title: `Défaut sur ${pole_words(network, pole)}`,
        text: franc ? '' : HUMIDITY_NOTE,
        pole,
        severity: franc ? 'Défaut franc' : 'Défaut résistif',
        result,
        threshold,
      };
    }
  }
  switch (m.detector) {
    case 'vert':
      return { kind: 'healthy', title: 'Réseau sain', text: 'Détecteur au vert.', threshold };
    case 'plus':
    case 'minus':
      return {
        kind: 'fault',
        title: `Défaut sur ${pole_words(network, m.detector)}`,
        text: 'Signalé par le détecteur (valeur non mesurée).',
        pole: m.detector,
        threshold,
      };
    default:
      return { kind: 'none', title: 'Non relevé', text: 'Saisir les trois tensions ou l’état du détecteur.', threshold };
  }
}

// ---- Poste / Ligne separation -------------------------------------------------------------------------------------

export type SeparationState = 'reliés' | 'possible' | 'séparés' | 'à vérifier';

export interface Separation {
  state: SeparationState;
  title: string;
  reasons: string[];
}

export const SAME_POLE_NOTE =
  'Défaut sur la même polarité des deux réseaux : penser à un mélange Poste / Ligne avant de chercher deux défauts.';

export function separation(s: FaultSearch, poste: Diagnosis, ligne: Diagnosis): Separation {
  const sep = s.separation;
  const consigned = num(sep.consigned);
  const threshold = poste.threshold;
  const voltages = [num(sep.minus), num(sep.plus)].filter((v): v is number => v !== null);
  const bothFaulty = poste.kind === 'fault' && ligne.kind === 'fault';
  if (consigned !== null && consigned * 1e6 < threshold) {
    return {
      state: 'reliés',
      title: 'Réseaux reliés',
      reasons: [`Isolement consigné entre les réseaux : ${french(consigned, 3)} MΩ, sous le seuil de ${megohms(threshold)}.`],
    };
  }
  if (sep.reading === 'stable' && voltages.some((v) => Math.abs(v) < 1) && !bothFaulty && consigned === null) {
    return {
      state: 'reliés',
      title: 'Réseaux reliés',
      reasons: ['Lecture stable sous 1 V entre les mêmes polarités des deux réseaux : ils sont au même potentiel.'],
    };
  }
  if (sep.reading === 'stable' && consigned === null) {
    return {
      state: 'possible',
      title: 'Liaison possible',
      reasons: ['Lecture stable entre les deux réseaux : une liaison est possible, à confirmer par une mesure d’isolement consignée.'],
    };
  }
  if (bothFaulty && poste.pole === ligne.pole && consigned === null) {
    return { state: 'possible', title: 'Liaison possible', reasons: [SAME_POLE_NOTE] };
  }
  if (consigned !== null || sep.reading === 'flottante') {
    const reasons: string[] = [];
    if (consigned !== null) reasons.push(`Isolement consigné entre les réseaux : ${french(consigned, 3)} MΩ, au-dessus du seuil de ${megohms(threshold)}.`);
    if (sep.reading === 'flottante') reasons.push('Lecture flottante entre les deux réseaux : aucune liaison franche.');
    return { state: 'séparés', title: 'Réseaux séparés', reasons };
  }
  return { state: 'à vérifier', title: 'À vérifier', reasons: ['Mesurer entre 24− P et 24− L, et entre 24+ P et 24+ L.'] };
}

// ---- Search plan ----------------------------------------------------------------------------------------------------

export interface Step {
  title: string;
  text: string;
}

export const STEPS = {
  agreement: { title: 'Accord avant de couper', text: 'Obtenir l’accord prévu par les consignes locales avant toute coupure : un départ coupé retire ses circuits du service.' },
  confirmLink: { title: 'Confirmer la liaison Poste / Ligne', text: 'Mesurer entre 24− P et 24− L, puis entre 24+ P et 24+ L : une lecture stable proche de 0 V confirme la liaison.' },
  findBridge: { title: 'Trouver le pont entre les réseaux', text: 'Ouvrir un à un les points communs possibles entre les deux réseaux et noter à chaque coupure si la liaison disparaît.' },
  followMix: { title: 'Remonter le mélange', text: 'Suivre le circuit dont la coupure fait disparaître la liaison jusqu’au point de contact entre les deux réseaux.' },
  ligneOpen: { title: 'Ligne : ouvrir les barrettes des câbles', text: 'Ouvrir les barrettes des câbles de départ une à une et noter dans le journal si le défaut reste ou disparaît.' },
  ligneStill: { title: 'Ligne : défaut toujours là, câbles ouverts', text: 'Si le défaut reste avec tous les câbles ouverts, il se trouve en amont des barrettes, côté poste.' },
  ligneFollow: { title: 'Ligne : suivre le câble en défaut', text: 'Sur le câble dont l’ouverture fait disparaître le défaut, mesurer conducteur par conducteur et remonter le câble.' },
  posteFuses: { title: 'Poste : retirer les fusibles de départ', text: 'Retirer les fusibles de départ un à un et noter dans le journal si le défaut reste ou disparaît.' },
  posteDown: { title: 'Poste : descendre sur le départ', text: 'Sur le départ dont la coupure fait disparaître le défaut, sectionner plus finement jusqu’à l’équipement en cause.' },
  posteArresters: { title: 'Poste : parafoudres et filtres', text: 'Si aucun départ n’isole le défaut, contrôler les parafoudres et les filtres internes.' },
  megger: { title: 'Confirmer au mégohmmètre', text: 'Circuit consigné et isolé, confirmer le défaut au mégohmmètre sur le conducteur trouvé.' },
  remeasure: { title: 'Après réparation : remesurer', text: 'Refaire les trois mesures du réseau et vérifier le retour au-dessus du seuil.' },
} satisfies Record<string, Step>;

export interface Plan {
  steps: Step[];
  /** Shown instead of steps. */
  message: string | null;
}

export function search_plan(poste: Diagnosis, ligne: Diagnosis, sep: Separation): Plan {
  const linked = sep.state === 'reliés' || sep.state === 'possible';
  const middle: Step[] = [];
  if (linked) middle.push(STEPS.confirmLink, STEPS.findBridge, STEPS.followMix);
  if (ligne.kind === 'fault') middle.push(STEPS.ligneOpen, STEPS.ligneStill, STEPS.ligneFollow);
  if (poste.kind === 'fault') middle.push(STEPS.posteFuses, STEPS.posteDown, STEPS.posteArresters);
  if (middle.length > 0) return { steps: [STEPS.agreement, ...middle, STEPS.megger, STEPS.remeasure], message: null };
  if (poste.kind === 'healthy' && ligne.kind === 'healthy') return { steps: [], message: 'Aucun défaut : les deux réseaux sont sains.' };
  if (poste.kind === 'none' && ligne.kind === 'none') {
    return { steps: [], message: 'Renseigner l’étape 2 (tensions ou détecteur) pour obtenir le plan de recherche.' };
  }
  return { steps: [], message: null };
}

// ---- Megohmmeter ------------------------------------------------------------------------------------------------------

/** The least reading in MΩ a line needs, and whether it has it (null while no reading is typed). */
export function megger_judgement(s: FaultSearch, line: MeggerLine): { limit: number; verdict: 'Correct' | 'Insuffisant' | null } {
  const km = num(line.km);
  const limit =
    km !== null && km > 0 ? (s.installation === 'neuve' ? 100 : 10) / km : network_threshold(s.installation, line.network) / 1e6;
  const reading = num(line.mohms);
  return { limit, verdict: reading === null ? null : reading >= limit ? 'Correct' : 'Insuffisant' };
}

// ---- Frequent causes --------------------------------------------------------------------------------------------------

export const CAUSES: Record<NetworkId, string[]> = {
  ligne: [
    'Eau dans un coffret, une boîte de jonction ou un presse-étoupe',
    'Câble blessé (travaux, rongeurs, écrasement)',
    'Parafoudre de ligne claqué (après un orage)',
    'Moteur, connecteur ou réchauffage d’aiguille',
    'Douille de lampe humide, boîte de signal',
    'Pédale ou détecteur',
    'Bornier de départ oxydé',
  ],
  poste: [
    'Fil pincé ou dénudé contre un châssis ou une porte',
    'Erreur de câblage après une modification (commun à la masse, blindage, terre sur un commun)',
    'Parafoudre ou filtre interne claqué',
    'Équipement ajouté pendant des travaux, avec sa propre terre',
    'Condensation, cosses ou borniers oxydés',
    'Outil ou chute de fil oubliée dans une rangée',
  ],
};

/** The networks whose causes are shown: the faulty ones, or both when none is. */
export function cause_networks(poste: Diagnosis, ligne: Diagnosis): NetworkId[] {
  const faulty = NETWORK_IDS.filter((n) => (n === 'poste' ? poste : ligne).kind === 'fault');
  return faulty.length > 0 ? faulty : NETWORK_IDS;
}

// ---- Report -------------------------------------------------------------------------------------------------------------

export function report(s: FaultSearch): string {
  const poste = diagnose(s, 'poste');
  const ligne = diagnose(s, 'ligne');
  const sep = separation(s, poste, ligne);
  const lines: string[] = [];
  lines.push(`Recherche de défaut d’isolement${s.place.trim() ? ` – ${s.place.trim()}` : ''}`);
  lines.push(`Installation : ${INSTALLATION_STATES.find((x) => x.id === s.installation)?.label ?? ''}`);
  for (const id of NETWORK_IDS) {
    const d = id === 'poste' ? poste : ligne;
    const n = NETWORKS[id];
    const m = s.networks[id];
    lines.push(`${n.label} : ${d.title}${d.severity ? ` (${d.severity.toLowerCase()})` : ''}`);
    const shown = (t: string) => (t.trim() ? `${t.trim()} V` : '—');
    lines.push(`  U = ${shown(m.u)} · ${n.plus} / terre = ${shown(m.plus)} · ${n.minus} / terre = ${shown(m.minus)}`);
    if (d.result && d.result.riso !== undefined) {
      lines.push(`  R+ = ${ohms(d.result.rPlus)} · R− = ${ohms(d.result.rMinus)} · isolement = ${ohms(d.result.riso)} (seuil ${megohms(d.threshold)})`);
    } else if (m.detector) {
      lines.push(`  Détecteur : ${DETECTOR_STATES.find((x) => x.id === m.detector)?.label}`);
    }
  }
  lines.push(`Séparation Poste / Ligne : ${sep.title}`);
  if (s.facts.trim()) lines.push(`Constats : ${s.facts.trim()}`);
  if (s.journal.length > 0) {
    lines.push('Sectionnement :');
    for (const c of s.journal) lines.push(`  ${NETWORKS[c.network].label} · ${c.depart.trim() || '—'} : ${c.result}${c.note.trim() ? ` – ${c.note.trim()}` : ''}`);
  }
  if (s.megger.length > 0) {
    lines.push('Mégohmmètre :');
    for (const m of s.megger) {
      const j = megger_judgement(s, m);
      const km = num(m.km);
      const length = km !== null && km > 0 ? ` sur ${french(km, 3)} km` : '';
      const verdict = j.verdict === null ? '' : ` – ${j.verdict.toLowerCase()}`;
      lines.push(`  ${NETWORKS[m.network].label} · ${m.conductor.trim() || '—'} : ${m.mohms.trim() || '—'} MΩ${length}${verdict}`);
    }
  }
  if (s.causes.length > 0) {
    lines.push('Points vérifiés :');
    for (const c of s.causes) lines.push(`  - ${c}`);
  }
  return lines.join('\n');
}
