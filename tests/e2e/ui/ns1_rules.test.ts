// Rules of the NS1 screens that need no browser: designations and symbol queries, the symbol shown for a row,
// the request's quantities, the board extraction on hand-made boards (13 columns or not, crossed markers,
// kinds, coverage), the policy read from the legend, and the MT02438 symbol index.
import { test, expect } from '@playwright/test';
import {
  add_row, increase_line, is_symbol_query, merge_symbol_results, new_request, normalise_designation, read_quantity,
  symbol_of, symbols_to_send, type CatalogueRow, type Ns1Line, type SymbolIndex, add_symbol, MAX_QUANTITY_MESSAGE, QUANTITY_MESSAGE,
} from '../../../web/src/ns1/model';
import { NO_EXPECTED, THIRTEEN_COLUMNS, extract_board, extract_catalogue, policy_of } from '../../../web/src/ns1/extraction';
import { build_index, mt02438_sources, read_identification_page, UNREADABLE_FILE, NOT_DOWNLOADED } from '../../../web/src/ns1/symbol_index';
import type { TextItem } from '../../../web/src/ns1/extraction';
import { add_line, declare_board, edit_line, manual_draft, manual_problem, repaired_extraction } from '../../../web/src/ns1/manual';
import { board_page, catalogue_pages, legend_text } from './ns1_fixture';

test('designations are keyed the same however NS1 and the dashes are written', () => {
  const cases: [string, string][] = [
    ['N.S.1 - BM 24', 'NS1-BM24'],
    ['ns1 \u2013 bm 24', 'NS1-BM24'],
    ['N.S1\u2212BM\u00a024', 'NS1-BM24'],
    ['NS.1-BM24', 'NS1-BM24'],
    ['N.CO 12', 'NCO12'],
    ['NCO\u201012', 'NCO-12'],
    ['Relais N.S.1', 'RELAISN.S.1'],
  ];
  for (const [text, key] of cases) expect(normalise_designation(text), text).toBe(key);
});

test('symbol queries: 1 to 8 digits with points and spaces only', () => {
  const cases: [string, boolean][] = [
    ['7954', true], ['7.954', true], ['7 954 0230', true], ['79540230', true], ['795402301', false],
    ['', false], ['7.954.0230a', false], ['NS1', false], ['...', false],
  ];
  for (const [q, yes] of cases) expect(is_symbol_query(q), q).toBe(yes);
});

const line = (cells: Partial<Record<number, string>>, over: Partial<Ns1Line> = {}): Ns1Line => {
  const c = Array.from({ length: 13 }, (_, i) => cells[i] ?? '');
  return {
    key: `2:${c[2]}`, page: 2, board: 2, box: null, cells: c, states: c.map(() => 'value'), raw: c, marks: [],
    anomalies: [], kind: 'material', qualified: true, review_note: '', family: 'Relais', identity: null, ...over,
  };
};
const row = (id: string, cells: Partial<Record<number, string>>, version = 'v1'): CatalogueRow => ({ id, version, material: `m-${id}`, row: line(cells) });

test('a symbol query finds the rows of that symbol beside the text search; the code field does not', () => {
  const all = [row('a', { 1: 'NS1-BM 24', 2: '12' }), row('b', { 1: 'NS1-AB 10', 2: '13' }), row('c', { 1: 'NS1-CD', 2: '14' })];
  const symbols: Record<string, string> = { a: '7.954.0230', b: '7.111.2222' };
  const sym = (r: CatalogueRow) => symbols[r.id] ?? null;
  const reply = [all[2]];
  const ids = (rows: CatalogueRow[]) => rows.map((r) => r.id);
  expect(ids(merge_symbol_results({ query: '7954', field: '', family: '' }, reply, all, sym))).toEqual(['c', 'a']);
  expect(ids(merge_symbol_results({ query: '7.954', field: '', family: '' }, reply, all, sym))).toEqual(['c', 'a']);
  // Nine digits are no symbol: the text search alone.
  expect(ids(merge_symbol_results({ query: '795402301', field: '', family: '' }, reply, all, sym))).toEqual(['c']);
  expect(ids(merge_symbol_results({ query: '7954', field: 'code', family: '' }, reply, all, sym))).toEqual(['c']);
  expect(ids(merge_symbol_results({ query: '7954', field: 'symbol', family: '' }, reply, all, sym))).toEqual(['a']);
  expect(ids(merge_symbol_results({ query: 'BM', field: 'symbol', family: '' }, reply, all, sym))).toEqual([]);
  expect(ids(merge_symbol_results({ query: '', field: 'symbol', family: '' }, reply, all, sym))).toEqual(['a', 'b', 'c']);
  expect(ids(merge_symbol_results({ query: '7954', field: '', family: 'À classer' }, [], all, sym))).toEqual([]);
});

