// The private pages of a project's plan sources, prepared on this workstation so that the project's search
// reads them: each page's own text and the lines the local OCR recognises on it, tile by tile, saved page by
// page (a run stops after 64 new pages and resumes where it stopped; pages already saved are not redone).
import { geo_api } from '../api/geo';
import { project_knowledge_api, type PrivateSource } from '../api/project_knowledge';
import { open_document } from '../pdf/pdfjs';
import { IMAGE, SourceError, check_image_size } from '../geo/reading/inspect';
import { create_ocr_worker, recognise_within, OcrTimeout, type OcrWord, type OcrWorker } from '../pdf/ocr_engine';
import {
  MAX_PAGES, PREP, PrepError, RUN_PAGES, finish_blocks, first_page, line_blocks, page_blocks, prep_tiles, type Block,
} from './private_page_rules';
export { PREP } from './private_page_rules';

interface PageImage {
  width: number;
  height: number;
  /** Page units per pixel is 1 / scale. */
  scale: number;
  items: Block[];
  draw: (ctx: CanvasRenderingContext2D, tile: [number, number, number, number]) => Promise<void>;
}

export interface PrepOptions {
  stopped: () => boolean;
  progress: (text: string) => void;
  limitMs?: number;
}

/**
 * Prepares the pages not prepared yet, at most 64 in one run; answers the message that ends the run. Fails with
 * the page's message (too many tiles, too many blocks, an OCR over its time limit), keeping the pages saved.
 */
export async function prepare_private_pages(projectId: string, options: PrepOptions): Promise<string> {
  const { sources, partial } = await project_knowledge_api.documents_inventory(projectId);
  const controller = new AbortController();
  const poll = setInterval(() => options.stopped() && controller.abort(), 250);
  let worker: OcrWorker | null = null;
  let fresh = 0;
  const ocr = async () => (worker ??= await create_ocr_worker());
  const prepare_page = async (source: PrivateSource, n: number, total: number, image: PageImage) => {
    options.progress(PREP.progress(source.name, n, total));
    const blocks: Block[] = [...image.items];
    for (const tile of prep_tiles(Math.ceil(image.width * image.scale), Math.ceil(image.height * image.scale))) {
      if (options.stopped()) throw new PrepError(PREP.stopped);
      const canvas = document.createElement('canvas');
      canvas.width = tile[2];
      canvas.height = tile[3];
      const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      await image.draw(ctx, tile);
      let words: OcrWord[];
      try {
        words = await recognise_within(await ocr(), canvas, { signal: controller.signal, limitMs: options.limitMs, cancelledMessage: PREP.stopped, timeoutMessage: PREP.timeout });
      } catch (failure) {
        if (failure instanceof OcrTimeout) {
          worker = null;
          throw new PrepError(PREP.timeout);
        }
        if (options.stopped()) throw new PrepError(PREP.stopped);
        throw failure;
      }
      blocks.push(...line_blocks(words, image.scale, tile[0], tile[1]));
    }
    const kept = finish_blocks(blocks, image.width, image.height);
    await project_knowledge_api.documents_save(projectId, {
      sourceId: source.id, sourceSha: source.hash, page: n, totalPages: total, width: image.width, height: image.height, blocks: kept, partial: kept.length === 0,
    });
    fresh += 1;
  };
  try {
    for (const source of sources) {
      if (options.stopped()) return PREP.stopped;
      const kind = source.kind === 'pdf' ? 'pdf' : ['png', 'jpg', 'jpeg'].includes(source.kind) ? 'image' : null;
      if (!kind) continue;
      if (source.totalPages && (source.preparedPages ?? 0) >= source.totalPages) continue;
      const bytes = await geo_api.geo_source(projectId, source.id, source.hash);
      if (kind === 'image') {
        if (first_page(source, 1) > 1) continue;
        if (fresh >= RUN_PAGES) return PREP.runLimit;
        const bitmap = await createImageBitmap(new Blob([bytes as BlobPart])).catch(() => null);
        if (!bitmap) return IMAGE.unreadable;
        try {
          check_image_size(bitmap.width, bitmap.height);
          await prepare_page(source, 1, 1, {
            width: bitmap.width, height: bitmap.height, scale: 1, items: [],
            draw: async (ctx, t) => ctx.drawImage(bitmap, t[0], t[1], t[2], t[3], 0, 0, t[2], t[3]),
          });
        } finally {
          bitmap.close();
        }
        continue;
      }
      const doc = await open_document(new Uint8Array(bytes)).promise;
      try {
        const total = Math.min(doc.numPages, MAX_PAGES);
        for (let n = first_page(source, total); n <= total; n += 1) {
          if (options.stopped()) return PREP.stopped;
          if (fresh >= RUN_PAGES) return PREP.runLimit;
          const page = await doc.getPage(n);
          const view = page.getViewport({ scale: 1 });
          const content = await page.getTextContent();
          const scale = 2;
          await prepare_page(source, n, total, {
            width: view.width, height: view.height, scale,
            items: page_blocks(content.items as { str?: string; transform?: number[]; width?: number; height?: number }[], view.width, view.height),
            draw: async (ctx, t) => {
              const viewport = page.getViewport({ scale });
              await page.render({ canvasContext: ctx, canvas: ctx.canvas, viewport, transform: [1, 0, 0, 1, -t[0], -t[1]], annotationMode: 0 }).promise;
            },
          });
        }
      } finally {
        void doc.destroy();
      }
    }
    return partial ? PREP.partial : PREP.done;
  } catch (failure) {
    if (failure instanceof PrepError || failure instanceof SourceError) return failure.message;
    throw failure;
  } finally {
    clearInterval(poll);
    void (worker as OcrWorker | null)?.terminate();
  }
}
