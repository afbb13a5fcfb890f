// The one print path of the generated and received PDFs: the window is asked for the system's print dialog first
// (where there is none, as under `serve`, the answer comes at once), then each page is rendered at 250 dpi to an
// image of its own paper size (a named page per distinct size), laid in a print-only container, and the dialog the
// window asked for opens once they are there. Loaded on demand by every "Imprimer" action.
import { ite_api } from '../api/ite';

export const PRINT_STYLE_ID = 'document-print-style';
export const PRINT_PAGES_ID = 'document-print-pages';
export const PRINTING_CLASS = 'printing-document';
const DPI = 250;

/** Millimetres of a PDF size in points, to 2 decimals. */
export function points_to_mm(pt: number): number {
  return Math.round(((pt * 25.4) / 72) * 100) / 100;
}

/** The named page of each distinct size, "qv-print-<n>" counted from 0 in order of first appearance. */
export function named_pages(sizes: { width: number; height: number }[]): { names: string[]; rules: string } {
  const seen = new Map<string, string>();
  const rules: string[] = [];
  const names = sizes.map(({ width, height }) => {
    const key = `${width.toFixed(2)}x${height.toFixed(2)}`;
    let name = seen.get(key);
    if (!name) {
      name = `qv-print-${seen.size}`;
      seen.set(key, name);
      rules.push(`@media print { @page ${name} { size: ${width.toFixed(2)}mm ${height.toFixed(2)}mm; margin: 0; } }`);
    }
    return name;
  });
  return { names, rules: rules.join('\n') };
}

let urls: string[] = [];
// The window's own print, while a print waiting for its pages holds it back.
let held: (() => void) | null = null;

/** Removes whatever a print left: the class, the image addresses, the container and the style element. */
export function clean_print() {
  held?.();
  document.body.classList.remove(PRINTING_CLASS);
  for (const u of urls) URL.revokeObjectURL(u);
  urls = [];
  document.getElementById(PRINT_PAGES_ID)?.remove();
  document.getElementById(PRINT_STYLE_ID)?.remove();
}

function is_mac(): boolean {
  return /Mac/i.test(navigator.platform || navigator.userAgent);
}

async function prepare(bytes: Uint8Array): Promise<void> {
  const { open_document } = await import('./pdfjs');
  // PDF.js may take the buffer over: it gets a copy, the caller's bytes go to the print command.
  const task = open_document(bytes.slice());
  const images: HTMLImageElement[] = [];
  const sizes: { width: number; height: number }[] = [];
  try {
    const doc = await task.promise;
    for (let n = 1; n <= doc.numPages; n++) {
      const page = await doc.getPage(n);
      const base = page.getViewport({ scale: 1 });
      sizes.push({ width: points_to_mm(base.width), height: points_to_mm(base.height) });
      const viewport = page.getViewport({ scale: DPI / 72 });
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      await page.render({ canvas, canvasContext: canvas.getContext('2d')!, viewport }).promise;
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
      if (!blob) throw new Error(`Impossible de préparer la page ${n} pour l’impression.`);
      const url = URL.createObjectURL(blob);
      urls.push(url);
      const img = document.createElement('img');
      img.src = url;
      img.alt = `Page ${n}`;
      images.push(img);
      page.cleanup();
    }
  } catch (failure) {
    clean_print();
    throw failure;
  } finally {
    void task.destroy();
  }
  const { names, rules } = named_pages(sizes);
  images.forEach((img, i) => {
    img.style.width = `${sizes[i].width}mm`;
    img.style.height = `${sizes[i].height}mm`;
    img.style.setProperty('page', names[i]);
  });
  const style = document.createElement('style');
  style.id = PRINT_STYLE_ID;
  style.textContent = rules;
  const container = document.createElement('div');
  container.id = PRINT_PAGES_ID;
  container.setAttribute('aria-hidden', 'true');
  container.append(...images);
  document.head.append(style);
  document.body.append(container);
  await Promise.all(images.map((img) => img.decode()));
}

/** Prints a PDF through the window's print dialog; a failure is passed on with everything prepared removed. */
export async function print_pdf(input: Uint8Array | ArrayLike<number>): Promise<void> {
  const bytes = input instanceof Uint8Array ? input : Uint8Array.from(input);
  if (is_mac()) {
    await ite_api.print_ite(bytes);
    return;
  }
  clean_print();
  // The window runs "window.print()" when the command answers: that print waits here until the pages are laid.
  let laid!: (ready: boolean) => void;
  const pages = new Promise<boolean>((resolve) => (laid = resolve));
  const print = window.print;
  const give_back = () => {
    if (window.print === wait_for_pages) window.print = print;
    held = null;
  };
  const wait_for_pages = () => {
    give_back();
    void pages.then((ready) => {
      if (!ready) return;
      window.addEventListener('afterprint', clean_print, { once: true });
      document.body.classList.add(PRINTING_CLASS);
      print.call(window);
    });
  };
  window.print = wait_for_pages;
  held = give_back;
  try {
    await ite_api.print_ite(bytes);
    await prepare(bytes);
  } catch (failure) {
    laid(false);
    clean_print();
    throw failure;
  }
  laid(true);
}
