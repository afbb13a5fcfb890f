// PDF.js with its worker and its data files, all served from the embedded assets.
import * as pdfjs from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
// The viewer components read the library from the global scope.
(globalThis as unknown as { pdfjsLib: typeof pdfjs }).pdfjsLib = pdfjs;

export { pdfjs };

export async function viewer_components() {
  await import('pdfjs-dist/web/pdf_viewer.css');
  return import('pdfjs-dist/web/pdf_viewer.mjs');
}

export function open_document(data: Uint8Array) {
  return pdfjs.getDocument({
    data,
    cMapUrl: '/pdfjs/cmaps/',
    cMapPacked: true,
    standardFontDataUrl: '/pdfjs/standard_fonts/',
    iccUrl: '/pdfjs/iccs/',
    wasmUrl: '/pdfjs/wasm/',
    isEvalSupported: false,
    enableXfa: false,
  });
}
