// One PDF page of a plan source: its own text items and AutoCAD annotations, its vector lines, and a region's
// words read by local OCR tile by tile (each tile cached in the project's geo cache), or taken from the
// server's verified index of this very file.
import type { PDFPageProxy } from 'pdfjs-dist';
import { pdfjs } from '../../pdf/pdfjs';
import type { OcrWorker } from '../../pdf/ocr_engine';
import { cached_tile_words, recognise_tile } from './tile_ocr';
import { MESSAGES, ReadingError, clip, dedupe, tile_cache_key, tile_scale, tiles_of, type Segment, type Token } from './words';
import type { FileBlocks } from '../../pdf/citation';

export interface RegionRequest {
  projectId: string;
  source: { id: string; name: string; hash: string };
  signal: AbortSignal;
  progress: (text: string) => void;
}

export function check(signal: AbortSignal) {
  if (signal.aborted) throw new ReadingError(MESSAGES.cancelledBetween);
}

/** The page's own text items and AutoCAD annotations, in page units from the top left. */
export async function native_tokens(page: PDFPageProxy): Promise<Token[]> {
  const vp = page.getViewport({ scale: 1 });
  const content = await page.getTextContent();
  const out: Token[] = [];
  for (const item of content.items as { str?: string; transform?: number[]; width?: number; height?: number }[]) {
    const text = (item.str ?? '').trim();
    if (!text || !item.transform) continue;
    const tx = pdfjs.Util.transform(vp.transform, item.transform);
    const h = Math.hypot(tx[2], tx[3]) || item.height || 1;
    const w = (item.width ?? 0) * vp.scale;
    const words = text.split(/\s+/);
    const chars = text.length;
    let pos = 0;
    for (const word of words) {
      const x0 = tx[4] + (w * pos) / chars;
      out.push({ text: word, box: [x0, tx[5] - h, x0 + (w * word.length) / chars, tx[5]], confidence: null, method: 'native' });
      pos += word.length + 1;
    }
  }
  for (const a of (await page.getAnnotations()) as { title?: string; titleObj?: { str?: string }; contents?: string; contentsObj?: { str?: string }; rect?: number[] }[]) {
    const title = a.titleObj?.str ?? a.title ?? '';
    const contents = (a.contentsObj?.str ?? a.contents ?? '').replace(/\s+/g, ' ').trim();
    if (title !== 'AutoCAD SHX Text' || !contents || !a.rect) continue;
    const [x0, y0] = vp.convertToViewportPoint(a.rect[0], a.rect[3]);
    const [x1, y1] = vp.convertToViewportPoint(a.rect[2], a.rect[1]);
    out.push({ text: contents, box: [Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)], confidence: null, method: 'native', autocad: true });
  }
  return out;
}

export const IMAGE_OPS = () => [pdfjs.OPS.paintImageXObject, pdfjs.OPS.paintInlineImageXObject, pdfjs.OPS.paintImageMaskXObject];

/** Reads the words and lines of one region of a PDF page. */
export async function read_pdf_region(
  req: RegionRequest,
  page: PDFPageProxy,
  region: [number, number, number, number],
  base: { tokens: Token[]; lines: Segment[]; drawsImage: boolean; reused: boolean },
  ocr: () => Promise<OcrWorker>,
): Promise<{ tokens: Token[]; lines: Segment[] }> {
  const vp = page.getViewport({ scale: 1 });
  const scale = tile_scale('pdf', vp.width, vp.height);
  let tokens = base.tokens;
  const tiles = tiles_of(region, scale);
  for (const tile of tiles) {
    check(req.signal);
    req.progress(`${req.source.name} · page ${page.pageNumber} · zone ${tile.index + 1}/${tiles.length}`);
    const [x0, y0, x1, y1] = tile.box;
    const holds = tokens.some((t) => t.box[0] >= x0 && t.box[0] <= x1 && t.box[1] >= y0 && t.box[1] <= y1 && /[\p{L}\p{N}]/u.test(t.text));
    if (!base.drawsImage && holds) continue;
    const key = tile_cache_key(req.source.hash, page.pageNumber, '', tile.box, scale, base.reused);
    const cached = await cached_tile_words(req.projectId, key);
    let words: Token[];
    if (cached) {
      words = cached;
    } else if (base.reused) {
      words = [];
    } else {
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.ceil((x1 - x0) * scale));
      canvas.height = Math.max(1, Math.ceil((y1 - y0) * scale));
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      const view = page.getViewport({ scale });
      await page.render({ canvas, canvasContext: ctx, viewport: view, transform: [1, 0, 0, 1, -x0 * scale, -y0 * scale], annotationMode: pdfjs.AnnotationMode.DISABLE }).promise;
      words = await recognise_tile(req, await ocr(), canvas, { x0, y0, scale }, key);
    }
    const natives = tokens.filter((t) => t.method === 'native');
    tokens = [...tokens, ...words.filter((w) => !natives.some((n) => Math.abs(n.box[0] - w.box[0]) <= 8 && Math.abs(n.box[1] - w.box[1]) <= 8))];
  }
  return clip({ tokens: dedupe(tokens), lines: base.lines }, region);
}


/** The server index's words of a page when the index is of this very file and covers the page: the blocks whose
 * top-left corner lies in the region, scaled from their page size to the page's. */
export function index_words(index: FileBlocks | null, sha: string, page: number, size: { width: number; height: number }, region: [number, number, number, number]): Token[] | null {
  if (!index || index.sourceSha !== sha || !index.pages.includes(page)) return null;
  const out: Token[] = [];
  for (const b of index.blocks) {
    if (b.page !== page || !b.text.trim()) continue;
    const sx = b.width > 0 ? size.width / b.width : 1;
    const sy = b.height > 0 ? size.height / b.height : 1;
    const box: Token['box'] = [b.bounds[0] * sx, b.bounds[1] * sy, b.bounds[2] * sx, b.bounds[3] * sy];
    if (box[0] < region[0] || box[0] > region[2] || box[1] < region[1] || box[1] > region[3]) continue;
    out.push({ text: b.text.trim(), box, confidence: b.confidence ?? null, method: b.method === 'ocr' ? 'ocr' : 'native' });
  }
  return out;
}

export type { Segment };
