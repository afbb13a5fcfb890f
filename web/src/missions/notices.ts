// The mission notices shown inside the page after a synchronisation brought mission news: each delivery keeps
// its first four [title, text] pairs, the list keeps the four newest, each notice stays twelve seconds.
export const NOTICES_SHOWN = 4;
export const NOTICE_MS = 12_000;

export interface MissionNotice {
  /** From a counter that only grows, so that a notice keeps its identity while others come and go. */
  id: number;
  title: string;
  text: string;
}

/** The pairs of a delivery that can be shown, at most the first four; anything else is ignored. */
export function delivered_pairs(payload: unknown): [string, string][] {
  if (!Array.isArray(payload)) return [];
  const out: [string, string][] = [];
  for (const pair of payload) {
    if (out.length === NOTICES_SHOWN) break;
    if (Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'string') out.push([pair[0], pair[1]]);
  }
  return out;
}

/** The shown list after a delivery: the new notices numbered from `next`, the four newest kept. */
export function with_delivery(shown: MissionNotice[], pairs: [string, string][], next: number): MissionNotice[] {
  const added = pairs.map(([title, text], i) => ({ id: next + i, title, text }));
  return [...shown, ...added].slice(-NOTICES_SHOWN);
}
