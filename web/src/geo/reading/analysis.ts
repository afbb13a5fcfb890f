// The analysis of one source, page by page and region by region. A workbook sheet goes to the workbook reader,
// then each picture placed on it (a plan pasted as an image) to the generic interpreter, as an image source;
// a PDF page first to the schematic readers, else its words (the server's verified index of the file, or the
// page's own text and AutoCAD annotations, the input-document OCR when the page was read there, and local OCR
// by tiles) and lines go to the generic interpreter; an image is read by tiles with its strokes. Pages are laid
// one below the other; the schematic readings are built once every page is read.
import type { PDFPageProxy } from 'pdfjs-dist';
import { geo_api } from '../../api/geo';
import { pdfjs } from '../../pdf/pdfjs';
import { create_ocr_worker, type OcrWorker } from '../../pdf/ocr_engine';
import { file_blocks_of, type FileBlocks } from '../../pdf/citation';
import type { CoverageEntry, PlanObject } from '../model';
import { interpret_page } from './generic';
import { NOTHING_WARNING, PARTIAL_WARNING, summary_text } from './merge';
import { vectorLinesFromOperators, type Ops } from './vector_lines';
import {
  MESSAGES, ReadingError, add_words, check_tile_budget, clip, dedupe, reused_words, tile_scale, type OcrTile, type PageReading, type Region,
  type Token,
} from './words';
import { IMAGE_OPS, check, index_words, native_tokens, read_pdf_region } from './pdf_page';
import { offer_schematic } from './schematic_page';
import { build_oncf, type OncfReading } from './oncf';
import { build_vuvu, type VuvuReading } from './vuvu';
import { read_sheet } from './workbook';
import {
  decode_image, image_strokes, image_words, input_ocr_pages, kind_of, open_image, open_pdf, workbook_sheets, type AnalysisSource,
} from './sources';
import type { Sheet, SheetImage } from './inspect';

export { inspect_source, type AnalysisSource } from './sources';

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
const METHOD_INDEX = 'index serveur vérifié + géométrie';

const bottom = (objects: PlanObject[]) => objects.reduce((m, o) => Math.max(m, o.y, o.y2), -Infinity);
const top = (objects: PlanObject[]) => objects.reduce((m, o) => Math.min(m, o.y, o.y2), Infinity);

/** New objects placed below those already proposed (120 units between). */
function below(existing: PlanObject[], placed: PlanObject[]): PlanObject[] {
  if (existing.length === 0 || placed.length === 0) return placed;
  const offset = bottom(existing) - top(placed) + 120;
  return placed.map((o) => ({ ...o, y: o.y + offset, y2: o.y2 + offset }));
}

async function server_index(projectId: string, source: AnalysisSource): Promise<FileBlocks | null> {
  try {
    return file_blocks_of(await geo_api.geo_index(projectId, source.id));
  } catch {
    return null;
  }
}

/** The review warning of an object built from reused input-document OCR words. */
function with_reuse_warning(o: PlanObject, source: AnalysisSource, page: number): PlanObject {
  const e = o.evidence[0];
  if (!e || e.method !== 'ocr' || !source.document) return o;
  const doc = source.document;
  const box = e.box.map((v) => Math.round(v)).join(', ');
  return {
    ...o,
    warnings: [...o.warnings, `À vérifier : « ${e.raw} » repris de l’OCR des Données d’entrée (${doc.title ?? source.name}${doc.indice ? ` indice ${doc.indice}` : ''}, page ${page}, zone ${box}).`],
  };
}

function region_boxes(req: AnalysisRequest, n: number, width: number, height: number): [number, number, number, number][] {
  const fractions = req.regions?.[n] ?? [[0, 0, 1, 1] as Region];
  return fractions.map(([a, b, c, d]) => [a * width, b * height, c * width, d * height]);
}

