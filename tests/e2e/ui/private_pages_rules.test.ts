// Rules of the project knowledge preparation of private plan pages that need no browser: the tiles of a page and
// their limit, the recognised lines as blocks, long texts cut, repeats dropped, the block limit, and where a
// source resumes.
import { test, expect } from '@playwright/test';
import {
  MAX_PAGES, PREP, PrepError, RUN_PAGES, finish_blocks, first_page, line_blocks, page_blocks, prep_tiles, utf8_pieces,
} from '../../../web/src/ostrel/private_page_rules';

test('tiles every 1,500 px of at most 1,600 px; a page needing 161 tiles is refused before any is read', () => {
  expect(prep_tiles(1000, 800)).toEqual([[0, 0, 1000, 800]]);
  expect(prep_tiles(3100, 1600)).toEqual([[0, 0, 1600, 1600], [1500, 0, 1600, 1600], [3000, 0, 100, 1600], [0, 1500, 1600, 100], [1500, 1500, 1600, 100], [3000, 1500, 100, 100]]);
  // 16 × 10 tiles is the limit; one column more is refused with the page's message.
  expect(prep_tiles(16 * 1500, 10 * 1500)).toHaveLength(160);
  expect(() => prep_tiles(16 * 1500 + 1, 10 * 1500)).toThrow(PREP.tooLarge);
  expect(() => prep_tiles(16 * 1500 + 1, 10 * 1500)).toThrow(PrepError);
  expect(prep_tiles(160 * 1500, 1500)).toHaveLength(160);
  // A page without width or height still gives one tile of at least a pixel a side.
  expect([prep_tiles(0, 800), prep_tiles(1000, 0), prep_tiles(0, 0)]).toEqual([[[0, 0, 1, 800]], [[0, 0, 1000, 1]], [[0, 0, 1, 1]]]);
  expect(() => prep_tiles(161 * 1500, 1500)).toThrow(PREP.tooLarge);
  // The preparation loop's own limits: 64 new pages a run, the first 2,000 pages of a source.
  expect([RUN_PAGES, MAX_PAGES]).toEqual([64, 2000]);
});

test('recognised lines: words joined, the union box back in page units with the tile offset, the lowest confidence', () => {
  const w = (text: string, box: [number, number, number, number], confidence: number, endOfLine = false) => ({ text, box, confidence, endOfLine });
  const blocks = line_blocks([w('Relais', [10, 20, 60, 40], 91), w('NS1', [70, 18, 100, 42], 76, true), w(' ', [0, 0, 1, 1], 10, true), w('Z12', [200, 300, 240, 320], 88)], 2, 1500, 0);
  expect(blocks).toEqual([
    { text: 'Relais NS1', bounds: [755, 9, 800, 21], method: 'ocr', confidence: 76 },
    { text: 'Z12', bounds: [850, 150, 870, 160], method: 'ocr', confidence: 88 },
  ]);
  // The union box takes each side from its own side: a line whose words stand taller than they are wide.
  expect(line_blocks([w('A', [10, 100, 60, 140], 90), w('B', [70, 95, 120, 130], 90, true)], 1, 0, 0)[0].bounds).toEqual([10, 95, 120, 140]);
  // The page's own text runs, top-left units, confidence null.
  expect(page_blocks([{ str: ' V1 ', transform: [1, 0, 0, 1, 100, 700], width: 20, height: 10 }, { str: '  ', transform: [1, 0, 0, 1, 0, 0] }], 600, 800)).toEqual([
    { text: 'V1', bounds: [100, 90, 120, 100], method: 'native', confidence: null },
  ]);
  // A run that gives no size is a point where it starts.
  expect(page_blocks([{ str: 'Z3', transform: [1, 0, 0, 1, 50, 500] }], 600, 800).map((x) => x.bounds)).toEqual([[50, 300, 50, 300]]);
});

test('texts over 1,800 UTF-8 bytes are cut between characters; repeats near one corner dropped; boxes clipped', () => {
  const long = 'é'.repeat(1000); // 2,000 bytes
  expect(utf8_pieces(long).map((p) => new TextEncoder().encode(p).length)).toEqual([1800, 200]);
  expect(utf8_pieces('a'.repeat(1800))).toHaveLength(1);
  expect(utf8_pieces('a'.repeat(1801))).toHaveLength(2);
  expect(utf8_pieces('a'.repeat(3601)).map((p) => p.length)).toEqual([1800, 1800, 1]);
  expect(utf8_pieces('😀'.repeat(500)).every((p) => new TextEncoder().encode(p).length <= 1800 && !p.includes('\uFFFD'))).toBe(true);
  const b = (text: string, bounds: [number, number, number, number], method: 'native' | 'ocr' = 'ocr') => ({ text, bounds, method, confidence: method === 'ocr' ? 80 : null });
  const out = finish_blocks([b('V1', [10, 10, 30, 20], 'native'), b('V1', [17, 18, 40, 30]), b('V1', [19, 10, 40, 30]), b('Z2', [-5, 590, 900, 620])], 600, 600);
  expect(out.map((x) => [x.text, x.bounds])).toEqual([['V1', [10, 10, 30, 20]], ['V1', [19, 10, 40, 30]], ['Z2', [0, 590, 600, 600]]]);
  // A repeat is dropped up to 8 units from the kept one on each axis, kept from 9.
  const near = (x: number, y: number) => finish_blocks([b('V1', [100, 300, 120, 310]), b('V1', [x, y, x + 20, y + 10])], 600, 600).length;
  expect([near(108, 300), near(92, 300), near(100, 308), near(100, 292), near(108, 308), near(109, 300), near(100, 309), near(91, 300), near(100, 291)])
    .toEqual([1, 1, 1, 1, 1, 2, 2, 2, 2]);
  // 5,000 blocks are kept; one more fails the page with its message.
  const many = Array.from({ length: 5000 }, (_, i) => b(`t${i}`, [i % 500, Math.floor(i / 500) * 20, i % 500 + 1, Math.floor(i / 500) * 20 + 1]));
  expect(finish_blocks(many, 1000, 1000)).toHaveLength(5000);
  expect(() => finish_blocks([...many, b('plus', [999, 999, 1000, 1000])], 1000, 1000)).toThrow(PREP.tooDense);
});

test('a source resumes after its prepared pages, or from the first page when its page count changed', () => {
  expect(first_page({ totalPages: 10, preparedPages: 4 }, 10)).toBe(5);
  expect(first_page({ totalPages: 10, preparedPages: 10 }, 10)).toBe(11);
  expect(first_page({ totalPages: 10, preparedPages: 4 }, 12)).toBe(1);
  expect(first_page({ totalPages: null, preparedPages: 0 }, 3)).toBe(1);
  // None prepared yet, or a stored count past the end: from the first page, or just after the last.
  expect(first_page({ totalPages: 3 }, 3)).toBe(1);
  expect(first_page({ totalPages: 3, preparedPages: 5 }, 3)).toBe(4);
  expect(PREP.progress('Plan de voies.pdf', 3, 12)).toBe('Plan de voies.pdf · page 3/12 · lecture locale');
});
