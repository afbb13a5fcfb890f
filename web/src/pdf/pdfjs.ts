// PDF.js with its worker and its data files, all served from the embedded assets.
import * as pdfjs from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
// The viewer components read the library from the global scope.
(globalThis as unknown as { pdfjsLib: typeof pdfjs }).pdfjsLib = pdfjs;

export { pdfjs };

let styled = false;

// The viewer's stylesheet, without its rules for the viewer application's own sidebar: they would
// restyle the workspace's `.sidebar`.
function drop_sidebar_rules(list: CSSRuleList, owner: CSSStyleSheet | CSSGroupingRule) {
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const rule = list[i];
    if (rule instanceof CSSStyleRule && /\.sidebar\b/.test(rule.selectorText)) owner.deleteRule(i);
    else if (rule instanceof CSSGroupingRule) drop_sidebar_rules(rule.cssRules, rule);
  }
}

export async function viewer_components() {
  if (!styled) {
    const css = (await import('pdfjs-dist/web/pdf_viewer.css?inline')).default as string;
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
    drop_sidebar_rules(sheet.cssRules, sheet);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    styled = true;
  }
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