test('the symbol of a row: index, then manual entry, else the status; a conflict offers nothing', () => {
  const index: SymbolIndex = new Map();
  const src = (designation: string, symbol: string, file: string) => ({
    designation, symbol, page: 1, manufacturer: '', bounds: [0, 0, 1, 1] as [number, number, number, number], file, sha: 'x', edition: '1',
  });
  add_symbol(index, src('NS1-BM 24', '7.954.0230', 'f1'));
  add_symbol(index, src('N.S.1 - BM 24', '7.954.0230', 'f2'));
  add_symbol(index, src('NS1-AB 10', '7.111.2222', 'f1'));
  add_symbol(index, src('NS1 - AB10', '7.111.3333', 'f2'));
  const manual = { revision: '3', entries: [{ version: 'v1', rowId: 'c', symbol: '7.000.0001', createdAt: '', updatedAt: '' }, { version: 'v1', rowId: 'b', symbol: '7.000.0002', createdAt: '', updatedAt: '' }] };
  const ctx = { index, ready: true, references: true, manual };
  expect(symbol_of(row('a', { 1: 'NS1 - BM 24' }), ctx)).toMatchObject({ symbol: '7.954.0230', from: 'index' });
  expect(symbol_of(row('b', { 1: 'NS1-AB 10' }), ctx)).toMatchObject({ symbol: null, text: 'À vérifier', conflict: true });
  expect(symbol_of(row('official-c', { 1: 'NS1-ZZ' }, 'official-v1'), ctx)).toMatchObject({ symbol: '7.000.0001', from: 'manual' });
  expect(symbol_of(row('d', { 1: 'NS1-YY' }), ctx).text).toBe('Non renseigné');
  expect(symbol_of(row('d', { 1: 'NS1-YY' }), { ...ctx, references: false }).text).toBe('Symbole non publié');
  expect(symbol_of(row('d', { 1: 'NS1-YY' }), { ...ctx, ready: false }).text).toBe('Source non vérifiée');
});

test('symbols sent to the phones: index symbols the manual entries do not already carry, never a conflict', () => {
  const index: SymbolIndex = new Map();
  const src = (designation: string, symbol: string, file: string) => ({
    designation, symbol, page: 1, manufacturer: '', bounds: [0, 0, 1, 1] as [number, number, number, number], file, sha: 'x', edition: '1',
  });
  add_symbol(index, src('NS1-BM 24', '7.954.0230', 'f1'));
  add_symbol(index, src('NS1-BM 25', '7.954.0231', 'f1'));
  add_symbol(index, src('NS1-AB 10', '7.111.2222', 'f1'));
  add_symbol(index, src('NS1-AB 10', '7.111.3333', 'f2'));
  add_symbol(index, src('NS1-CD 1', '7.954.0232', 'f1'));
  const entry = (rowId: string, symbol: string) => ({ version: 'v1', rowId, symbol, createdAt: '', updatedAt: '' });
  // b already carries its symbol written without points; c carries an older one; a conflict (d) and a row
  // outside the index (e) are never sent.
  const manual = { revision: '4', entries: [entry('b', '7 954 0231'), entry('c', '7.954.0000'), entry('d', '7.111.2222')] };
  const ctx = { index, ready: true, references: true, manual };
  const rows = [
    row('official-a', { 1: 'NS1 - BM 24' }, 'official-v1'),
    row('b', { 1: 'NS1-BM 25' }, 'v1'),
    row('c', { 1: 'NS1-CD 1' }, 'v1'),
    row('d', { 1: 'NS1-AB 10' }, 'v1'),
    row('e', { 1: 'NS1-ZZ' }, 'v1'),
  ];
  expect(symbols_to_send(rows, (r) => symbol_of(r, ctx)).map((r) => r.id)).toEqual(['official-a', 'c']);
  expect(symbols_to_send(rows, (r) => symbol_of(r, { ...ctx, manual: null })).map((r) => r.id)).toEqual(['official-a', 'b', 'c']);
});

