// One page of a source PDF (a catalogue edition, or the MT02438 sheet a symbol was read from) drawn at a
// chosen zoom, the box filled in translucent amber and scrolled into the middle.
import { For, createEffect, createSignal, on, onCleanup } from 'solid-js';
import { references_api } from '../api/references';
import { open_document } from '../pdf/pdfjs';
import { message_of } from '../bridge';
import { FieldError } from '../ui/alerts';
import { sha256_hex } from './pdf_pages';

const ZOOMS = Array.from({ length: 11 }, (_, i) => 50 + i * 25);
const MAX_PIXELS = 32_000_000;
const cache = new Map<string, Promise<Uint8Array>>();

export interface SourceViewProps {
  fileId: string;
  page: number;
  box: [number, number, number, number] | null;
  /** The line above the page ("Annexe 1 · Planche …"). */
  caption: string;
  /** The region's name and the page image's ("Source de la ligne", "… de la source"). */
  name?: string;
  /** The SHA-256 the box was read from: a file changed since is not shown with a box that no longer fits it. */
  sha?: string;
}

export function SourceView(props: SourceViewProps) {
  const [zoom, setZoom] = createSignal(100);
  const [error, setError] = createSignal<string | null>(null);
  let canvas!: HTMLCanvasElement;
  let scroller!: HTMLDivElement;
  let cancelled = false;
  onCleanup(() => (cancelled = true));

  const draw = async () => {
    try {
      let bytes = cache.get(props.fileId);
      if (!bytes) {
        bytes = references_api.read_reference_pdf(props.fileId);
        cache.set(props.fileId, bytes);
      }
      const data = await bytes;
      if (props.sha && (await sha256_hex(data)) !== props.sha) {
        setError('Empreinte PDF incohérente');
        return;
      }
      const doc = await open_document(data.slice()).promise;
      try {
        const page = await doc.getPage(props.page);
        const base = page.getViewport({ scale: 1 });
        let scale = (zoom() / 100) * Math.max(1, (scroller?.clientWidth || base.width) / base.width);
        const pixels = base.width * base.height * scale * scale;
        if (pixels > MAX_PIXELS) scale *= Math.sqrt(MAX_PIXELS / pixels);
        const viewport = page.getViewport({ scale });
        if (cancelled) return;
        canvas.width = Math.floor(viewport.width);
        canvas.height = Math.floor(viewport.height);
        const ctx = canvas.getContext('2d')!;
        await page.render({ canvas, canvasContext: ctx, viewport }).promise;
        if (props.box) {
          const [x0, y0, x1, y1] = props.box;
          const [ax, ay] = viewport.convertToViewportPoint(x0, y1);
          const [bx, by] = viewport.convertToViewportPoint(x1, y0);
          ctx.fillStyle = 'rgba(255, 191, 71, 0.35)';
          ctx.strokeStyle = '#f39721';
          ctx.lineWidth = 3;
          ctx.fillRect(ax, ay, bx - ax, by - ay);
          ctx.strokeRect(ax, ay, bx - ax, by - ay);
          scroller.scrollTop = Math.max(0, (ay + by) / 2 - scroller.clientHeight / 2);
          scroller.scrollLeft = Math.max(0, (ax + bx) / 2 - scroller.clientWidth / 2);
        }
      } finally {
        void doc.destroy();
      }
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  createEffect(on([zoom, () => props.page, () => props.fileId], () => void draw()));

  return (
    <section class="ns1-source" aria-label={props.name ?? 'Source de la ligne'}>
      <div class="toolbar">
        <p class="card-note">
          {props.caption}
          {props.box ? '' : ' · Zone de ligne non renseignée'}
        </p>
        <label class="visually-hidden" for="ns1-source-zoom">Zoom</label>
        <select id="ns1-source-zoom" class="input select" value={zoom()} onChange={(e) => setZoom(Number(e.currentTarget.value))}>
          <For each={ZOOMS}>{(z) => <option value={z}>{z} %</option>}</For>
        </select>
        <button type="button" class="button secondary" onClick={() => setZoom(100)}>
          Adapter à la largeur
        </button>
      </div>
      <FieldError message={error()} />
      <div class="ns1-source-scroll" ref={scroller} tabIndex={0} aria-label="Page source, défilable">
        <canvas ref={canvas} aria-label={`Page ${props.page} de la source`} role="img" />
      </div>
    </section>
  );
}
