// A PDF's pages as the NS1 readers need them: text items with their positions, and the drawn line segments
// (the path operators under the current transformation; curves, clipping paths and paths ended without
// painting are left out). PDF user space, y upwards.
import { open_document, pdfjs } from '../pdf/pdfjs';
import type { PageData, Segment, TextItem } from './extraction';

type Matrix = [number, number, number, number, number, number];
const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

function multiply(m: Matrix, n: Matrix): Matrix {
  return [
    m[0] * n[0] + m[2] * n[1],
    m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4],
    m[1] * n[4] + m[3] * n[5] + m[5],
  ];
}
const apply = (m: Matrix, x: number, y: number): [number, number] => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];

// The drawing operators inside a constructed path (pdf.js's own numbering).
const MOVE_TO = 0;
const LINE_TO = 1;
const CURVE_TO = 2;
const QUAD_TO = 3;
const CLOSE = 4;

/** The segments of one page's operator list. */
export function segments_of(fnArray: number[], argsArray: unknown[]): Segment[] {
  const OPS = pdfjs.OPS;
  const out: Segment[] = [];
  const stack: Matrix[] = [];
  let ctm: Matrix = IDENTITY;
  for (let i = 0; i < fnArray.length; ++i) {
    const fn = fnArray[i];
    const args = argsArray[i] as unknown[];
    if (fn === OPS.save) stack.push(ctm);
    else if (fn === OPS.restore) ctm = stack.pop() ?? IDENTITY;
    else if (fn === OPS.transform) ctm = multiply(ctm, args as unknown as Matrix);
    else if (fn === OPS.constructPath) {
      const paint = args[0] as number;
      if (paint === OPS.endPath) continue;
      const data = (args[1] as unknown[] | undefined)?.[0] as ArrayLike<number> | undefined;
      if (!data) continue;
      let start: [number, number] | null = null;
      let at: [number, number] | null = null;
      for (let k = 0; k < data.length; ) {
        const op = data[k++];
        if (op === MOVE_TO) {
          at = start = apply(ctm, data[k++], data[k++]);
        } else if (op === LINE_TO) {
          const next = apply(ctm, data[k++], data[k++]);
          if (at) out.push({ x1: at[0], y1: at[1], x2: next[0], y2: next[1] });
          at = next;
        } else if (op === CURVE_TO) {
          at = apply(ctm, data[k + 4], data[k + 5]);
          k += 6;
        } else if (op === QUAD_TO) {
          at = apply(ctm, data[k + 2], data[k + 3]);
          k += 4;
        } else if (op === CLOSE) {
          if (at && start && (at[0] !== start[0] || at[1] !== start[1])) out.push({ x1: at[0], y1: at[1], x2: start[0], y2: start[1] });
          at = start;
        } else break;
      }
    }
  }
  return out;
}

export function text_items_of(items: unknown[]): TextItem[] {
  const out: TextItem[] = [];
  for (const raw of items) {
    const it = raw as { str?: string; transform?: number[]; width?: number; height?: number };
    if (typeof it.str !== 'string' || !it.transform) continue;
    const h = it.height || Math.hypot(it.transform[2], it.transform[3]);
    out.push({ str: it.str, x: it.transform[4], y: it.transform[5], w: it.width ?? 0, h });
  }
  return out;
}

export class Cancelled extends Error {}

/** Reads every page (text, and segments when asked); `progress(page, pages)` is told before each page. */
export async function read_pdf_pages(
  bytes: Uint8Array,
  options: { segments: boolean; signal?: AbortSignal; progress?: (page: number, pages: number) => void; only?: (text: string) => boolean },
): Promise<PageData[]> {
  const task = open_document(bytes.slice());
  const doc = await task.promise;
  try {
    const pages: PageData[] = [];
    for (let p = 1; p <= doc.numPages; ++p) {
      if (options.signal?.aborted) throw new Cancelled();
      options.progress?.(p, doc.numPages);
      const page = await doc.getPage(p);
      const content = await page.getTextContent();
      const items = text_items_of(content.items);
      if (options.only && !options.only(items.map((i) => i.str).join(' '))) {
        page.cleanup();
        continue;
      }
      let segments: Segment[] = [];
      if (options.segments) {
        const ops = await page.getOperatorList();
        segments = segments_of(ops.fnArray, ops.argsArray);
      }
      pages.push({ page: p, items, segments });
      page.cleanup();
    }
    return pages;
  } finally {
    void doc.destroy();
  }
}

/** Lower-case hexadecimal SHA-256 of the bytes. */
export async function sha256_hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes.slice().buffer);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}