test('quantities: 60,000 twice on one unassigned line asks, then is refused; a separate line is still possible', () => {
  expect(read_quantity('60 000')).toBe(60000);
  for (const bad of ['0', '100001', '1.5', '-3', 'abc', '']) expect(read_quantity(bad), bad).toBeNull();
  let request = new_request('Camille Roussel', new Date(2026, 2, 5));
  expect(request.reference).toBe('NS1-2026-03-05');
  const first = add_row(request, 'r1', 60000);
  expect(first.kind).toBe('appended');
  if (first.kind === 'appended') request = first.request;
  const second = add_row(request, 'r1', 60000);
  expect(second).toEqual({ kind: 'ask', lineIndex: 0 });
  expect(increase_line(request, 0, 60000)).toBe(MAX_QUANTITY_MESSAGE);
  const more = increase_line(request, 0, 40000);
  expect(typeof more === 'object' && more.lines[0].quantity).toBe(100000);
  expect(add_row(request, 'r1', 0)).toEqual({ kind: 'refused', message: QUANTITY_MESSAGE });
});

test('board extraction: 13 columns give the lines; 12 or 14 give the structure anomaly and no line', () => {
  const rows = [
    { marker: '1', cells: { 0: 'Relais BM', 1: 'NS1-BM 24', 4: '123456' } },
    { marker: '2' },
    { marker: '3', cells: { 12: 'Repère réservé' } },
    { marker: '4', cells: { 5: '2' } },
    { marker: '5', cells: { 1: 'NS1-AB 10', 4: '01/02/2003' }, strokes: 'both' as const },
    { marker: '6', cells: { 1: 'NS1-CD 12 NPA' }, strokes: 'rising' as const },
    { marker: '7', cells: { 1: 'NS1-EF 14' }, strokes: 'falling' as const },
    { marker: '8', cells: { 12: 'repère annulé' } },
  ];
  const good = extract_board(board_page(2, { board: 2, rows }), 2);
  expect(good.report).toMatchObject({ board: 2, page: 2, columns: 13, rows: 8, materials: 5, excluded: 2, anomalies: [] });
  const by = (m: string) => good.rows.find((r) => r.cells[2] === m)!;
  expect(by('1')).toMatchObject({ key: '2:1', kind: 'material', family: 'Relais', marks: [] });
  expect(by('1').states[4]).toBe('value');
  expect(by('1').states[6]).toBe('empty');
  expect(by('2').kind).toBe('empty');
  expect(by('3').kind).toBe('reserved');
  expect(by('4')).toMatchObject({ kind: 'incomplete', anomalies: ['Valeurs isolées sans désignation'] });
  expect(by('5').marks).toEqual(['plus_utilise']);
  expect(by('5').anomalies).toContain('Code imprimé sous forme de date : anomalie source à qualifier');
  expect(by('6').marks).toEqual(['hors_vuvu', 'npa']);
  expect(by('7').marks).toEqual(['absent_bornage']);
  expect(by('8')).toMatchObject({ kind: 'material', marks: ['annule'] });
  for (const columns of [12, 14]) {
    const bad = extract_board(board_page(3, { board: 3, columns, rows }), 3);
    expect(bad.rows, `${columns}`).toEqual([]);
    expect(bad.report.anomalies).toEqual([THIRTEEN_COLUMNS]);
  }
});

