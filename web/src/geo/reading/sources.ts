// Opening a plan source for analysis, whatever its kind: the pages of a PDF (those the input-document OCR has
// already read say so), the sheets of a workbook (its parts from `geo_xlsx`), the one page of an image; and
// the reading of an image: its strokes detected on a reduced copy, its words recognised tile by tile.
import { strToU8 } from 'fflate';
import { geo_api } from '../../api/geo';
import { from_base64 } from '../../bridge';
import { open_document } from '../../pdf/pdfjs';
import type { OcrWorker } from '../../pdf/ocr_engine';
import { IMAGE, check_image_size, page_hint, read_workbook, sheet_hint, SourceError, type Sheet, type SourcePage } from './inspect';
import { cached_tile_words, recognise_tile } from './tile_ocr';
import { MESSAGES, ReadingError, tile_cache_key, tile_scale, tiles_of, type Segment, type Token } from './words';

export interface AnalysisSource {
  id: string;
  name: string;
  hash: string;
  kind: string;
  document?: { id: string; versionId: string; title?: string; indice?: string };
}

export const kind_of = (s: { kind: string }) => (s.kind === 'xlsx' ? 'xlsx' : ['png', 'jpg', 'jpeg'].includes(s.kind) ? 'image' : 'pdf');

export async function open_pdf(projectId: string, source: AnalysisSource) {
  const bytes = await geo_api.geo_source(projectId, source.id, source.hash);
  const doc = await open_document(bytes).promise;
  if (doc.numPages > 2000) {
    await doc.destroy();
    throw new ReadingError(MESSAGES.pdfPages);
  }
  return doc;
}

export async function input_ocr_pages(projectId: string, source: AnalysisSource): Promise<number[]> {
  if (!source.document) return [];
  try {
    return (await geo_api.geo_document_ocr(projectId, source.document.id, source.document.versionId, null)).read ?? [];
  } catch {
    return [];
  }
}

/** The sheets of a workbook source. */
export async function workbook_sheets(projectId: string, source: AnalysisSource): Promise<Sheet[]> {
  const parts = await geo_api.geo_xlsx(projectId, source.id, source.hash);
  const bytes: Record<string, Uint8Array> = {};
  for (const [name, value] of Object.entries(parts ?? {})) {
    if (typeof value !== 'string') continue;
    bytes[name] = /\.(xml|rels)$/.test(name) ? strToU8(value) : from_base64(value);
  }
  return read_workbook(bytes);
}

/** An image source decoded, within its size limits. */
export async function open_image(projectId: string, source: AnalysisSource): Promise<ImageBitmap> {
  return decode_image(await geo_api.geo_source(projectId, source.id, source.hash));
}

/** An image's bytes decoded (a source of its own, or a picture placed on a workbook sheet), within its size limits. */
export async function decode_image(bytes: Uint8Array): Promise<ImageBitmap> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes as BlobPart]));
  } catch {
    throw new SourceError(IMAGE.unreadable);
  }
  check_image_size(bitmap.width, bitmap.height);
  return bitmap;
}

/** The pages of a source with their hints. */
export async function inspect_source(projectId: string, source: AnalysisSource): Promise<SourcePage[]> {
  const kind = kind_of(source);
  if (kind === 'xlsx') {
    return (await workbook_sheets(projectId, source)).map((s, i) => ({ number: i + 1, width: 0, height: 0, hint: sheet_hint(s), sheet: s.name }));
  }
  if (kind === 'image') {
    const bitmap = await open_image(projectId, source);
    const page = { number: 1, width: bitmap.width, height: bitmap.height, hint: 'Image — reconnaissance locale' };
    bitmap.close();
    return [page];
  }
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

/**
 * Long straight strokes of an image, found on a copy reduced by min(1, 1800 / width, √(4 000 000 / area)): dark
 * runs of at least 40 pixels along a row or a column, in the image's own pixels.
 */
export function image_strokes(bitmap: ImageBitmap): Segment[] {
  const k = Math.min(1, 1800 / bitmap.width, Math.sqrt(4_000_000 / (bitmap.width * bitmap.height)));
  const w = Math.max(1, Math.round(bitmap.width * k));
  const h = Math.max(1, Math.round(bitmap.height * k));
  const canvas = new OffscreenCanvas(w, h);
  const ctx = canvas.getContext('2d')!;
  ctx.drawImage(bitmap, 0, 0, w, h);
  const data = ctx.getImageData(0, 0, w, h).data;
  const dark = (x: number, y: number) => {
    const i = (y * w + x) * 4;
    return data[i] * 0.3 + data[i + 1] * 0.59 + data[i + 2] * 0.11 < 110;
  };
  const out: Segment[] = [];
  const MIN = 40;
  for (let y = 0; y < h; y += 1) {
    let start = -1;
    for (let x = 0; x <= w; x++) {
      const on = x < w && dark(x, y);
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        if (x - start >= MIN) out.push({ x: start / k, y: y / k, x2: x / k, y2: y / k });
        start = -1;
      }
    }
  }
  for (let x = 0; x < w; x += 1) {
    let start = -1;
    for (let y = 0; y <= h; y++) {
      const on = y < h && dark(x, y);
      if (on && start < 0) start = y;
      if (!on && start >= 0) {
        if (y - start >= MIN) out.push({ x: x / k, y: start / k, x2: x / k, y2: y / k });
        start = -1;
      }
    }
  }
  return out;
}

/** Where an image is read: the page (a sheet's number), its name in the tile cache and in the progress line. */
export interface ImagePlace {
  page: number;
  key: string;
  label: string;
}

/** The words of an image region, tile by tile, each tile cached in the geo cache. */
export async function image_words(
  req: { projectId: string; source: AnalysisSource; signal: AbortSignal; progress: (t: string) => void },
  bitmap: ImageBitmap,
  region: [number, number, number, number],
  ocr: () => Promise<OcrWorker>,
  place: ImagePlace = { page: 1, key: 'image', label: 'image' },
): Promise<Token[]> {
  const scale = tile_scale('image', bitmap.width, bitmap.height);
  const tiles = tiles_of(region, scale);
  const out: Token[] = [];
  for (const tile of tiles) {
    if (req.signal.aborted) throw new ReadingError(MESSAGES.cancelledBetween);
    req.progress(`${req.source.name} · ${place.label} · zone ${tile.index + 1}/${tiles.length}`);
    const [x0, y0, x1, y1] = tile.box;
    const key = tile_cache_key(req.source.hash, place.page, place.key, tile.box, scale, false);
    let words = await cached_tile_words(req.projectId, key);
    if (!words) {
      const canvas = new OffscreenCanvas(Math.max(1, Math.ceil((x1 - x0) * scale)), Math.max(1, Math.ceil((y1 - y0) * scale)));
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(bitmap, x0, y0, x1 - x0, y1 - y0, 0, 0, canvas.width, canvas.height);
      words = await recognise_tile(req, await ocr(), canvas, { x0, y0, scale }, key);
    }
    out.push(...words);
  }
  return out;
}

export { page_hint };
