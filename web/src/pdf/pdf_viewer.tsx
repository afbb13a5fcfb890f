// The PDF viewer: a modal overlay with page navigation, rotation, zoom, search and thumbnails. Opened from
// inside a modal dialog (an editor's preview), it lives inside that dialog, so the dialog's focus trap and
// its Escape see it as their own and leave it alone; Escape closes the viewer first.
import { For, Show, createSignal, onCleanup, onMount, type JSX } from 'solid-js';
import { Portal } from 'solid-js/web';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { open_document, pdfjs, viewer_components } from './pdfjs';
import { ZOOM_WARNING, read_zoom, zoom_step } from './zoom';
import { ChevronLeft, ChevronRight, RotateCw, X, ZoomIn, ZoomOut } from '../ui/icons';
import { INCOMPLETE_MESSAGE, TextProvider, sha256_hex } from './text_provider';
import { FieldError, Notice } from '../ui/alerts';
import './pdf.css';

export interface PdfFile {
  key: string;
  title: string;
  subtitle?: string;
  load: () => Promise<Uint8Array>;
}

const ADVICE = 'Téléchargez-le pour l’ouvrir avec un autre lecteur.';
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

export interface PdfViewerProps {
  file: PdfFile;
  initialPage?: number;
  onClose: () => void;
  /** The control that opened the viewer: focus goes back to it on close (else to what had the focus). */
  opener?: HTMLElement;
  /** The screen's own actions on the shown document (its "Imprimer"), under the title. */
  actions?: JSX.Element;
  /** The close button's name where the screen shows the viewer as its own panel ("Fermer l’aperçu"). */
  closeLabel?: string;
}

export function PdfViewer(props: PdfViewerProps) {
  const s = create_pdf_viewer(props);
  const { host, dom, number, close, zoomError, status, textStatus, failed } = s;
  return (
    <Portal mount={host ?? document.body}>
    <div class="pdf-overlay">
      <div
        ref={(el) => (dom.dialog = el)}
        class="pdf-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={`Lecteur PDF ${number}`}
      >
        <header class="pdf-head">
          <div>
            <h2 class="dialog-title">{props.file.title}</h2>
            <Show when={props.file.subtitle}>
              <p class="card-note">{props.file.subtitle}</p>
            </Show>
          </div>
          <button ref={(el) => (dom.closeButton = el)} type="button" class="icon-button" aria-label={props.closeLabel ?? 'Fermer le lecteur PDF'} onClick={close}>
            <X size={20} aria-hidden="true" />
          </button>
        </header>
        <Show when={props.actions}>
          <div class="pdf-actions" role="group" aria-label="Actions sur le document">
            {props.actions}
          </div>
        </Show>
        <PdfToolbar s={s} />
        <FieldError message={zoomError()} />
        <p class="pdf-status" role="status">
          {status()}
        </p>
        <Show when={textStatus()}>
          <p class="pdf-status" role="status" data-testid="pdf-text-status">
            {textStatus()}
          </p>
        </Show>
        <Notice message={failed()} warning />
        <PdfBody s={s} />
      </div>
    </div>
    </Portal>
  );
}

