// One tile of a plan region, as both the PDF page and the image readers take it: its words from the geo cache when
// they were read before, else recognised on a white canvas and stored for the next reading.
import { geo_api } from '../../api/geo';
import { recognise_within, SPARSE_TEXT, type OcrWorker } from '../../pdf/ocr_engine';
import { MESSAGES, type Token } from './words';

/** The tile's cached words, or null when none are kept (or the cache cannot be read). */
export async function cached_tile_words(projectId: string, key: string): Promise<Token[] | null> {
  try {
    const cached = (await geo_api.geo_cache_get(projectId, key)) as { words?: Token[] } | null;
    return cached && Array.isArray(cached.words) ? cached.words : null;
  } catch {
    return null;
  }
}

/** Recognises the tile drawn on `canvas` (its top-left at x0, y0 in page units, drawn at `scale`) and caches its words. */
export async function recognise_tile(
  req: { projectId: string; signal: AbortSignal },
  worker: OcrWorker,
  canvas: HTMLCanvasElement | OffscreenCanvas,
  origin: { x0: number; y0: number; scale: number },
  key: string,
): Promise<Token[]> {
  const { x0, y0, scale } = origin;
  const read = await recognise_within(worker, canvas, { psm: SPARSE_TEXT, signal: req.signal, cancelledMessage: MESSAGES.cancelled, timeoutMessage: MESSAGES.timeout });
  const words = read
    .filter((w) => w.text.trim() !== '')
    .map((w) => ({ text: w.text.trim(), box: [x0 + w.box[0] / scale, y0 + w.box[1] / scale, x0 + w.box[2] / scale, y0 + w.box[3] / scale] as Token['box'], confidence: w.confidence, method: 'ocr' as const }));
  try {
    await geo_api.geo_cache_put(req.projectId, key, { words });
  } catch {
    // an unsaved tile is read again next time
  }
  return words;
}
