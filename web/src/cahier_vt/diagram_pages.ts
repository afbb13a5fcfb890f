// The pictures of a diagram folder that piece 1 is read from: thumbnails of its first pages to point at the E00
// page, that page drawn at 5,200 px on its longest side, and the footers of the other first pages stacked into
// one picture of the same bound, each as a JPEG of quality 0.85 on a white ground.
import type { PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';
import { JPEG_QUALITY, READ_SIZE } from './diagram_references';

/** The share of a page's height, from its bottom edge, that holds its footer (the title block). */
export const FOOTER_SHARE = 0.18;
const THUMBNAIL_SIZE = 220;

export async function open_diagram(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  const { open_document } = await import('../pdf/pdfjs');
  return open_document(bytes).promise;
}

function white_canvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  // A side computed as 5,200 px stays 5,200 px whatever the rounding of the scale.
  canvas.width = Math.max(1, Math.ceil(width - 1e-6));
  canvas.height = Math.max(1, Math.ceil(height - 1e-6));
  const ctx = canvas.getContext('2d')!;
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  return canvas;
}

/** The page drawn at `scale`, shifted up by `top` pixels (a band of the page). */
async function draw(page: PDFPageProxy, canvas: HTMLCanvasElement, scale: number, top = 0): Promise<void> {
  const viewport = page.getViewport({ scale });
  await page.render({ canvas, canvasContext: canvas.getContext('2d')!, viewport, transform: [1, 0, 0, 1, 0, -top], annotationMode: 0 }).promise;
}

async function jpeg(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', JPEG_QUALITY));
  if (!blob) throw new Error('Image de la page impossible à préparer.');
  return new Uint8Array(await blob.arrayBuffer());
}

/** Small pictures of the first `count` pages, as image addresses, in page order. */
export async function thumbnails(doc: PDFDocumentProxy, count: number): Promise<string[]> {
  const out: string[] = [];
  for (let n = 1; n <= Math.min(count, doc.numPages); n++) {
    const page = await doc.getPage(n);
    const base = page.getViewport({ scale: 1 });
    const scale = THUMBNAIL_SIZE / Math.max(base.width, base.height);
    const canvas = white_canvas(base.width * scale, base.height * scale);
    await draw(page, canvas, scale);
    out.push(canvas.toDataURL('image/png'));
    page.cleanup();
  }
  return out;
}

/** One page as the reading takes it: 5,200 px on its longest side. */
export async function page_picture(doc: PDFDocumentProxy, n: number): Promise<Uint8Array> {
  const page = await doc.getPage(n);
  const base = page.getViewport({ scale: 1 });
  const scale = READ_SIZE / Math.max(base.width, base.height);
  const canvas = white_canvas(base.width * scale, base.height * scale);
  await draw(page, canvas, scale);
  page.cleanup();
  return jpeg(canvas);
}

/** The footers of these pages, top to bottom in their order, in one picture whose longest side is 5,200 px. */
export async function footers_picture(doc: PDFDocumentProxy, pages: number[]): Promise<Uint8Array> {
  const sizes = await Promise.all(pages.map(async (n) => (await doc.getPage(n)).getViewport({ scale: 1 })));
  const width = Math.max(...sizes.map((s) => s.width));
  const height = sizes.reduce((sum, s) => sum + s.height * FOOTER_SHARE, 0);
  const scale = READ_SIZE / Math.max(width, height);
  const sheet = white_canvas(width * scale, height * scale);
  const ctx = sheet.getContext('2d')!;
  let y = 0;
  for (const [i, n] of pages.entries()) {
    const page = await doc.getPage(n);
    const band = sizes[i].height * FOOTER_SHARE * scale;
    const canvas = white_canvas(sizes[i].width * scale, band);
    await draw(page, canvas, scale, sizes[i].height * scale - band);
    ctx.drawImage(canvas, 0, Math.round(y));
    y += band;
    page.cleanup();
  }
  return jpeg(sheet);
}
