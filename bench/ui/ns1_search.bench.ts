// One keystroke of the NS1 search over 5,000 catalogue rows with the symbol merge (a symbol query adds every
// row whose MT02438 or manual symbol contains the typed digits), against the plain filter that recomputes each
// row's designation key and symbol inline.
import { test, expect } from '@playwright/test';
import {
  add_symbol, merge_symbol_results, normalise_designation, symbol_digits, symbol_of, type CatalogueRow, type Ns1Line,
  type SymbolIndex,
} from '../../web/src/ns1/model';
import { report, time } from './measure';

const line = (i: number): Ns1Line => {
  const cells = Array.from({ length: 13 }, (_, c) => (c === 1 ? `NS1 - BM ${i}` : c === 2 ? String(i) : c === 0 ? `Relais ${i}` : ''));
  return {
    key: `2:${i}`, page: 2 + Math.floor(i / 40), board: 2 + Math.floor(i / 40), box: null, cells, states: cells.map(() => 'value'),
    raw: cells, marks: [], anomalies: [], kind: 'material', qualified: true, review_note: '', family: 'Relais', identity: null,
  };
};
const rows: CatalogueRow[] = Array.from({ length: 5_000 }, (_, i) => ({ id: `r${i}`, version: 'v1', material: `m${i}`, row: line(i) }));
const index: SymbolIndex = new Map();
for (let i = 0; i < 5_000; i += 2) {
  const d = String(i).padStart(4, '0');
  add_symbol(index, {
    designation: `NS1-BM ${i}`, symbol: `7.954.${d}`, page: 1, manufacturer: '', bounds: [0, 0, 1, 1], file: 'f', sha: 'x', edition: '1',
  });
}
const ctx = { index, ready: true, references: true, manual: null };
const typed = '7.954.01';
const keystrokes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1)).filter((k) => /\d$/.test(k));
// The core's text search answers few rows for a symbol query; the merge brings the symbol matches.
const reply = rows.slice(0, 3);

const ours = (q: string) =>
  merge_symbol_results({ query: q, field: '', family: '' }, reply, rows, (r) => symbol_of(r, ctx).symbol);

const plain = (q: string) => {
  const digits = symbol_digits(q);
  const out = new Map(reply.map((r) => [r.id, r]));
  for (const r of rows) {
    const entry = index.get(normalise_designation(r.row.cells[1] ?? ''));
    const s = entry && !entry.conflict ? entry.symbol : null;
    if (s && symbol_digits(s).length === 8 && symbol_digits(s).includes(digits)) out.set(r.id, r);
  }
  return [...out.values()];
};

test('NS1 search per keystroke, 5,000 rows with the symbol merge', () => {
  for (const k of keystrokes) expect(new Set(ours(k).map((r) => r.id))).toEqual(new Set(plain(k).map((r) => r.id)));
  const a = time('screen merge', 30, (i) => ours(keystrokes[i % keystrokes.length]));
  const b = time('plain filter', 30, (i) => plain(keystrokes[i % keystrokes.length]));
  report('NS1 search, one keystroke over 5,000 rows', a, b);
});
