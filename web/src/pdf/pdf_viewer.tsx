// The PDF viewer: a modal overlay with page navigation, rotation, zoom, search and thumbnails. Opened from
// inside a modal dialog (an editor's preview), it lives inside that dialog, so the dialog's focus trap and
// its Escape see it as their own and leave it alone; Escape closes the viewer first. Its state and actions
// are `create_pdf_viewer` (viewer_state.ts).
import { For, Show, type JSX } from 'solid-js';
import { Portal } from 'solid-js/web';
import { ChevronLeft, ChevronRight, RotateCw, X, ZoomIn, ZoomOut } from '../ui/icons';
import { FieldError, Notice } from '../ui/alerts';
import { create_pdf_viewer, type PdfViewerState } from './viewer_state';
import { edition_text } from './viewer_texts';
import './pdf.css';

export { dialog_host, create_pdf_viewer, type PdfViewerState } from './viewer_state';

export interface PdfFile {
  key: string;
  title: string;
  subtitle?: string;
  load: () => Promise<Uint8Array>;
}

/** A file of the reference library, read through the library (its text blocks too). */
export interface ReferenceDocument {
  id: string;
  number: string;
  sha256: string;
  version?: string;
  title: string;
  /** `withdrawn`: shown as a historical copy. */
  status?: string;
}

export interface PdfViewerProps {
  /** One of the two sources: a screen's own file, or a reference document. */
  file?: PdfFile;
  reference?: ReferenceDocument;
  initialPage?: number;
  /** Searched once the pages are ready. */
  initialQuery?: string;
  /** A cited passage on the initial page: its bounds (in its blocks' page size), its text and reading method. */
  initialBounds?: [number, number, number, number];
  initialCitationText?: string;
  initialCitationMethod?: string;
  /** A symbol to outline on the initial page, in PDF user space, valid for the file of that digest. */
  initialPdfHighlight?: { sha256: string; bounds: [number, number, number, number] };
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
  const { host, dom, number, close, zoomError, status, textStatus, failed, pageError, setPageError, notes, ref, external, externalError } = s;
  const title = () => (ref ? `${ref.number} · ${ref.title}` : props.file?.title ?? '');
  const subtitle = () => (ref ? edition_text(ref.version) : props.file?.subtitle ?? '');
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
            <h2 class="dialog-title">{title()}</h2>
            <Show when={subtitle()}>
              <p class="card-note">{subtitle()}</p>
            </Show>
            <For each={notes()}>{(n) => <p class="card-note pdf-note">{n}</p>}</For>
          </div>
          <button ref={(el) => (dom.closeButton = el)} type="button" class="icon-button" aria-label={props.closeLabel ?? 'Fermer le lecteur PDF'} onClick={close} data-terrain-back>
            <X size={20} aria-hidden="true" />
          </button>
        </header>
        <Show when={props.actions || ref}>
          <div class="pdf-actions" role="group" aria-label="Actions sur le document">
            {props.actions}
            <Show when={ref}>
              <button type="button" class="button secondary" onClick={() => void external()}>
                Lecteur externe
              </button>
            </Show>
          </div>
        </Show>
        <FieldError message={externalError()} />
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
        <Show when={pageError()}>
          <div class="pdf-page-error" role="alert">
            <span>{pageError()}</span>
            <button type="button" class="link-button" onClick={() => setPageError(null)}>
              Masquer
            </button>
          </div>
        </Show>
        <PdfBody s={s} />
      </div>
    </div>
    </Portal>
  );
}

function PdfToolbar({ s }: { s: PdfViewerState }) {
  const {
    page, goPage, pages, rotate, zoom_by, uid, zoom, typedZoom, fit_width, dom, query, setQuery, find, result,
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
      <label class="visually-hidden" for={`pdf-zoom-${uid}`}>Zoom</label>
      <input
        id={`pdf-zoom-${uid}`}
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
        <label class="visually-hidden" for={`pdf-search-${uid}`}>Rechercher dans le PDF</label>
        <input
          ref={(el) => (dom.search = el)}
          id={`pdf-search-${uid}`}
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
  const { dom, pages, uid, page, goPage, thumbs, number } = s;
  return (
    <div class="pdf-body">
      <div ref={(el) => (dom.thumbPane = el)} class="pdf-thumbs" role="group" aria-label="Vignettes des pages">
        <For each={Array.from({ length: pages() }, (_, i) => i + 1)}>
          {(n) => (
            <button
              type="button"
              id={`pdf-thumb-${uid}-${n}`}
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
      <div ref={(el) => (dom.container = el)} class="pdf-pages" tabIndex={0} aria-label={`Pages du document ${number}`}>
        <div class="pdfViewer" />
      </div>
    </div>
  );
}

