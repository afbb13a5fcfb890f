// The state and the actions of the PDF viewer: loading the bytes (a reference file through the library, or a
// screen's own file), PDF.js with its find controller, the text provider, thumbnails, keys, zoom and rotation,
// and the marks drawn over the initial page (a cited passage's zone, a symbol's outline).
import { createSignal, onCleanup, onMount } from 'solid-js';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { references_api } from '../api/references';
import { message_of } from '../bridge';
import { FILE_ADVICE, REFERENCE_ADVICE, WITHDRAWN_NOTE, result_text, unreadable_message } from './viewer_texts';
import { open_document, pdfjs, viewer_components } from './pdfjs';
import { ZOOM_WARNING, read_zoom, zoom_step } from './zoom';
import { INCOMPLETE_MESSAGE, TextProvider, sha256_hex } from './text_provider';
import {
  EDITION_NOTE, EXTRACTION_NOTE, SYMBOL_CHANGED, SYMBOL_LABEL, ZONE_LABEL, file_blocks_of, locate_citation, outline_bounds,
  type FileBlocks,
} from './citation';
import { draw_mark, zone_in_pdf, type PageViewLike } from './viewer_marks';
import type { PdfViewerProps } from './pdf_viewer';

let counter = 0;

/**
 * The open modal dialog a viewer opened from `from` belongs in: the dialog holding it; with no opener known
 * (the focus was on the page itself), the last dialog opened; none for an opener outside every dialog.
 */
export function dialog_host(from: Element | null): HTMLElement | null {
  const modal = '[role="dialog"]:not(.pdf-dialog), [role="alertdialog"]';
  const own = from?.closest<HTMLElement>(modal);
  if (own) return own;
  if (from && from.isConnected && from !== document.body && from !== document.documentElement) return null;
  const open = document.querySelectorAll<HTMLElement>(modal);
  return open.length ? open[open.length - 1] : null;
}

