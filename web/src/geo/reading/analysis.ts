// The analysis of one source, page by page and region by region: the page's own text and AutoCAD annotations,
// its vector lines, the input-document OCR when the page was read there, and local OCR by tiles (cached in the
// project's geo cache); then the generic interpreter, the layout of the pages one below the other, the coverage
// and the warnings.
import type { PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';
import { geo_api } from '../../api/geo';
import { open_document, pdfjs } from '../../pdf/pdfjs';
import { create_ocr_worker, recognise_within, SPARSE_TEXT, type OcrWorker } from '../../pdf/ocr_engine';
import type { CoverageEntry, PlanObject } from '../model';
import { interpret_page } from './generic';
import { NOTHING_WARNING, PARTIAL_WARNING, summary_text } from './merge';
import { page_hint, type SourcePage } from './inspect';
import { vectorLinesFromOperators, type Ops } from './vector_lines';
import {
  MESSAGES, ReadingError, add_words, check_tile_budget, clip, dedupe, reused_words, tile_cache_key, tile_scale, tiles_of,
  type OcrTile, type PageReading, type Region, type Segment, type Token,
} from './words';

export interface AnalysisSource {
  id: string;
  name: string;
  hash: string;
  kind: string;
  document?: { id: string; versionId: string; title?: string; indice?: string };
}

export interface AnalysisRequest {
  projectId: string;
  source: AnalysisSource;
  pages: number[];
  regions?: Record<number, Region[]>;
  axis?: string;
  signal: AbortSignal;
  progress: (text: string) => void;
}

export interface AnalysisResult {
  objects: PlanObject[];
  coverage: CoverageEntry[];
  warnings: string[];
}

const METHOD_LOCAL = 'texte natif + OCR local + géométrie';
const METHOD_REUSED = 'texte natif + OCR des Données d’entrée (repris) + géométrie';

function check(signal: AbortSignal) {
  if (signal.aborted) throw new ReadingError(MESSAGES.cancelledBetween);
}

async function open_pdf(projectId: string, source: AnalysisSource): Promise<PDFDocumentProxy> {
  const bytes = await geo_api.geo_source(projectId, source.id, source.hash);
  const doc = await open_document(bytes).promise;
  if (doc.numPages > 2000) {
    await doc.destroy();
    throw new ReadingError(MESSAGES.pdfPages);
  }
  return doc;
}

/** The pages of a PDF source with their hints (pages already read by the input-document OCR say so). */
export async function inspect_pdf(projectId: string, source: AnalysisSource): Promise<SourcePage[]> {
  const doc = await open_pdf(projectId, source);
  try {
    const read = new Set(await input_ocr_pages(projectId, source));
    const out: SourcePage[] = [];
    for (let n = 1; n <= doc.numPages; n++) {
      const vp = (await doc.getPage(n)).getViewport({ scale: 1 });
      out.push({ number: n, width: vp.width, height: vp.height, hint: page_hint(vp.width, vp.height, read.has(n)) });
    }
    return out;
  } finally {
    await doc.destroy();
  }
}

async function input_ocr_pages(projectId: string, source: AnalysisSource): Promise<number[]> {
  if (!source.document) return [];
  try {
    return (await geo_api.geo_document_ocr(projectId, source.document.id, source.document.versionId, null)).read ?? [];
  } catch {
    return [];
  }
}

/** The page's own text items and AutoCAD annotations, in page units from the top left. */
async function native_tokens(page: PDFPageProxy): Promise<Token[]> {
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
    out.push({ text: contents, box: [Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)], confidence: null, method: 'native' });
  }
  return out;
}

const IMAGE_OPS = () => [pdfjs.OPS.paintImageXObject, pdfjs.OPS.paintInlineImageXObject, pdfjs.OPS.paintImageMaskXObject];

/** Reads the words and lines of one region of a PDF page. */
async function read_pdf_region(
  req: AnalysisRequest,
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
    let cached: { words?: Token[] } | null = null;
    try {
      cached = (await geo_api.geo_cache_get(req.projectId, key)) as { words?: Token[] } | null;
    } catch {
      cached = null;
    }
    let words: Token[];
    if (cached && Array.isArray(cached.words)) {
      words = cached.words;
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
      const read = await recognise_within(await ocr(), canvas, { psm: SPARSE_TEXT, signal: req.signal, cancelledMessage: MESSAGES.cancelled, timeoutMessage: MESSAGES.timeout });
      words = read
        .filter((w) => w.text.trim() !== '')
        .map((w) => ({ text: w.text.trim(), box: [x0 + w.box[0] / scale, y0 + w.box[1] / scale, x0 + w.box[2] / scale, y0 + w.box[3] / scale] as Token['box'], confidence: w.confidence, method: 'ocr' as const }));
      try {
        await geo_api.geo_cache_put(req.projectId, key, { words });
      } catch {
        // an unsaved tile is read again next time
      }
    }
    const natives = tokens.filter((t) => t.method === 'native');
    tokens = [...tokens, ...words.filter((w) => !natives.some((n) => Math.abs(n.box[0] - w.box[0]) <= 8 && Math.abs(n.box[1] - w.box[1]) <= 8))];
  }
  return clip({ tokens: dedupe(tokens), lines: base.lines }, region);
}

