// The memos of the area "Mémos", in display order, and their search.
import { CABLE_FAMILIES as FAMILIES } from './cables';
import { MAX_PAIRS } from './cable_selection';
import { SIGNALS, SIGNAL_FAMILIES } from './signals';
import { distinct_lamps } from './lamps';
import { CUTOUT_EQUIPMENT } from './cutouts';
import { normalise } from './normalise';

export type MemoId = 'cable-expansion' | 'signals' | 'lampes' | 'coupures';

export interface MemoEntry {
  id: MemoId;
  kicker: string;
  title: string;
  description: string;
  words: string[];
}

export const MEMOS: MemoEntry[] = [
  {
    id: 'cable-expansion',
    kicker: 'Câblage',
    title: 'Épanouissement câbles',
    description: 'Couleurs des conducteurs paire par paire, pour chaque famille et variante de câble.',
    words: [`${FAMILIES.length} familles`, `jusqu’à ${MAX_PAIRS} paires`, ...FAMILIES],
  },
  {
    id: 'signals',
    kicker: 'Signalisation',
    title: 'Signaux',
    description: 'Indication présentée, représentation schématique et signification de chaque signal, avec les châssis-écrans C, F et H.',
    words: [`${SIGNALS.length} signaux`, 'Châssis C · F · H', ...SIGNAL_FAMILIES.map((f) => f.label)],
  },
  {
    id: 'lampes',
    kicker: 'Signalisation',
    title: 'Lampes de signalisation',
    description:
      'Tensions min, nominale et max aux bornes des lampes, tolérances de réglage, intensités contrôlées et périodicités de remplacement.',
    words: [`${distinct_lamps()} lampes`, 'Min · nominal · max', 'KVB', 'DATZD', 'PN', 'Périodicités'],
  },
  {
    id: 'coupures',
    kicker: 'Vérifications',
    title: 'Coupures bipolaires',
    description:
      'Vérifier aux deux voltmètres que les contacts coupent les deux polarités : où brancher V1 et V2, quoi manœuvrer et ce qu’on doit lire, par matériel.',
    words: [`${CUTOUT_EQUIPMENT.length} matériels`, 'Deux CA 5003 S', 'Demi-tension', ...CUTOUT_EQUIPMENT.map((x) => x.label)],
  },
];

export function memo_by_id(id: string | null | undefined): MemoEntry | null {
  return MEMOS.find((m) => m.id === id) ?? null;
}

/** The memos whose title, description, kicker or extra words contain the query, all normalised. */
export function search_memos(query: string): MemoEntry[] {
  const q = normalise(query);
  if (!q) return MEMOS;
  return MEMOS.filter((m) => [m.title, m.description, m.kicker, ...m.words].some((t) => normalise(t).includes(q)));
}

/** "4 mémos", "1 mémo". */
export function memo_count(n: number): string {
  return `${n} mémo${n > 1 ? 's' : ''}`;
}
