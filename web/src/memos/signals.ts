// "Signaux": the lateral signals with their code and family. Only what is written here is shown; the drawings,
// meanings, actions, screen frames and the other views are marked to be completed.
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

export interface Signal {
  id: string;
  name: string;
  /** The code of the panel; between brackets for a blinking indication. */
  code: string;
  family: string;
  /** Not written for any signal yet. */
  meaning?: string;
}

const s = (id: string, name: string, code: string, family: string): Signal => ({ id, name, code, family });

export const SIGNALS: Signal[] = [
  s('vl', 'Voie libre', 'VL', 'voie-libre'),
  s('vl-cl', 'Feu vert clignotant', '(VL)', 'annonce'),
  s('a-cl', 'Feu jaune clignotant', '(A)', 'annonce'),
  s('a', 'Avertissement', 'A', 'annonce'),
  s('d', 'Disque', 'D', 'marche-a-vue'),
  s('r30', 'Ralentissement 30', 'R', 'vitesse'),
  s('r60', 'Ralentissement 60', '(R)', 'vitesse'),
  s('rr30', 'Rappel 30', 'RR', 'vitesse'),
  s('rr60', 'Rappel 60', '(RR)', 'vitesse'),
  s('c', 'Carré', 'C', 'arret'),
  s('cv', 'Carré violet', 'Cv', 'arret'),
  s('s', 'Sémaphore', 'S', 'arret'),
  s('s-cl', 'Feu rouge clignotant', '(S)', 'marche-a-vue'),
  s('g', "Guidon d'arrêt", 'G', 'arret'),
  s('m', 'Feu blanc', 'M', 'manoeuvre'),
  s('m-cl', 'Feu blanc clignotant', '(M)', 'manoeuvre'),
  s('bande', 'Bande lumineuse jaune', '(RR)', 'annonce'),
  s('p', 'Tableau P', 'P', 'tableau'),
  s('tivm', 'TIV mobile à distance', 'TIV', 'tableau'),
  s('tivf', 'TIV fixe à distance', 'TIV', 'tableau'),
  s('tivr', 'TIV de rappel', 'TIV', 'tableau'),
  s('zr', 'Pancartes Z et R', 'Z · R', 'tableau'),
  s('km', 'Pancarte km', 'Km', 'tableau'),
];

export function family_label(id: string): string {
  return SIGNAL_FAMILIES.find((f) => f.id === id)?.label ?? id;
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
    return [sig.name, sig.code, sig.meaning ?? '', family_label(sig.family)].some((t) => normalise(t).includes(q));
  });
}

export const SIGNAL_VIEWS = ['Signaux', 'Châssis', 'Hiérarchie', 'BAL', 'Matériel'] as const;

/** The equipment chain of a light panel, as far as it is written. */
export const EQUIPMENT_CHAIN: { name: string; detail: string }[] = [
  { name: 'Batterie', detail: '24 V =' },
  { name: 'Onduleur NS1 BAF 24', detail: '127 V 400 Hz, 85 W' },
  { name: 'Transformateur d’isolement NS1 2T1 1/1', detail: '' },
  { name: 'Relais BKF CL 20', detail: 'contrôle 150 mA par lampe ± 20 %' },
];