async function analyse_pdf(req: AnalysisRequest, out: AnalysisResult, readings: { oncf: OncfReading[]; vuvu: VuvuReading[] }, ocr: () => Promise<OcrWorker>) {
  const doc = await open_pdf(req.projectId, req.source);
  try {
    for (const n of req.pages) if (n < 1 || n > doc.numPages) throw new ReadingError(MESSAGES.noPage);
    // The tile budget of the whole analysis is checked before any tile is recognised.
    const plans: { n: number; page: PDFPageProxy; regions: [number, number, number, number][] }[] = [];
    for (const n of req.pages) {
      const page = await doc.getPage(n);
      const vp = page.getViewport({ scale: 1 });
      plans.push({ n, page, regions: region_boxes(req, n, vp.width, vp.height) });
    }
    check_tile_budget(plans.flatMap((p) => {
      const vp = p.page.getViewport({ scale: 1 });
      return p.regions.map((box) => ({ box, scale: tile_scale('pdf', vp.width, vp.height) }));
    }));
    const readByOcr = new Set(await input_ocr_pages(req.projectId, req.source));
    const index = await server_index(req.projectId, req.source);
    for (const { n, page, regions } of plans) {
      check(req.signal);
      const started = performance.now();
      const vp = page.getViewport({ scale: 1 });
      let tokens = await native_tokens(page);
      const ops = await page.getOperatorList();
      const lines = vectorLinesFromOperators(ops, vp.transform as [number, number, number, number, number, number], pdfjs.OPS as unknown as Ops);
      const drawsImage = ops.fnArray.some((f) => IMAGE_OPS().includes(f));
      const whole = regions.length === 1 && regions[0][0] === 0 && regions[0][1] === 0 && regions[0][2] === vp.width && regions[0][3] === vp.height;
      const schematic = await offer_schematic({
        projectId: req.projectId, source: req.source, page: n, width: vp.width, height: vp.height,
        autocad: tokens.filter((t) => t.autocad), lines: whole ? lines : clip({ tokens: [], lines }, regions[0]).lines, progress: req.progress,
      });
      if (schematic) {
        if (schematic.kind === 'oncf') readings.oncf.push(schematic.reading);
        else readings.vuvu.push(schematic.reading);
        out.coverage.push({ sourceId: req.source.id, page: n, region: regions[0], method: schematic.method, count: schematic.count, milliseconds: Math.round(performance.now() - started) });
        continue;
      }
      let reused = false;
      if (readByOcr.has(n) && req.source.document) {
        try {
          const answer = await geo_api.geo_document_ocr(req.projectId, req.source.document.id, req.source.document.versionId, [n]);
          const pagesOf = answer.pages as unknown;
          const entry = (Array.isArray(pagesOf) ? pagesOf[0] : (pagesOf as Record<string, unknown> | undefined)?.[String(n)]) as { tiles?: OcrTile[] } | OcrTile[] | undefined;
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
        let read: { tokens: Token[]; lines: typeof lines };
        const indexed = index_words(index, req.source.hash, n, { width: vp.width, height: vp.height }, region);
        if (indexed) {
          req.progress(`${req.source.name} · page ${n} · index serveur vérifié`);
          read = clip({ tokens: indexed, lines }, region);
        } else {
          read = await read_pdf_region(req, page, region, { tokens, lines, drawsImage, reused }, ocr);
        }
        const reading: PageReading = { tokens: read.tokens, lines: read.lines, width: vp.width, height: vp.height };
        const found = interpret_page(reading, { sourceId: req.source.id, page: n, pipeline: reused ? 'geo-5/ocr-donnees-entree' : 'geo-5' });
        let placed = below(out.objects, found.objects);
        if (reused) placed = placed.map((o) => with_reuse_warning(o, req.source, n));
        out.objects.push(...placed);
        out.coverage.push({
          sourceId: req.source.id, page: n, region, method: indexed ? METHOD_INDEX : reused ? METHOD_REUSED : METHOD_LOCAL, count: placed.length,
          milliseconds: Math.round(performance.now() - started),
        });
      }
    }
  } finally {
    await doc.destroy();
  }
}

const METHOD_CELLS = 'cellules';
const METHOD_CELLS_IMAGES = 'cellules + OCR images';

/** The pictures of a sheet that decode, within the image limits; one that does not is no reading. */
async function sheet_pictures(sheet: Sheet): Promise<{ image: SheetImage; bitmap: ImageBitmap }[]> {
  const out: { image: SheetImage; bitmap: ImageBitmap }[] = [];
  for (const image of sheet.images) {
    try {
      out.push({ image, bitmap: await decode_image(image.bytes) });
    } catch {
      // An unreadable picture adds nothing; the cells are still read.
    }
  }
  return out;
}

/** One picture of a sheet read as a page: its words by tiles, its strokes, the generic interpreter. */
async function read_picture(req: AnalysisRequest, n: number, sheet: Sheet, picture: { image: SheetImage; bitmap: ImageBitmap }, index: number, ocr: () => Promise<OcrWorker>): Promise<PlanObject[]> {
  const { image, bitmap } = picture;
  const region: [number, number, number, number] = [0, 0, bitmap.width, bitmap.height];
  const place = { page: n, key: `${sheet.name}/${image.path}`, label: `${sheet.name} · image ${index + 1}` };
  const words = await image_words(req, bitmap, region, ocr, place);
  const read = clip({ tokens: dedupe(words), lines: image_strokes(bitmap) }, region);
  const found = interpret_page({ tokens: read.tokens, lines: read.lines, width: bitmap.width, height: bitmap.height }, { sourceId: req.source.id, page: n, pipeline: 'geo-5' });
  // Where it was read: the sheet and the picture, so that two pictures never give the same evidence.
  return found.objects.map((o) => ({ ...o, evidence: o.evidence.map((e) => ({ ...e, sheet: sheet.name, image: image.path })) }));
}

async function analyse_workbook(req: AnalysisRequest, out: AnalysisResult, ocr: () => Promise<OcrWorker>) {
  const sheets = await workbook_sheets(req.projectId, req.source);
  for (const n of req.pages) {
    check(req.signal);
    const sheet = sheets[n - 1];
    if (!sheet) throw new ReadingError(MESSAGES.noPage);
    const started = performance.now();
    req.progress(`${req.source.name} · ${sheet.name}`);
    const shift = 270 * out.objects.filter((o) => o.kind === 'track').length;
    const objects = read_sheet(sheet, req.source.id, n).map((o) => ({ ...o, y: o.y + shift, y2: o.y2 + shift }));
    out.objects.push(...objects);
    let count = objects.length;
    const pictures = await sheet_pictures(sheet);
    try {
      // The tile budget of the sheet's pictures is checked before any of their tiles is recognised.
      check_tile_budget(pictures.map((p) => ({ box: [0, 0, p.bitmap.width, p.bitmap.height] as [number, number, number, number], scale: tile_scale('image', p.bitmap.width, p.bitmap.height) })));
      for (const [i, picture] of pictures.entries()) {
        check(req.signal);
        const placed = below(out.objects, await read_picture(req, n, sheet, picture, i, ocr));
        out.objects.push(...placed);
        count += placed.length;
      }
    } finally {
      for (const p of pictures) p.bitmap.close();
    }
    out.coverage.push({
      sourceId: req.source.id, page: n, sheet: sheet.name, region: [0, 0, 1, 1], method: pictures.length > 0 ? METHOD_CELLS_IMAGES : METHOD_CELLS,
      count, milliseconds: Math.round(performance.now() - started),
    });
  }
}

async function analyse_image(req: AnalysisRequest, out: AnalysisResult, ocr: () => Promise<OcrWorker>) {
  if (req.pages.some((n) => n !== 1)) throw new ReadingError(MESSAGES.noPage);
  const bitmap = await open_image(req.projectId, req.source);
  try {
    const regions = region_boxes(req, 1, bitmap.width, bitmap.height);
    check_tile_budget(regions.map((box) => ({ box, scale: tile_scale('image', bitmap.width, bitmap.height) })));
    const strokes = image_strokes(bitmap);
    for (const region of regions) {
      const started = performance.now();
      const words = await image_words(req, bitmap, region, ocr);
      const read = clip({ tokens: dedupe(words), lines: strokes }, region);
      const found = interpret_page({ tokens: read.tokens, lines: read.lines, width: bitmap.width, height: bitmap.height }, { sourceId: req.source.id, page: 1, pipeline: 'geo-5' });
      const placed = below(out.objects, found.objects);
      out.objects.push(...placed);
      out.coverage.push({ sourceId: req.source.id, page: 1, region, method: METHOD_LOCAL, count: placed.length, milliseconds: Math.round(performance.now() - started) });
    }
  } finally {
    bitmap.close();
  }
}

/** Analyses the chosen pages (or sheets) of a source. */
export async function analyse_source(req: AnalysisRequest): Promise<AnalysisResult> {
  const held: { worker: Promise<OcrWorker> | null } = { worker: null };
  const ocr = () => (held.worker ??= create_ocr_worker());
  const out: AnalysisResult = { objects: [], coverage: [], warnings: [] };
  const readings = { oncf: [] as OncfReading[], vuvu: [] as VuvuReading[] };
  try {
    const kind = kind_of(req.source);
    if (kind === 'xlsx') await analyse_workbook(req, out, ocr);
    else if (kind === 'image') await analyse_image(req, out, ocr);
    else await analyse_pdf(req, out, readings, ocr);
    out.objects.push(...below(out.objects, build_oncf(readings.oncf)));
    out.objects.push(...below(out.objects, build_vuvu(readings.vuvu)));
    if (out.objects.length === 0) out.warnings.push(NOTHING_WARNING);
    out.warnings.push(summary_text(out.objects), PARTIAL_WARNING);
    return out;
  } finally {
    void held.worker?.then((w) => w.terminate(), () => undefined);
  }
}

export { ReadingError };
