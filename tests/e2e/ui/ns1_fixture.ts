// Hand-made NS1 catalogue boards: the geometry of a board page (rules, texts, crossing strokes) given once,
// as the page data the extractor reads and as a PDF drawn with pdf-lib for the browser tests.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import type { PageData, Segment, TextItem } from '../../../web/src/ns1/extraction';

const source = process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..');
/** The page's own npm packages (pdf-lib, bwip-js), from web/node_modules. */
export const web_require = createRequire(join(source, 'web', 'package.json'));

export interface FixtureRow {
  marker: string;
  /** Cells by column index (13 columns); the marker goes in column 2. */
  cells?: Record<number, string>;
  strokes?: 'rising' | 'falling' | 'both';
}
export interface FixtureBoard {
  board: number;
  /** Number of columns drawn (13 for a sound board). */
  columns?: number;
  rows: FixtureRow[];
}

const LEFT = 30;
const WIDTH = 60;
const HEADER_TOP = 500;
const HEADER_BOTTOM = 470;
const ROW = 20;
const FONT = 7;

export function legend_text(boards: number, organisation = 'ACME-SIGNAL', until = '31/12/2027'): string[] {
  return [
    `Catalogue NS1 — planches 1 à ${boards}`,
    `Copie réservée à l’entreprise ${organisation} jusqu’à ${until}`,
    'Notes générales : (1) modules comptés en hauteur.',
  ];
}

function text(str: string, x: number, y: number): TextItem {
  return { str, x, y, w: str.length * FONT * 0.5, h: FONT };
}

/** One page of a board (or the legend for board 1). */
export function board_page(page: number, b: FixtureBoard, legend: string[] = []): PageData {
  const items: TextItem[] = [text(`Annexe 1`, LEFT, 560), text(`Planche ${b.board}`, LEFT + 200, 560)];
  const segments: Segment[] = [];
  if (b.board === 1) {
    items.push(text('Code NS1', LEFT, 540));
    legend.forEach((line, i) => items.push(text(line, LEFT, 520 - i * 12)));
    return { page, items, segments };
  }
  const columns = b.columns ?? 13;
  const bottom = HEADER_BOTTOM - ROW * b.rows.length;
  const right = LEFT + WIDTH * columns;
  for (let c = 0; c <= columns; ++c) segments.push({ x1: LEFT + WIDTH * c, y1: HEADER_TOP, x2: LEFT + WIDTH * c, y2: bottom });
  segments.push({ x1: LEFT, y1: HEADER_TOP, x2: right, y2: HEADER_TOP });
  for (let r = 0; r <= b.rows.length; ++r) {
    const y = HEADER_BOTTOM - ROW * r;
    segments.push({ x1: LEFT, y1: y, x2: right, y2: y });
  }
  // Header texts: "Code NS1" over its column.
  const headers = ['Désignation', 'Désignation NS1', 'Repère', 'Modules', 'Code NS1', 'PFC0', 'PFC12', 'PF0', 'Bouch.', 'Cat.', 'Libres', 'Dissip.', 'Obs.'];
  for (let c = 0; c < Math.min(columns, 13); ++c) items.push(text(headers[c], LEFT + WIDTH * c + 2, 482));
  b.rows.forEach((row, r) => {
    const top = HEADER_BOTTOM - ROW * r;
    const y = top - 14;
    const cells: Record<number, string> = { ...(row.cells ?? {}), 2: row.marker };
    for (const [c, value] of Object.entries(cells)) {
      if (value) items.push(text(value, LEFT + WIDTH * Number(c) + 2, y));
    }
    const x0 = LEFT + WIDTH * 2 + 8;
    const x1 = LEFT + WIDTH * 3 - 8;
    const y0 = top - ROW + 3;
    const y1 = top - 3;
    if (row.strokes === 'rising' || row.strokes === 'both') segments.push({ x1: x0, y1: y0, x2: x1, y2: y1 });
    if (row.strokes === 'falling' || row.strokes === 'both') segments.push({ x1: x0, y1: y1, x2: x1, y2: y0 });
  });
  return { page, items, segments };
}

/** The pages of a whole catalogue: the legend first, then each board. */
export function catalogue_pages(boards: FixtureBoard[], legend = legend_text(boards.length + 1)): PageData[] {
  return [board_page(1, { board: 1, rows: [] }, legend), ...boards.map((b, i) => board_page(i + 2, b))];
}

/**
 * Draws the pages into a PDF with pdf-lib (a font that holds the accented letters, given as bytes), each text
 * at its position and each rule as a stroked line: what a catalogue edition PDF holds.
 */
export async function catalogue_pdf(pages: PageData[], fontBytes: Uint8Array): Promise<Uint8Array> {
  const { PDFDocument, rgb } = web_require('pdf-lib') as typeof import('pdf-lib');
  const fontkit = web_require('@pdf-lib/fontkit');
  const doc = await PDFDocument.create();
  doc.registerFontkit(fontkit);
  const font = await doc.embedFont(fontBytes, { subset: true });
  for (const p of pages) {
    const page = doc.addPage([842, 595]);
    for (const s of p.segments) {
      page.drawLine({ start: { x: s.x1, y: s.y1 }, end: { x: s.x2, y: s.y2 }, thickness: 0.6, color: rgb(0, 0, 0) });
    }
    for (const t of p.items) page.drawText(t.str, { x: t.x, y: t.y, size: FONT, font });
  }
  return doc.save();
}
