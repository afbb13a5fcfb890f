// NS1 markers of a material survey resolved in the active NS1 catalogue: the designation of the row whose
// "Repère" is the marker, and its symbol as the administrators entered it (none otherwise).
import { ns1_api } from '../api/ns1';
import type { MarkerAnswer } from './survey';

interface Row {
  id: string;
  version: string;
  row: { cells: string[] };
}

const plain = (id: string) => id.replace(/^official-/, '');

export interface MarkerResolver {
  /** The catalogue's answer for a marker; 'unavailable' when the catalogue cannot be read. */
  resolve: (marker: string) => Promise<MarkerAnswer | 'unavailable'>;
  /** The symbol last resolved for a marker, for the lines' checks. */
  symbol: (marker: string) => string | null;
}

export function marker_resolver(): MarkerResolver {
  const known = new Map<string, string | null>();
  let manual: Promise<{ entries: { version: string; rowId: string; symbol: string }[] } | null> | null = null;
  return {
    async resolve(marker) {
      const m = marker.trim().toUpperCase();
      let rows: Row[];
      try {
        rows = (await ns1_api.search(m, '', '')) as unknown as Row[];
      } catch {
        return 'unavailable';
      }
      const row = rows.find((r) => (r.row.cells[2] ?? '').trim().toUpperCase() === m);
      if (!row) {
        known.set(m, null);
        return null;
      }
      manual ??= ns1_api.symbols(true, null).catch(() => null);
      const entry = (await manual)?.entries.find((e) => plain(e.version) === plain(row.version) && plain(e.rowId) === plain(row.id));
      const symbol = entry?.symbol ?? null;
      known.set(m, symbol);
      return { designation: row.row.cells[1] || row.row.cells[0] || '', symbol };
    },
    symbol: (marker) => known.get(marker.trim().toUpperCase()) ?? null,
  };
}
