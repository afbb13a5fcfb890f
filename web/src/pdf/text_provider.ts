// The text of each page of the PDF viewer: the page's own text when it has enough, else a local OCR reading
// (one page at a time, in request order), kept in the browser's IndexedDB so that reopening the same file shows
// it at once. The viewer's text layer and its search both read the text through here.
//
// A cache entry is keyed by the file's SHA-256 as well as by its first fingerprint: the fingerprint is the
// PDF's permanent /ID, which a revised file keeps across incremental saves, so a new index of a plan would
// otherwise show the recognised text of the old one.
import type { PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';
import { create_ocr_worker, recognise, type OcrWord, type OcrWorker } from './ocr_engine';
import type { FileBlocks } from './citation';

export const DB_NAME = 'quentrovia-pdf-ocr';
export const STORE = 'pages';
export const MIN_NATIVE_CHARACTERS = 350;
export const INCOMPLETE_MESSAGE = 'Lecture du texte incomplète : certains résultats peuvent manquer. Fermez puis rouvrez ce PDF.';
export const CLOSED_MESSAGE = 'Reader closed';
const FONT = 'quentrovia-ocr';

export interface TextItem {
  str: string;
  dir: string;
  width: number;
  height: number;
  transform: number[];
  fontName: string;
  hasEOL: boolean;
}

export interface TextContent {
  items: TextItem[];
  styles: Record<string, { fontFamily: string; ascent: number; descent: number; vertical: boolean }>;
  lang: string | null;
}

/** The cache key of a page's local OCR text. */
export function ocr_cache_key(fingerprint: string, sha256: string, page: number): string {
  return `fra-v1:${fingerprint}:${sha256}:${page}`;
}

/** Whether a page's own text is enough: at least 350 non-blank characters (trimmed item lengths summed). */
export function has_enough_text(items: { str?: string }[]): boolean {
  let n = 0;
  for (const item of items) n += (item.str ?? '').trim().length;
  return n >= MIN_NATIVE_CHARACTERS;
}

/**
 * Recognised words as text items: each non-blank word of positive height, followed by a space unless it ends its
 * line, placed at the PDF point of its lower-left corner, its font size its height divided by the scale.
 */
export function items_of_words(words: OcrWord[], scale: number, toPdf: (x: number, y: number) => number[]): TextItem[] {
  const out: TextItem[] = [];
  for (const w of words) {
    const text = w.text.trim();
    const h = w.box[3] - w.box[1];
    if (!text || h <= 0) continue;
    const [px, py] = toPdf(w.box[0], w.box[3]);
    const size = h / scale;
    out.push({
      str: w.endOfLine ? text : `${text} `,
      dir: 'ltr',
      width: (w.box[2] - w.box[0]) / scale,
      height: size,
      transform: [size, 0, 0, size, px, py],
      fontName: FONT,
      hasEOL: w.endOfLine,
    });
  }
  return out;
}

export function content_of(items: TextItem[]): TextContent {
  return { items, styles: { [FONT]: { fontFamily: 'sans-serif', ascent: 1, descent: 0, vertical: false } }, lang: 'fr' };
}

export async function sha256_hex(bytes: Uint8Array): Promise<string | null> {
  if (!globalThis.crypto?.subtle) return null;
  const digest = await crypto.subtle.digest('SHA-256', bytes as BufferSource);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

async function read_stream(stream: ReadableStream<TextContent>): Promise<TextContent> {
  const reader = stream.getReader();
  const out: TextContent = { items: [], styles: {}, lang: null };
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    out.lang ??= value.lang;
    Object.assign(out.styles, value.styles);
    out.items.push(...value.items);
  }
  return out;
}

function open_db(): Promise<IDBDatabase | null> {
  return new Promise((resolve) => {
    try {
      const request = indexedDB.open(DB_NAME, 1);
      request.onupgradeneeded = () => {
        if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
}

function db_get(db: IDBDatabase, key: string): Promise<TextItem[] | null> {
  return new Promise((resolve) => {
    try {
      const request = db.transaction(STORE, 'readonly').objectStore(STORE).get(key);
      request.onsuccess = () => resolve((request.result as { items?: TextItem[] } | undefined)?.items ?? null);
      request.onerror = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
}

function db_put(db: IDBDatabase, key: string, items: TextItem[]): Promise<void> {
  return new Promise((resolve) => {
    try {
      const tx = db.transaction(STORE, 'readwrite');
      tx.objectStore(STORE).put({ items }, key);
      tx.oncomplete = () => resolve();
      tx.onerror = () => resolve();
    } catch {
      resolve();
    }
  });
}

/**
 * A page's text from the server's index of this very file (same digest) when it covers the page: one item per
 * block, at the block's bounds taken as page coordinates at scale 1 from the top left.
 */
export function index_content(
  blocks: FileBlocks | null,
  sha: string,
  page: { pageNumber: number; getViewport: (o: { scale: number; rotation?: number }) => { convertToPdfPoint: (x: number, y: number) => number[] } },
): { content: TextContent; status: string } | null {
  if (!blocks || blocks.sourceSha !== sha || !blocks.pages.includes(page.pageNumber)) return null;
  const vp = page.getViewport({ scale: 1, rotation: 0 });
  const items: TextItem[] = [];
  for (const b of blocks.blocks) {
    if (b.page !== page.pageNumber || !b.text) continue;
    const [x0, y0, x1, y1] = b.bounds;
    const h = y1 - y0;
    if (!(h > 0) || !(x1 > x0)) continue;
    const [px, py] = vp.convertToPdfPoint(x0, y1);
    items.push({ str: `${b.text} `, dir: 'ltr', width: x1 - x0, height: h, transform: [h, 0, 0, h, px, py], fontName: FONT, hasEOL: false });
  }
  const total = Number.isFinite(blocks.totalPages) && blocks.totalPages > 0 ? blocks.totalPages : blocks.pages.length;
  return { content: content_of(items), status: `Index serveur · ${blocks.pages.length}/${total} pages couvertes` };
}

export interface ProviderEvents {
  status: (text: string | null) => void;
  incomplete: () => void;
}

/** Gives the pages of one open document their text; `close` stops everything. */
export class TextProvider {
  private queue: Promise<unknown> = Promise.resolve();
  private worker: Promise<OcrWorker> | null = null;
  private db: Promise<IDBDatabase | null> | null = null;
  private closed = false;
  private renders = new Set<{ cancel: () => void }>();
  private patched = new WeakSet<PDFPageProxy>();
  private memo = new Map<number, Promise<TextContent>>();

  /** `blocks`: the reference file's text blocks, used for the pages they cover when they belong to this file. */
  constructor(private doc: PDFDocumentProxy, private sha: string | null, private events: ProviderEvents, private blocks: FileBlocks | null = null) {}

  /** Routes the document's pages' text through the provider. */
  install(): void {
    const getPage = this.doc.getPage.bind(this.doc);
    (this.doc as { getPage: typeof getPage }).getPage = async (n: number) => {
      const page = await getPage(n);
      this.patch(page);
      return page;
    };
  }

  private patch(page: PDFPageProxy) {
    if (this.patched.has(page)) return;
    this.patched.add(page);
    // The page's own text is read from its original stream: PDF.js's getTextContent reads the stream replaced
    // below, which would come back here.
    const stream = page.streamTextContent.bind(page) as (o?: unknown) => ReadableStream<TextContent>;
    const own = () => read_stream(stream({ includeMarkedContent: false }));
    const text = () => {
      let p = this.memo.get(page.pageNumber);
      if (!p) {
        p = this.text_of(page, own);
        this.memo.set(page.pageNumber, p);
      }
      return p;
    };
    (page as unknown as { getTextContent: () => Promise<TextContent> }).getTextContent = text;
    (page as unknown as { streamTextContent: () => ReadableStream<TextContent> }).streamTextContent = () =>
      new ReadableStream<TextContent>({
        async start(controller) {
          try {
            controller.enqueue(await text());
            controller.close();
          } catch (failure) {
            controller.error(failure);
          }
        },
      });
  }

  private async text_of(page: PDFPageProxy, own: () => Promise<TextContent>): Promise<TextContent> {
    let native: TextContent;
    try {
      native = await own();
    } catch (failure) {
      this.events.incomplete();
      throw failure;
    }
    const indexed = this.sha ? index_content(this.blocks, this.sha, page) : null;
    if (indexed) {
      this.events.status(indexed.status);
      return indexed.content;
    }
    if (has_enough_text(native.items)) return native;
    const job = this.queue.then(() => this.recognise_page(page, native));
    this.queue = job.catch(() => undefined);
    return job;
  }

  private async recognise_page(page: PDFPageProxy, native: TextContent): Promise<TextContent> {
    if (this.closed) throw new Error(CLOSED_MESSAGE);
    const key = this.sha ? ocr_cache_key(this.doc.fingerprints[0] ?? '', this.sha, page.pageNumber) : null;
    this.db ??= open_db();
    const db = key ? await this.db : null;
    if (db && key) {
      const cached = await db_get(db, key);
      if (cached && cached.length > 0) return content_of(cached);
    }
    if (this.closed) throw new Error(CLOSED_MESSAGE);
    this.events.status(`Reconnaissance locale du texte · page ${page.pageNumber} sur ${this.doc.numPages}…`);
    try {
      const base = page.getViewport({ scale: 1, rotation: 0 });
      const scale = Math.min(2, 2400 / Math.max(base.width, base.height));
      const viewport = page.getViewport({ scale, rotation: 0 });
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      const task = page.render({ canvas, canvasContext: ctx, viewport });
      this.renders.add(task);
      try {
        await task.promise;
      } finally {
        this.renders.delete(task);
      }
      if (this.closed) throw new Error(CLOSED_MESSAGE);
      this.worker ??= create_ocr_worker();
      const words = await recognise(await this.worker, canvas);
      const items = items_of_words(words, scale, (x, y) => viewport.convertToPdfPoint(x, y));
      if (db && key && items.length > 0) await db_put(db, key, items);
      this.events.status(null);
      return items.length > 0 ? content_of(items) : native;
    } catch (failure) {
      this.events.status(null);
      if (this.closed) throw new Error(CLOSED_MESSAGE);
      this.events.incomplete();
      void failure;
      return native;
    }
  }

  close(): void {
    this.closed = true;
    for (const r of this.renders) r.cancel();
    this.renders.clear();
    void this.worker?.then((w) => w.terminate(), () => undefined);
    void this.db?.then((db) => db?.close());
    this.worker = null;
  }
}
