// Rules of the sheet editor's header and live preview that need no browser: which references of a type open a
// preview, when the pane scrolls to the focused field and where it puts it, and the loupe's window over the page.
import { test, expect } from '@playwright/test';
import { reference_chips } from '../../../web/src/maintenance/rules';
import { CATALOGUE } from '../../../web/src/maintenance/catalogue';
import { LOUPE_H, LOUPE_W, loupe_page_width, loupe_view, scroll_for } from '../../../web/src/maintenance/preview_rules';

test('a reference opens a preview when it begins with IN, MT or NG and 3 to 5 digits', () => {
  const cases: [string, (string | null)[]][] = [
    ['MT00476 · IPSF 51710-2', ['MT00476', null]],
    ['MT 32065 · IN 0688', ['MT 32065', 'IN 0688']],
    ['MT00476 annexes A et B', ['MT00476']],
    ['MT07999 V02, annexe 4', ['MT07999']],
    ['IN 00657 (NG EF 5 B 32 n° 3)', ['IN 00657']],
    ['IN 12', [null]],
    ['MT123456', [null]],
    ['NG123', ['NG123']],
    ['in 2405', [null]],
    ['Directive n° 40/EF5B 86', [null]],
    ['', []],
  ];
  for (const [text, codes] of cases) expect([text, reference_chips(text).map((c) => c.code)]).toEqual([text, codes]);
  expect(reference_chips(undefined)).toEqual([]);
  // Every type of the catalogue names its references as chips, in order, the text kept as written.
  for (const t of CATALOGUE) expect(reference_chips(t.referentiel).map((c) => c.text).join(' · ')).toBe(t.referentiel ?? '');
});

test('the pane scrolls only when the box comes within 20 px of an edge, and puts its middle at one third', () => {
  // A pane 600 px high scrolled to 1,000, content 5,000 px high.
  const cases: [number, number, number | null][] = [
    [1_020, 1_060, null],
    [1_019, 1_060, 1_039.5 - 200],
    [1_500, 1_580, null],
    [1_500, 1_581, 1_540.5 - 200],
    [200, 240, 20],
    [4_900, 4_960, 4_400],
    [100, 120, 0],
  ];
  for (const [top, bottom, wanted] of cases) expect([top, bottom, scroll_for(top, bottom, 1_000, 600, 5_000)]).toEqual([top, bottom, wanted]);
  // Content shorter than the pane never scrolls past its start.
  expect(scroll_for(300, 610, 0, 600, 500)).toBe(0);
});

test('the loupe draws the page so that the box fills its 340 × 150 window, never below 16 % of the page', () => {
  const a4: [number, number] = [595.28, 841.89];
  // A wide box: its width rules (1.6 × w).
  expect(loupe_page_width({ w: 0.5, h: 0.01 }, ...a4)).toBeCloseTo(340 / 0.8, 6);
  // A tall one: its height at the window's proportions and the page's.
  const tall = 2.2 * 0.05 * (340 / 150) * (a4[1] / a4[0]);
  expect([LOUPE_W, LOUPE_H]).toEqual([340, 150]);
  expect(loupe_page_width({ w: 0.01, h: 0.05 }, ...a4)).toBeCloseTo(340 / tall, 6);
  // A tiny box stops at 16 %, a huge one at the whole page.
  expect(loupe_page_width({ w: 0.01, h: 0.001 }, ...a4)).toBeCloseTo(340 / 0.16, 6);
  expect(loupe_page_width({ w: 0.9, h: 0.9 }, ...a4)).toBeCloseTo(340, 6);
  // The box's middle is the window's middle.
  const box = { page: 0, x: 0.2, y: 0.3, w: 0.1, h: 0.02 };
  const v = loupe_view(box, ...a4);
  expect(v.height / v.width).toBeCloseTo(a4[1] / a4[0], 9);
  expect(v.left + (box.x + box.w / 2) * v.width).toBeCloseTo(LOUPE_W / 2, 6);
  expect(v.top + (box.y + box.h / 2) * v.height).toBeCloseTo(LOUPE_H / 2, 6);
});
