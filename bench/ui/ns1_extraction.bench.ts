// The board extraction of a 40-board catalogue (legend and 39 boards of 20 lines), from the page data a PDF
// reading gives, against extracting each board alone and joining the results by hand.
import { test, expect } from '@playwright/test';
import { extract_board, extract_catalogue } from '../../web/src/ns1/extraction';
import { board_page, catalogue_pages } from '../../tests/e2e/ui/ns1_fixture';
import { report, time } from './measure';

const boards = Array.from({ length: 39 }, (_, b) => ({
  board: b + 2,
  rows: Array.from({ length: 20 }, (_, r) => ({ marker: String(r + 1), cells: { 0: `Relais ${r}`, 1: `NS1-BM ${b}-${r}`, 4: `${100 + r}` } })),
}));
const pages = catalogue_pages(boards);

test('extraction of a 40-board catalogue', () => {
  const whole = extract_catalogue(pages);
  expect(whole.boards).toHaveLength(40);
  expect(whole.rows).toHaveLength(39 * 20);
  const ours = time('extract_catalogue', 20, () => extract_catalogue(pages).rows);
  const plain = time('board by board', 20, () => boards.flatMap((b, i) => extract_board(board_page(i + 2, b), b.board).rows));
  report('NS1 extraction, 40 boards', ours, plain);
});
