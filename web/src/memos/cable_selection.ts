// The cable memo's choice of family and pair count, kept for the session.
import { CABLE_FAMILIES, pair_counts, type CableFamily } from './cables';

export const SELECTION_KEY = 'memo:cable-expansion:selection';
export const DEFAULT_SELECTION: { family: CableFamily; count: number } = { family: 'ZUG-S', count: 12 };

/** The stored choice; an invalid one gives the default. */
export function read_selection(stored: string | null): { family: CableFamily; count: number } {
  try {
    const v = JSON.parse(stored ?? '');
    if (v && CABLE_FAMILIES.includes(v.family) && pair_counts(v.family).includes(v.count)) return { family: v.family, count: v.count };
  } catch {
    // The default below.
  }
  return { ...DEFAULT_SELECTION };
}

/** The largest pair count of the memo. */
export const MAX_PAIRS = Math.max(...CABLE_FAMILIES.flatMap(pair_counts));