test('the whole catalogue: expected boards from the legend, missing or duplicated boards, no legend', () => {
  const b2 = { board: 2, rows: [{ marker: '1', cells: { 1: 'NS1-BM 24' } }] };
  const b3 = { board: 3, rows: [{ marker: '1', cells: { 1: 'NS1-AB 10' } }] };
  const ok = extract_catalogue(catalogue_pages([b2, b3]));
  expect(ok).toMatchObject({ expected: 3, errors: [], extractor: 'ns1-geometry-1' });
  expect(ok.boards.map((b) => b.board)).toEqual([1, 2, 3]);
  expect(ok.rows.map((r) => r.key)).toEqual(['2:1', '3:1']);
  expect(extract_catalogue(catalogue_pages([b2, b2], legend_text(3))).errors).toEqual(['Planche 2 absente ou dupliquée', 'Planche 3 absente ou dupliquée']);
  expect(extract_catalogue(catalogue_pages([b2], ['Légende sans compte'])).errors).toEqual([NO_EXPECTED]);
  const pages = catalogue_pages([b2, { ...b3, columns: 12 }]);
  expect(extract_catalogue(pages).errors).toEqual(['Structure de tableau à contrôler']);
  expect(extract_catalogue(pages.slice(1)).errors).toEqual(['Structure de tableau à contrôler', 'Légende non détectée']);
  expect(extract_catalogue(catalogue_pages([b2, b3]).slice(1)).errors).toEqual(['Légende non détectée']);
});

test('the copy scope is read from the legend, else typed; none refuses the import', () => {
  expect(policy_of(legend_text(3).join('\n'), '', '')).toEqual({
    organization: 'ACME-SIGNAL', expires: '2027-12-31', external_forbidden: false, provenance: 'Mentions de la planche de légende, copie source',
  });
  expect(policy_of("Copie pour l'entreprise RAIL jusqu' à 01/02/2028 ; communication interdites", '', '')).toMatchObject({ organization: 'RAIL', external_forbidden: true });
  expect(policy_of('Sans mention', 'SNCF Réseau', 'Couverture')).toEqual({ organization: 'SNCF Réseau', expires: '', external_forbidden: true, provenance: 'Couverture' });
  expect(policy_of('Sans mention', '  ', '')).toBeNull();
});

const t = (str: string, x: number, y: number, h = 8): TextItem => ({ str, x, y, w: str.length * 4, h });

function identification_page(designation: string, symbol: string): TextItem[] {
  return [
    t('IDENTIFICATION DES   APPAREILS', 40, 800),
    t('CONSTRUCTEUR', 40, 740), t('ACME', 120, 740),
    t('SYMBOLE', 40, 700), t('7.954.', 120, 700), t('0230', 145, 700),
    t('DÉSIGNATION', 40, 660), t(designation.split(' ')[0], 120, 660), t(designation.split(' ').slice(1).join(' '), 140, 660),
    // A second sheet lower on the page.
    t('SYMBOLE', 40, 400), t(symbol, 120, 400),
    t('Designation :', 40, 360), t('NCO-12 (1)', 120, 360),
    // A designation that is no NS1 one is left out.
    t('SYMBOLE', 300, 400), t('7.000.0000', 380, 400), t('DESIGNATION', 300, 360), t('Relais BM', 380, 360),
  ];
}

test('MT02438: designations with their symbol, maker and box; two files that disagree leave a conflict', () => {
  const info = { file: 'f1', sha: 'a'.repeat(64), edition: '3' };
  const found = read_identification_page(identification_page('NS1 -BM24', '7.111.2222'), 4, info);
  expect(found.map((s) => [s.designation, s.symbol, s.manufacturer])).toEqual([['NS1 -BM24', '7.954.0230', 'ACME'], ['NCO-12', '7.111.2222', '']]);
  expect(found[0].bounds).toEqual([117, 698, 164, 710]);
  expect(read_identification_page([t('SYMBOLE', 40, 700), t('7.954.0230', 120, 700), t('DÉSIGNATION', 40, 660), t('NS1-X', 120, 660)], 1, info)).toEqual([]);
  const built = build_index([
    { info, pages: [{ page: 1, items: identification_page('NS1 -BM24', '7.111.2222') }] },
    { info: { ...info, file: 'f2' }, pages: [{ page: 2, items: identification_page('N.S.1-BM 24', '7.111.9999') }] },
  ]);
  expect('index' in built).toBe(true);
  if ('index' in built) {
    expect(built.index.get('NS1-BM24')).toMatchObject({ symbol: '7.954.0230', conflict: false });
    expect(built.index.get('NCO-12')).toMatchObject({ symbol: null, conflict: true });
  }
  expect(build_index([{ info, pages: [{ page: 1, items: [t('Autre page', 1, 1)] }] }])).toEqual({ error: UNREADABLE_FILE });
});

