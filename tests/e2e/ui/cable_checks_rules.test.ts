// Rules of a cable sheet's checks, their insulation matrix and the placing of its junction boxes, that need
// no browser.
import { test, expect } from '@playwright/test';
import type { CableCheck, Junction, Segment } from '../../../web/src/api/cables';
import {
  check_minima, checks_newest_first, fill_cells, flagged, fill_value, matrix_keys, missing_junctions, new_check, new_junction, new_segment,
  paste_block, read_value, route_pages, set_cell, with_matrix,
} from '../../../web/src/cables/rules';

const settings = {
  agent: 'Paul DURAND', entity: 'Infrapôle Nord', temperature: 'Tempéré', humidity: 'Sec', continuity: 'OK', witnessPair: 'Paire 1',
};

test('a new check is the laying first, a verification after, undated, without measurements, with the settings’ texts', () => {
  const first = new_check(settings, []);
  expect(first).toEqual({
    id: first.id, kind: 'pose', date: '', temperature: 'Tempéré', humidity: 'Sec', continuity: 'OK', witnessPair: 'Paire 1',
    insulationWiresMohm: null, insulationEarthMohm: null, agent: 'Paul DURAND', entity: 'Infrapôle Nord', observations: '',
  });
  expect(first.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const second = new_check(settings, [first]);
  expect(second.kind).toBe('verification');
  expect(second.id).not.toBe(first.id);
  expect('matrix' in second).toBe(false);
  // A project without cable settings gives empty texts.
  expect(new_check(null, [])).toMatchObject({ kind: 'pose', agent: '', entity: '', temperature: '', witnessPair: '' });
});

test('the checks show the review’s latest first: greatest date, the later of equal dates, undated ones last', () => {
  const c = (id: string, date: string): CableCheck => ({ ...new_check({}), id, date });
  const list = [c('a', ''), c('b', '2024-03-01'), c('c', '2025-01-10'), c('d', '2024-03-01'), c('e', '2023-12-31'), c('f', '')];
  const copy = structuredClone(list);
  expect(checks_newest_first(list).map((x) => x.id)).toEqual(['c', 'd', 'b', 'e', 'f', 'a']);
  expect(list).toEqual(copy);
  expect(checks_newest_first([c('x', ''), c('y', '')]).map((x) => x.id)).toEqual(['y', 'x']);
  expect(checks_newest_first([c('x', '2024-01-01')]).map((x) => x.id)).toEqual(['x']);
});

test('a reading is read after trimming, its first comma as a point and its blanks dropped', () => {
  for (const [text, value] of [
    ['12', { value: 12, over: false }], [' 8,5 ', { value: 8.5, over: false }], ['>2000', { value: 2000, over: true }],
    ['2 000,5', { value: 2000.5, over: false }], ['> 1 500', { value: 1500, over: true }], ['0.25', { value: 0.25, over: false }],
    ['', null], ['abc', null], [',5', null], ['.5', null], ['5,', null], ['1,5,3', null], ['>', null], ['>>5', null], ['-5', null], ['1e3', null],
  ] as const) {
    expect(read_value(text), text).toEqual(value);
  }
});

test('the matrix sets the insulation values while it holds entries, and an emptied matrix leaves them to be typed', () => {
  let check: CableCheck = { ...new_check({}), insulationWiresMohm: 700, insulationEarthMohm: 600 };
  const edit = (key: string, text: string) => {
    check = with_matrix(check, set_cell(check.matrix ?? {}, key, text));
  };
  edit('2-1', ' 12 ');
  edit('3-1', '>2000');
  edit('T-1', '8,5');
  expect(check.matrix).toEqual({ '2-1': '12', '3-1': '>2000', 'T-1': '8,5' });
  expect([check.insulationWiresMohm, check.insulationEarthMohm]).toEqual([12, 8.5]);
  edit('2-1', '   ');
  expect(check.matrix).toEqual({ '3-1': '>2000', 'T-1': '8,5' });
  expect([check.insulationWiresMohm, check.insulationEarthMohm]).toEqual([2000, 8.5]);
  // The clear action: the matrix goes, the values stay.
  const cleared = with_matrix(check, {});
  expect('matrix' in cleared).toBe(false);
  expect([cleared.insulationWiresMohm, cleared.insulationEarthMohm]).toEqual([2000, 8.5]);
  // Emptied cell by cell instead: the wires value goes with the last element-to-element cell, the earth one stays.
  edit('3-1', '');
  expect([check.insulationWiresMohm, check.insulationEarthMohm]).toEqual([null, 8.5]);
  edit('T-1', '');
  expect('matrix' in check).toBe(false);
  expect([check.insulationWiresMohm, check.insulationEarthMohm]).toEqual([null, 8.5]);
  // An unreadable entry counts for nothing in its group.
  expect(check_minima({ '2-1': 'HS', 'T-1': '40' })).toEqual({ wires: null, earth: 40 });
});

test('a cell is flagged only when it reads below the admissible insulation, never without one nor over range', () => {
  for (const [text, minimum, shown] of [
    ['166,6', 166.7, true], ['166,7', 166.7, false], ['166,8', 166.7, false], ['>10', 166.7, false], ['HS', 166.7, false], ['', 166.7, false], ['5', null, false],
  ] as const) {
    expect(flagged(text, minimum), `${text} / ${minimum}`).toBe(shown);
  }
});

test('the fill action writes a readable value into every empty cell, by default the admissible insulation', () => {
  const keys = [...matrix_keys(3).pairs, ...matrix_keys(3).earth];
  expect(fill_value('neuf', 600)).toBe('166,7');
  expect(fill_value('en_service', 600)).toBe('16,7');
  expect(fill_value('neuf', 1000)).toBe('100,0');
  expect(fill_value('neuf', null)).toBe('');
  expect(fill_value('neuf', 0)).toBe('');
  expect(fill_value('neuf', -5)).toBe('');
  expect(fill_value('neuf', 0.5)).toBe('200000,0');
  const filled = fill_cells(keys, { '2-1': '300' }, '166,7');
  expect(filled).toEqual({ '2-1': '300', '3-1': '166,7', '3-2': '166,7', 'T-1': '166,7', 'T-2': '166,7', 'T-3': '166,7' });
  const some = { '2-1': '300' };
  for (const unreadable of ['', '  ', 'beaucoup', ',5']) expect(fill_cells(keys, some, unreadable)).toBe(some);
  expect(fill_cells(keys, {}, ' >500 ')['T-3']).toBe('>500');
});

test('a pasted block is laid rightwards and downwards from the focused cell, skipping empty items and cells outside', () => {
  // Four units: rows 2 to 4, then the earth row of four cells.
  expect(paste_block(4, '2-1', '10\n20\t21\n30\t31\t32\n40\t41\t42\t43\t44', {})).toEqual({
    '2-1': '10', '3-1': '20', '3-2': '21', '4-1': '30', '4-2': '31', '4-3': '32', 'T-1': '40', 'T-2': '41', 'T-3': '42', 'T-4': '43',
  });
  // From 3-2 a second column falls outside row 3; an empty item leaves the cell as it was.
  expect(paste_block(4, '3-2', '5\t6\r\n\t7\n', { '4-2': 'x' })).toEqual({ '3-2': '5', '4-2': 'x', '4-3': '7' });
  // Past the earth row nothing is written.
  expect(paste_block(3, 'T-2', '1\t2\t3\n4', {})).toEqual({ 'T-2': '1', 'T-3': '2' });
  expect(paste_block(3, 'zz', '1\t2', { '2-1': '9' })).toEqual({ '2-1': '9' });
  // A start outside the triangle lays nothing, even where the block would reach cells.
  expect(paste_block(3, '2-0', '1\t2', {})).toEqual({});
  expect(paste_block(3, 'T-0', '1\t2', {})).toEqual({});
});

test('placing the boxes adds the lacking ones at the sheet’s PK plus the sections before them, to the metre', () => {
  const seg = (lengthM: number | null): Segment => ({ ...new_segment(), lengthM });
  const three = [seg(300), seg(450.4), seg(200)];
  const placed = missing_junctions({ pkKm: 12.5, segments: three, junctions: [] });
  expect(placed.map((j) => j.pkKm)).toEqual([12.8, 13.25]);
  for (const j of placed) expect(j).toMatchObject({ manufacturer: '', lot: '', fitter: '', entity: '', date: '', added: false });
  expect(placed[0].id).not.toBe(placed[1].id);
  // A box already listed stays box 1 as it is; only box 2 is made.
  const typed: Junction = { ...new_junction(), pkKm: 99, fitter: 'Léa Petit' };
  const kept = missing_junctions({ pkKm: 12.5, segments: three, junctions: [typed] });
  expect(kept[0]).toBe(typed);
  expect(kept.map((j) => j.pkKm)).toEqual([99, 13.25]);
  // Halves of a metre go upwards.
  expect(missing_junctions({ pkKm: 1, segments: [seg(0.5), seg(1)], junctions: [] })[0].pkKm).toBe(1.001);
  // An unknown length, or a sheet without PK, leaves this box and every later one without PK.
  expect(missing_junctions({ pkKm: 12.5, segments: [seg(null), seg(450), seg(200)], junctions: [] }).map((j) => j.pkKm)).toEqual([null, null]);
  expect(missing_junctions({ pkKm: 12.5, segments: [seg(300), seg(null), seg(200)], junctions: [] }).map((j) => j.pkKm)).toEqual([12.8, null]);
  expect(missing_junctions({ pkKm: null, segments: three, junctions: [] }).map((j) => j.pkKm)).toEqual([null, null]);
});

test('a box added by hand takes the settings’ entity, a section the destination’s connection', () => {
  expect(new_junction({ entity: 'Infrapôle Nord' })).toMatchObject({ pkKm: null, entity: 'Infrapôle Nord', fitter: '', added: false });
  expect(new_junction(null).entity).toBe('');
  expect(new_segment('ER')).toMatchObject({ connection: 'ER', lot: '', manufacturer: '', lengthM: null, added: false });
});

test('the printed route puts the initial laying and the added entries in blocks of 10 and 6 rows, numbered in the list', () => {
  const seg = (added: boolean): Segment => ({ ...new_segment(), added });
  const box = (added: boolean): Junction => ({ ...new_junction(), added });
  const empty = route_pages({ segments: [], junctions: [] });
  expect(empty).toHaveLength(1);
  expect(empty[0].segments).toEqual({ initial: [], added: [] });
  // Sections 1-3 laid, 4 added, 5 laid: the numbers stay those of the list.
  const mixed = route_pages({ segments: [seg(false), seg(false), seg(false), seg(true), seg(false)], junctions: [box(true), box(false)] });
  expect(mixed).toHaveLength(1);
  expect(mixed[0].segments.initial.map((x) => x.n)).toEqual([1, 2, 3, 5]);
  expect(mixed[0].segments.added.map((x) => x.n)).toEqual([4]);
  expect(mixed[0].junctions.initial.map((x) => x.n)).toEqual([2]);
  expect(mixed[0].junctions.added.map((x) => x.n)).toEqual([1]);
  // At each limit: 10 laid and 6 added fit one page; one more of either takes a second page.
  for (const [laid, added, pages] of [[10, 6, 1], [11, 0, 2], [0, 7, 2], [10, 7, 2], [21, 0, 3], [0, 12, 2], [0, 13, 3]] as const) {
    const segments = [...Array.from({ length: laid }, () => seg(false)), ...Array.from({ length: added }, () => seg(true))];
    const out = route_pages({ segments, junctions: [] });
    expect(out, `${laid} + ${added}`).toHaveLength(pages);
    expect(out.flatMap((p) => p.segments.initial.map((x) => x.n))).toEqual(Array.from({ length: laid }, (_, i) => i + 1));
    expect(out.flatMap((p) => p.segments.added.map((x) => x.n))).toEqual(Array.from({ length: added }, (_, i) => laid + i + 1));
    for (const p of out) expect(p.segments.initial.length <= 10 && p.segments.added.length <= 6).toBe(true);
  }
  // The boxes page on their own count: 7 added boxes and 2 sections make two pages, the second without sections.
  const boxes = route_pages({ segments: [seg(false), seg(false)], junctions: Array.from({ length: 7 }, () => box(true)) });
  expect(boxes).toHaveLength(2);
  expect(boxes[1].segments.initial).toEqual([]);
  expect(boxes[1].junctions.added.map((x) => x.n)).toEqual([7]);
});