export function create_pdf_viewer(props: PdfViewerProps) {
  const number = ++counter;
  const [status, setStatus] = createSignal('Ouverture du PDF… Téléchargement si nécessaire.');
  const [failed, setFailed] = createSignal<string | null>(null);
  const [pages, setPages] = createSignal(0);
  const [page, setPage] = createSignal(1);
  const [zoom, setZoom] = createSignal('100');
  const [zoomError, setZoomError] = createSignal<string | null>(null);
  const [query, setQuery] = createSignal('');
  const [result, setResult] = createSignal('⌘ / Ctrl + F');
  const [thumbs, setThumbs] = createSignal<Record<number, string | 'failed'>>({});
  const [textStatus, setTextStatus] = createSignal<string | null>(null);
  let provider: TextProvider | null = null;
  // The elements the viewer reads and focuses, given by the markup below.
  const dom = {} as { container: HTMLDivElement; closeButton: HTMLButtonElement; search: HTMLInputElement; dialog: HTMLDivElement; thumbPane: HTMLDivElement };
  let doc: PDFDocumentProxy | null = null;
  let loadingTask: ReturnType<typeof open_document> | null = null;
  let viewer: InstanceType<Awaited<ReturnType<typeof viewer_components>>['PDFViewer']> | null = null;
  let bus: InstanceType<Awaited<ReturnType<typeof viewer_components>>['EventBus']> | null = null;
  let observer: IntersectionObserver | null = null;
  const previous = props.opener ?? (document.activeElement as HTMLElement | null);
  const host = dialog_host(previous);
  const abort = new AbortController();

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
  onMount(async () => {
    document.documentElement.classList.add('pdf-open');
    bench();
    document.addEventListener('keydown', onDocumentKey, true);
    document.addEventListener('focusin', onFocusIn);
    dom.closeButton.focus();
    try {
      const [bytes, c] = await Promise.all([props.file.load(), viewer_components()]);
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
        const n = viewer!.pagesCount;
        viewer!.currentPageNumber = Math.min(props.initialPage ?? 1, n);
        // A word typed while the file was still loading is searched now.
        if (query().trim()) find('');
      });
      bus.on('pagechanging', (e: { pageNumber: number }) => {
        setPage(e.pageNumber);
        setStatus(`Page ${e.pageNumber} sur ${pages()} · Défilement vertical · Copie locale vérifiée`);
        document.getElementById(`pdf-thumb-${number}-${e.pageNumber}`)?.scrollIntoView({ block: 'nearest' });
      });
      bus.on('scalechanging', (e: { scale: number }) => setZoom(String(Math.round(e.scale * 1000) / 10)));
      bus.on('updatefindmatchescount', (e: { matchesCount: { current: number; total: number } }) => {
        const { current, total } = e.matchesCount;
        setResult(total > 0 ? `${current} / ${total} ${total > 1 ? 'occurrences' : 'occurrence'}` : 'Aucun résultat');
      });
      bus.on('updatefindcontrolstate', (e: { state: number; matchesCount: { current: number; total: number } }) => {
        if (e.state === 1) setResult('Aucun résultat');
        else if (e.matchesCount?.total > 0) setResult(`${e.matchesCount.current} / ${e.matchesCount.total} ${e.matchesCount.total > 1 ? 'occurrences' : 'occurrence'}`);
      });
      const sha = await sha256_hex(bytes).catch(() => null);
      loadingTask = open_document(bytes);
      doc = await loadingTask.promise;
      if (abort.signal.aborted) return;
      let incomplete = false;
      provider = new TextProvider(doc, sha, {
        status: (text) => {
          if (!incomplete) setTextStatus(text);
        },
        incomplete: () => {
          incomplete = true;
          setTextStatus(INCOMPLETE_MESSAGE);
        },
      });
      provider.install();
      viewer.setDocument(doc);
      link.setDocument(doc);
      setPages(doc.numPages);
      setStatus(`Page ${Math.min(props.initialPage ?? 1, doc.numPages)} sur ${doc.numPages} · Défilement vertical · Copie locale vérifiée`);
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
      const name = (failure as { name?: string })?.name;
      setFailed(
        name === 'PasswordException'
          ? `Ce PDF est protégé par mot de passe. ${ADVICE}`
          : `Impossible de lire ce PDF dans l’application. ${ADVICE}`,
      );
      setStatus('Prévisualisation indisponible. Le téléchargement reste possible.');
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
      const url = canvas.toDataURL('image/png');
      setThumbs({ ...thumbs(), [n]: url });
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
  return {
    props, host, dom, number, close, zoomError, status, textStatus, failed, page, goPage, pages, rotate, zoom_by,
    zoom, typedZoom, fit_width, query, setQuery, find, result, thumbs,
  };
}

export type PdfViewerState = ReturnType<typeof create_pdf_viewer>;

function PdfToolbar({ s }: { s: PdfViewerState }) {
  const {
    page, goPage, pages, rotate, zoom_by, number, zoom, typedZoom, fit_width, dom, query, setQuery, find, result,
  } = s;
  return (
    <div class="pdf-toolbar" role="toolbar" aria-label="Outils du lecteur">
      <button type="button" class="icon-button" aria-label="Page précédente" disabled={page() <= 1} onClick={() => goPage(page() - 1)}>
        <ChevronLeft size={18} aria-hidden="true" />
      </button>
      <label class="pdf-page">
        Page
        <input
          class="input"
          type="number"
          min={1}
          max={pages() || 1}
          value={page()}
          onChange={(e) => goPage(e.currentTarget.valueAsNumber)}
        />
        sur {pages()}
      </label>
      <button type="button" class="icon-button" aria-label="Page suivante" disabled={page() >= pages()} onClick={() => goPage(page() + 1)}>
        <ChevronRight size={18} aria-hidden="true" />
      </button>
      <button
        type="button"
        class="icon-button"
        aria-label="Tourner le PDF de 90 degrés"
        onClick={rotate}
      >
        <RotateCw size={18} aria-hidden="true" />
      </button>
      <button type="button" class="icon-button" aria-label="Zoom arrière" onClick={() => zoom_by(false)}>
        <ZoomOut size={18} aria-hidden="true" />
      </button>
      <label class="visually-hidden" for={`pdf-zoom-${number}`}>Zoom</label>
      <input
        id={`pdf-zoom-${number}`}
        class="input pdf-zoom"
        value={`${zoom().replace('.', ',')} %`}
        onChange={(e) => typedZoom(e.currentTarget.value)}
      />
      <button type="button" class="icon-button" aria-label="Zoom avant" onClick={() => zoom_by(true)}>
        <ZoomIn size={18} aria-hidden="true" />
      </button>
      <button type="button" class="button secondary" onClick={fit_width}>
        Adapter à la largeur
      </button>
      <div class="pdf-search">
        <label class="visually-hidden" for={`pdf-search-${number}`}>Rechercher dans le PDF</label>
        <input
          ref={(el) => (dom.search = el)}
          id={`pdf-search-${number}`}
          class="input"
          type="search"
          placeholder="Rechercher un mot dans le PDF…"
          value={query()}
          onInput={(e) => {
            setQuery(e.currentTarget.value);
            find('');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              find('again', e.shiftKey);
            }
          }}
        />
        <button type="button" class="icon-button" aria-label="Occurrence précédente" disabled={!query().trim()} onClick={() => find('again', true)}>
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
        <button type="button" class="icon-button" aria-label="Occurrence suivante" disabled={!query().trim()} onClick={() => find('again')}>
          <ChevronRight size={16} aria-hidden="true" />
        </button>
        <span class="pdf-result" role="status">
          {result()}
        </span>
      </div>
    </div>
  );
}