function layout_bottom(objects: PlanObject[]): number {
  return objects.reduce((m, o) => Math.max(m, o.y, o.y2), -Infinity);
}
function layout_top(objects: PlanObject[]): number {
  return objects.reduce((m, o) => Math.min(m, o.y, o.y2), Infinity);
}

/** Analyses the chosen pages of a PDF source. */
export async function analyse_source(req: AnalysisRequest): Promise<AnalysisResult> {
  if (req.source.kind !== 'pdf') throw new ReadingError('Analyse disponible pour les PDF dans cette version.');
  const doc = await open_pdf(req.projectId, req.source);
  const held: { worker: Promise<OcrWorker> | null } = { worker: null };
  const ocr = () => (held.worker ??= create_ocr_worker());
  try {
    for (const n of req.pages) if (n < 1 || n > doc.numPages) throw new ReadingError(MESSAGES.noPage);
    // The tile budget of the whole analysis is checked before any tile is recognised.
    const plans: { n: number; page: PDFPageProxy; regions: [number, number, number, number][] }[] = [];
    const budget: { box: [number, number, number, number]; scale: number }[] = [];
    for (const n of req.pages) {
      const page = await doc.getPage(n);
      const vp = page.getViewport({ scale: 1 });
      const fractions = req.regions?.[n] ?? [[0, 0, 1, 1] as Region];
      const regions = fractions.map(([a, b, c, d]) => [a * vp.width, b * vp.height, c * vp.width, d * vp.height] as [number, number, number, number]);
      plans.push({ n, page, regions });
      for (const r of regions) budget.push({ box: r, scale: tile_scale('pdf', vp.width, vp.height) });
    }
    check_tile_budget(budget);
    const readByOcr = new Set(await input_ocr_pages(req.projectId, req.source));
    const objects: PlanObject[] = [];
    const coverage: CoverageEntry[] = [];
    for (const { n, page, regions } of plans) {
      check(req.signal);
      const started = performance.now();
      const vp = page.getViewport({ scale: 1 });
      let tokens = await native_tokens(page);
      const ops = await page.getOperatorList();
      const lines = vectorLinesFromOperators(ops, vp.transform as [number, number, number, number, number, number], pdfjs.OPS as unknown as Ops);
      const drawsImage = ops.fnArray.some((f) => IMAGE_OPS().includes(f));
      let reused = false;
      if (readByOcr.has(n) && req.source.document) {
        try {
          const answer = await geo_api.geo_document_ocr(req.projectId, req.source.document.id, req.source.document.versionId, [n]);
          const entry = (answer.pages ?? [])[0] as { tiles?: OcrTile[] } | OcrTile[] | undefined;
          const tiles = Array.isArray(entry) ? entry : (entry?.tiles ?? []);
          const words = reused_words(tiles, { width: vp.width, height: vp.height });
          if (words.length > 0) {
            tokens = add_words(tokens, words);
            reused = true;
            req.progress(`${req.source.name} · page ${n} · texte OCR des Données d’entrée réutilisé`);
          }
        } catch {
          reused = false;
        }
      }
      for (const region of regions) {
        const read = await read_pdf_region(req, page, region, { tokens, lines, drawsImage, reused }, ocr);
        const reading: PageReading = { tokens: read.tokens, lines: read.lines, width: vp.width, height: vp.height };
        const found = interpret_page(reading, { sourceId: req.source.id, page: n, pipeline: reused ? 'geo-5/ocr-donnees-entree' : 'geo-5' });
        let placed = found.objects;
        if (objects.length > 0 && placed.length > 0) {
          const offset = layout_bottom(objects) - layout_top(placed) + 120;
          placed = placed.map((o) => ({ ...o, y: o.y + offset, y2: o.y2 + offset }));
        }
        if (reused) {
          placed = placed.map((o) => {
            const e = o.evidence[0];
            if (!e || e.method !== 'ocr') return o;
            const doc = req.source.document!;
            const box = e.box.map((v) => Math.round(v)).join(', ');
            return { ...o, warnings: [...o.warnings, `À vérifier : « ${e.raw} » repris de l’OCR des Données d’entrée (${doc.title ?? req.source.name}${doc.indice ? ` indice ${doc.indice}` : ''}, page ${n}, zone ${box}).`] };
          });
        }
        objects.push(...placed);
        coverage.push({ sourceId: req.source.id, page: n, region, method: reused ? METHOD_REUSED : METHOD_LOCAL, count: placed.length, milliseconds: Math.round(performance.now() - started) });
      }
    }
    const warnings: string[] = [];
    if (objects.length === 0) warnings.push(NOTHING_WARNING);
    warnings.push(summary_text(objects), PARTIAL_WARNING);
    return { objects, coverage, warnings };
  } finally {
    void held.worker?.then((w) => w.terminate(), () => undefined);
    await doc.destroy();
  }
}

export { ReadingError };