export function create_pdf_viewer(props: PdfViewerProps) {
  const ref = props.reference ?? null;
  const number = ref?.number ?? String(++counter);
  const uid = ++counter;
  const [status, setStatus] = createSignal('Ouverture du PDF… Téléchargement si nécessaire.');
  const [failed, setFailed] = createSignal<string | null>(null);
  const [pageError, setPageError] = createSignal<string | null>(null);
  const [notes, setNotes] = createSignal<string[]>(ref?.status === 'withdrawn' ? [WITHDRAWN_NOTE] : []);
  const [pages, setPages] = createSignal(0);
  const [page, setPage] = createSignal(1);
  const [zoom, setZoom] = createSignal('100');
  const [zoomError, setZoomError] = createSignal<string | null>(null);
  const [query, setQuery] = createSignal(props.initialQuery ?? '');
  const [result, setResult] = createSignal('⌘ / Ctrl + F');
  const [thumbs, setThumbs] = createSignal<Record<number, string | 'failed'>>({});
  const [textStatus, setTextStatus] = createSignal<string | null>(null);
  const [externalError, setExternalError] = createSignal<string | null>(null);
  let incomplete = false;
  let provider: TextProvider | null = null;
  // The elements the viewer reads and focuses, given by the markup.
  const dom = {} as { container: HTMLDivElement; closeButton: HTMLButtonElement; search: HTMLInputElement; dialog: HTMLDivElement; thumbPane: HTMLDivElement };
  let doc: PDFDocumentProxy | null = null;
  let loadingTask: ReturnType<typeof open_document> | null = null;
  let viewer: InstanceType<Awaited<ReturnType<typeof viewer_components>>['PDFViewer']> | null = null;
  let bus: InstanceType<Awaited<ReturnType<typeof viewer_components>>['EventBus']> | null = null;
  let observer: IntersectionObserver | null = null;
  let touched = false;
  const previous = props.opener ?? (document.activeElement as HTMLElement | null);
  const host = dialog_host(previous);
  const abort = new AbortController();
  const initial = () => Math.min(props.initialPage ?? 1, pages() || 1);
  const note = (text: string) => setNotes((n) => (n.includes(text) ? n : [...n, text]));

  const find = (type: string, findPrevious = false) => {
    const q = query().trim().normalize('NFC');
    if (!bus) return;
    if (!q) {
      setResult('⌘ / Ctrl + F');
      bus.dispatch('find', { source: null, type: '', query: '', caseSensitive: false, entireWord: false, highlightAll: true, findPrevious: false, matchDiacritics: false });
      return;
    }
    setResult('Recherche…');
    bus.dispatch('find', { source: null, type, query: q, phraseSearch: true, caseSensitive: false, entireWord: false, highlightAll: true, findPrevious, matchDiacritics: false });
  };

  // The marks of the initial page, drawn once its blocks and the document's digest are known.
  let marks: ((view: PageViewLike) => void) | null = null;
  const prepare_marks = (blocks: FileBlocks | null, sha: string | null) => {
    const bounds = props.initialBounds;
    const highlight = props.initialPdfHighlight;
    const target = props.initialPage ?? 1;
    let zone: ((view: PageViewLike) => void) | null = null;
    if (bounds) {
      const own = blocks && sha && blocks.sourceSha === sha ? blocks : null;
      if (!own) note(EDITION_NOTE);
      else {
        const found = locate_citation(own.blocks, target, bounds, props.initialCitationText, props.initialCitationMethod);
        if ('zone' in found) zone = (view) => {
          const pdf = zone_in_pdf(view, found.zone);
          if (pdf) draw_mark(view, 'ostrel-citation-zone', ZONE_LABEL, pdf);
        };
        else if ('ambiguous' in found) note(EXTRACTION_NOTE);
      }
    }
    let outline: ((view: PageViewLike) => void) | null = null;
    if (highlight) {
      if (sha && highlight.sha256 !== sha) note(SYMBOL_CHANGED);
      else {
        const b = outline_bounds(highlight.bounds);
        if (b) outline = (view) => draw_mark(view, 'pdf-source-highlight', SYMBOL_LABEL, b);
      }
    }
    if (zone || outline) marks = (view) => {
      zone?.(view);
      outline?.(view);
    };
  };

  // The rest of the page (or of the dialog the viewer sits in) is out of reach while the reader is open.
  let benched: HTMLElement[] = [];
  const bench = () => {
    const root = document.getElementById('root');
    const around = host ? Array.from(host.children).filter((el) => !el.contains(dom.dialog)) : root ? [root] : [];
    benched = (around as HTMLElement[]).filter((el) => !el.inert);
    for (const el of benched) el.inert = true;
  };
  // Keys are taken at the document before the dialog around the viewer hears them: its Escape would close it.
  const onDocumentKey = (e: KeyboardEvent) => {
    if (!dom.dialog.isConnected) return;
    onKey(e);
  };
  // Focus that lands elsewhere in the surrounding dialog (its own focus trap) is brought back in.
  const onFocusIn = (e: FocusEvent) => {
    const target = e.target as Node | null;
    if (host && target && host.contains(target) && !dom.dialog.contains(target)) dom.closeButton.focus();
  };
  const onTouch = () => {
    touched = true;
  };
  const load_bytes = () => (ref ? references_api.read_reference_pdf(ref.id) : props.file!.load());
  const load_blocks = async (): Promise<FileBlocks | null> => {
    if (!ref) return null;
    try {
      return file_blocks_of(await references_api.reference_search_blocks(ref.id));
    } catch {
      return null;
    }
  };

  onMount(async () => {
    document.documentElement.classList.add('pdf-open');
    bench();
    document.addEventListener('keydown', onDocumentKey, true);
    document.addEventListener('focusin', onFocusIn);
    for (const type of ['wheel', 'pointerdown', 'keydown']) dom.container.addEventListener(type, onTouch, { passive: true });
    dom.closeButton.focus();
    try {
      const [bytes, c, blocks] = await Promise.all([load_bytes(), viewer_components(), load_blocks()]);
      if (abort.signal.aborted) return;
      bus = new c.EventBus();
      const link = new c.PDFLinkService({ eventBus: bus, externalLinkTarget: c.LinkTarget.NONE });
      const finder = new c.PDFFindController({ eventBus: bus, linkService: link });
      viewer = new c.PDFViewer({
        container: dom.container,
        eventBus: bus,
        linkService: link,
        findController: finder,
        textLayerMode: 1,
        annotationMode: pdfjs.AnnotationMode.DISABLE,
        maxCanvasPixels: 16_000_000,
      });
      link.setViewer(viewer);
      bus.on('pagesinit', () => {
        viewer!.currentScale = 1;
        viewer!.currentPageNumber = initial();
        if (query().trim()) find('');
      });
      bus.on('pagesloaded', () => {
        if (!touched && !query().trim()) viewer!.scrollPageIntoView({ pageNumber: initial() });
      });
      bus.on('pagerendered', (e: { pageNumber: number; source: PageViewLike; error?: unknown }) => {
        if (e.error) return setPageError(`Impossible d’afficher cette page. ${ref ? REFERENCE_ADVICE : FILE_ADVICE}`);
        e.source.div.removeAttribute('data-l10n-id');
        e.source.div.setAttribute('aria-label', `Page ${e.pageNumber} du document ${number}`);
        if (marks && e.pageNumber === initial()) marks(e.source);
      });
      bus.on('pagechanging', (e: { pageNumber: number }) => {
        setPage(e.pageNumber);
        setStatus(`Page ${e.pageNumber} sur ${pages()} · Défilement vertical · Copie locale vérifiée`);
        document.getElementById(`pdf-thumb-${uid}-${e.pageNumber}`)?.scrollIntoView({ block: 'nearest' });
      });
      bus.on('scalechanging', (e: { scale: number }) => setZoom(String(Math.round(e.scale * 1000) / 10)));
      bus.on('updatefindmatchescount', (e: { matchesCount: { current: number; total: number } }) =>
        setResult(result_text(e.matchesCount.current, e.matchesCount.total, incomplete)),
      );
      bus.on('updatefindcontrolstate', (e: { state: number; matchesCount: { current: number; total: number } }) => {
        if (e.state === 1) setResult(result_text(0, 0, incomplete));
        else if (e.matchesCount?.total > 0) setResult(result_text(e.matchesCount.current, e.matchesCount.total, incomplete));
      });
      const sha = await sha256_hex(bytes).catch(() => null);
      prepare_marks(blocks, sha);
      loadingTask = open_document(bytes);
      doc = await loadingTask.promise;
      if (abort.signal.aborted) return;
      provider = new TextProvider(doc, sha, {
        status: (text) => {
          if (!incomplete) setTextStatus(text);
        },
        incomplete: () => {
          incomplete = true;
          setTextStatus(INCOMPLETE_MESSAGE);
        },
      }, blocks);
      provider.install();
      viewer.setDocument(doc);
      link.setDocument(doc);
      setPages(doc.numPages);
      setStatus(`Page ${initial()} sur ${doc.numPages} · Défilement vertical · Copie locale vérifiée`);
      observer = new IntersectionObserver(
        (entries) => {
          for (const entry of entries) {
            if (!entry.isIntersecting) continue;
            const n = Number((entry.target as HTMLElement).dataset.page);
            observer?.unobserve(entry.target);
            void render_thumb(n);
          }
        },
        { root: dom.thumbPane, rootMargin: '250px' },
      );
      queueMicrotask(() => dom.thumbPane.querySelectorAll('[data-page]').forEach((el) => observer?.observe(el)));
    } catch (failure) {
      setFailed(unreadable_message(failure, !!ref));
      setStatus(ref ? 'Prévisualisation indisponible. Le lecteur externe reste accessible.' : 'Prévisualisation indisponible. Le téléchargement reste possible.');
    }
  });

  const render_thumb = async (n: number) => {
    if (!doc) return;
    try {
      const p = await doc.getPage(n);
      const base = p.getViewport({ scale: 1 });
      const vp = p.getViewport({ scale: 220 / base.width });
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(vp.width);
      canvas.height = Math.ceil(vp.height);
      await p.render({ canvas, viewport: vp }).promise;
      setThumbs({ ...thumbs(), [n]: canvas.toDataURL('image/png') });
    } catch {
      setThumbs({ ...thumbs(), [n]: 'failed' });
    }
  };

  const close = () => props.onClose();
  onCleanup(() => {
    abort.abort();
    provider?.close();
    observer?.disconnect();
    document.removeEventListener('keydown', onDocumentKey, true);
    document.removeEventListener('focusin', onFocusIn);
    document.documentElement.classList.remove('pdf-open');
    for (const el of benched) el.inert = false;
    benched = [];
    viewer?.setDocument(null as unknown as PDFDocumentProxy);
    void loadingTask?.destroy();
    if (previous?.isConnected) previous.focus();
  });

  const onKey = (e: KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      dom.search.focus();
      dom.search.select();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === 'Tab') {
      const focusable = Array.from(dom.dialog.querySelectorAll<HTMLElement>('button:not(:disabled), input:not(:disabled), a[href]'));
      if (focusable.length === 0) return;
      const i = focusable.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? focusable.length - 1 : i - 1) : i === focusable.length - 1 ? 0 : i + 1;
      e.preventDefault();
      focusable[next].focus();
    }
  };
  const goPage = (n: number) => {
    if (!viewer || n < 1 || n > pages()) return;
    viewer.currentPageNumber = n;
  };
  const applyZoom = (percent: number) => {
    if (viewer) viewer.currentScale = percent / 100;
  };
  const typedZoom = (text: string) => {
    const v = read_zoom(text);
    if (v === null) {
      setZoomError(ZOOM_WARNING);
      setZoom(String(Math.round((viewer?.currentScale ?? 1) * 1000) / 10));
      return;
    }
    setZoomError(null);
    applyZoom(v);
  };
  // The toolbar's own moves: a quarter turn on the page shown, a zoom step, the page's width.
  const rotate = () => {
    if (!viewer) return;
    const p = viewer.currentPageNumber;
    viewer.pagesRotation = (viewer.pagesRotation + 90) % 360;
    viewer.currentPageNumber = p;
  };
  const zoom_by = (up: boolean) => applyZoom(zoom_step((viewer?.currentScale ?? 1) * 100, up));
  const fit_width = () => {
    if (viewer) viewer.currentScaleValue = 'page-width';
  };
  /** The system's own reader, for a reference file; its refusal is shown. */
  const external = async () => {
    if (!ref) return;
    setExternalError(null);
    try {
      await references_api.open_reference(ref.id);
    } catch (failure) {
      setExternalError(message_of(failure));
    }
  };
  return {
    props, ref, host, dom, number, uid, close, zoomError, status, textStatus, failed, pageError, setPageError, notes, page,
    goPage, pages, rotate, zoom_by, zoom, typedZoom, fit_width, query, setQuery, find, result, thumbs, external, externalError,
  };
}

export type PdfViewerState = ReturnType<typeof create_pdf_viewer>;