function PdfBody({ s }: { s: PdfViewerState }) {
  const { dom, pages, number, page, goPage, thumbs, props } = s;
  return (
    <div class="pdf-body">
      <div ref={(el) => (dom.thumbPane = el)} class="pdf-thumbs" role="group" aria-label="Vignettes des pages">
        <For each={Array.from({ length: pages() }, (_, i) => i + 1)}>
          {(n) => (
            <button
              type="button"
              id={`pdf-thumb-${number}-${n}`}
              class="pdf-thumb"
              classList={{ current: page() === n }}
              aria-current={page() === n ? 'page' : undefined}
              aria-label={`Afficher la page ${n}`}
              data-page={n}
              onClick={() => goPage(n)}
            >
              <Show when={thumbs()[n] && thumbs()[n] !== 'failed'} fallback={<span class="pdf-thumb-blank" />}>
                <img src={thumbs()[n]} alt="" />
              </Show>
              <span>
                Page {n}
                {thumbs()[n] === 'failed' ? ' · aperçu indisponible' : ''}
              </span>
            </button>
          )}
        </For>
      </div>
      <div ref={(el) => (dom.container = el)} class="pdf-pages" tabIndex={0} aria-label={`Pages du document ${props.file.title}`}>
        <div class="pdfViewer" />
      </div>
    </div>
  );
}

