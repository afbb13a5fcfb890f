// Text recognition inside the page: one Tesseract worker per task, created on first need, with the French
// model and the LSTM engine only. Its worker script, core builds and language data are embedded assets under
// "/pdfjs/ocr/": nothing is fetched elsewhere and nothing is cached by the library itself.
import type Tesseract from 'tesseract.js';

export const OCR_BASE = '/pdfjs/ocr/';
// The library is loaded with the first worker: screens that never read text do not load it.
const LSTM_ONLY = 1;

export interface OcrWord {
  text: string;
  /** [x0, y0, x1, y1] in the recognised image's pixels. */
  box: [number, number, number, number];
  confidence: number;
  /** The last word of its line. */
  endOfLine: boolean;
}

export type OcrWorker = Tesseract.Worker;

export async function create_ocr_worker(): Promise<OcrWorker> {
  const T = (await import('tesseract.js/dist/tesseract.esm.min.js')).default as unknown as typeof Tesseract;
  return T.createWorker('fra', LSTM_ONLY as Tesseract.OEM, {
    workerPath: `${OCR_BASE}worker.min.js`,
    corePath: OCR_BASE,
    langPath: OCR_BASE.replace(/\/$/, ''),
    workerBlobURL: false,
    cacheMethod: 'none',
    gzip: true,
  });
}

export const SPARSE_TEXT = '11';

/** The words of an image, line by line. */
export async function recognise(worker: OcrWorker, image: HTMLCanvasElement | OffscreenCanvas, psm?: string): Promise<OcrWord[]> {
  if (psm) await worker.setParameters({ tessedit_pageseg_mode: psm as Tesseract.PSM });
  const result = await worker.recognize(image as HTMLCanvasElement, {}, { blocks: true, text: false });
  const out: OcrWord[] = [];
  for (const block of result.data.blocks ?? []) {
    for (const paragraph of block.paragraphs) {
      for (const line of paragraph.lines) {
        line.words.forEach((w, i) => {
          out.push({ text: w.text, box: [w.bbox.x0, w.bbox.y0, w.bbox.x1, w.bbox.y1], confidence: w.confidence, endOfLine: i === line.words.length - 1 });
        });
      }
    }
  }
  return out;
}

export class OcrTimeout extends Error {}

/** A recognition against a cancel signal and a time limit; the worker is ended when the limit passes. */
export async function recognise_within(
  worker: OcrWorker,
  image: HTMLCanvasElement | OffscreenCanvas,
  options: { psm?: string; signal?: AbortSignal; limitMs?: number; cancelledMessage?: string; timeoutMessage?: string },
): Promise<OcrWord[]> {
  const limit = options.limitMs ?? 90_000;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let onAbort: (() => void) | undefined;
  try {
    return await Promise.race([
      recognise(worker, image, options.psm),
      new Promise<never>((_, reject) => {
        timer = setTimeout(() => {
          void worker.terminate();
          reject(new OcrTimeout(options.timeoutMessage ?? 'Délai OCR dépassé (90 s par tuile).'));
        }, limit);
        if (options.signal) {
          onAbort = () => reject(new DOMException(options.cancelledMessage ?? 'Annulé', 'AbortError'));
          if (options.signal.aborted) onAbort();
          else options.signal.addEventListener('abort', onAbort, { once: true });
        }
      }),
    ]);
  } finally {
    clearTimeout(timer);
    if (onAbort) options.signal?.removeEventListener('abort', onAbort);
  }
}