test('MT02438 sources: the newest edition in force of the official document, its files by id', () => {
  const file = (id: string, available = true) => ({ id, sha256: id.repeat(64).slice(0, 64), available });
  const docs = [
    { id: 'l', number: 'MT 2438', origin: 'local', editions: [{ id: 'le', label: '9', versionDate: '01/01/2030', files: [file('z')] }] },
    {
      id: 'o', number: 'MT02438', origin: 'official', editions: [
        { id: 'e1', label: '2', versionDate: '01/01/2020', files: [file('a')] },
        { id: 'e2', label: '3', versionDate: '15-06-2024', files: [file('c'), file('b')] },
        { id: 'e3', label: '3', metadata: { versionDate: '15/06/2024' }, files: [file('d')] },
      ],
    },
    { id: 'x', number: 'MT02438', origin: 'official', archived: true, editions: [{ id: 'xe', label: '9', versionDate: '01/01/2031', files: [file('y')] }] },
  ];
  const chosen = mt02438_sources(docs);
  expect(chosen.status).toBeNull();
  expect(chosen.files.map((f) => f.file.id)).toEqual(['b', 'c', 'd']);
  docs[1].editions[1].files[0].available = false;
  expect(mt02438_sources(docs).status).toBe(NOT_DOWNLOADED);
  expect(mt02438_sources([]).status).toBe('MT02438 non disponible dans Référentiels.');
});

test('manual re-entry: boards recounted, typed lines read again, every line back to review under the justification', () => {
  const x = extract_catalogue(catalogue_pages([
    { board: 2, rows: [{ marker: '1', cells: { 0: 'Relais BM', 1: 'NS1-BM 24', 3: '1', 4: '101' } }, { marker: '2' }] },
    { board: 3, columns: 12, rows: [{ marker: '1', cells: { 0: 'Bloc alim' } }] },
  ]));
  expect(x.rows).toHaveLength(2);
  let d = manual_draft(x);
  expect(d.boards.map((b) => [b.board, b.checked])).toEqual([[2, true], [3, false]]);
  expect(manual_problem(d)).toMatch(/justification/);
  d = { ...d, reason: '  Reprise sur la copie papier, planche 3 relue  ' };
  expect(manual_problem({ ...d, expected: '1' })).not.toBeNull();
  expect(manual_problem({ ...d, expected: '501' })).not.toBeNull();
  expect(manual_problem({ ...d, expected: '2.5' })).not.toBeNull();
  expect(manual_problem({ ...d, expected: '500' })).toBeNull();
  // Board 3 checked; a line typed on it; a fourth board declared and left unchecked.
  d = { ...d, boards: d.boards.map((b) => (b.board === 3 ? { ...b, checked: true } : b)) };
  d = add_line(d, 'manual-1');
  d = edit_line(d, 'manual-1', { board: 3, page: 3, kind: 'material', cells: ['Bloc alim', ' NS1-AL relais ', '1', '0', ...Array(9).fill('')] });
  d = declare_board(d);
  expect(d.boards.at(-1)).toEqual({ board: 4, page: 1, checked: false });
  const out = repaired_extraction(x, d);
  expect(out.errors).toEqual([]);
  expect(out.boards.map((b) => [b.board, b.columns, b.rows, b.materials, b.excluded, b.anomalies])).toEqual([
    [1, x.boards[0].columns, 0, 0, 0, []],
    [2, 13, 2, 1, 1, []],
    [3, 13, 1, 1, 0, []],
    [4, 0, 0, 0, 0, ['Structure non contrôlée']],
  ]);
  const typed = out.rows.find((r) => r.key === 'manual-1')!;
  expect(typed.cells[1]).toBe('NS1-AL relais');
  expect(typed.raw).toEqual(typed.cells);
  expect(typed.states.slice(0, 4)).toEqual(['value', 'value', 'value', 'zero']);
  expect(typed.states[4]).toBe('empty');
  expect(typed.family).toBe('Relais');
  expect(typed.anomalies).not.toContain('Transcription manuelle à contrôler');
  // The lines read by the analysis keep what they read; all lines go back to review with the justification.
  const read = out.rows.find((r) => r.key !== 'manual-1' && r.cells[2] === '1')!;
  expect(read.raw).toEqual(x.rows.find((r) => r.key === read.key)!.raw);
  expect(out.rows.every((r) => !r.qualified && r.review_note === 'Reprise sur la copie papier, planche 3 relue')).toBe(true);
});
