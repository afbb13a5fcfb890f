// The NS1 catalogue as the maintenance sheets read it. One method per command of the core.
import { call } from '../bridge';

/** A stored catalogue row as `ns1_read` "search" answers it. */
export interface Ns1SearchRow {
  id: string;
  version: string;
  material: string | null;
  row: { cells: string[] };
}

/** A catalogue row reduced to what the sheets propose: its designation (cell 0) and reference (cell 1). */
export interface Ns1Entry {
  designation: string;
  reference: string;
}

/** The rows of a search reply; anything that is not a row is skipped. */
export function entries_of(reply: unknown): Ns1Entry[] {
  if (!Array.isArray(reply)) return [];
  const out: Ns1Entry[] = [];
  for (const item of reply) {
    const cells = (item as Ns1SearchRow | null)?.row?.cells;
    if (!Array.isArray(cells)) continue;
    const text = (v: unknown) => (typeof v === 'string' ? v : '');
    out.push({ designation: text(cells[0]), reference: text(cells[1]) });
  }
  return out;
}

let catalogue: Promise<Ns1Entry[]> | null = null;

export const ns1_api = {
  ns1_read: (action: string, data: Record<string, unknown>) => call<unknown>('ns1_read', { action, data }),
  /** Every row of the active catalogue, read once per run; a failure or an empty reply gives none. */
  catalogue_entries: (): Promise<Ns1Entry[]> => {
    catalogue ??= ns1_api.ns1_read('search', { query: '' }).then(entries_of, () => []);
    return catalogue;
  },
};
