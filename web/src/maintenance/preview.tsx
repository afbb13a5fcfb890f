// "Fiche en direct": the printed pages of the sheet being typed, drawn again 180 ms after each change, with the
// place of the focused field boxed on them, the pane scrolled to it when it nears an edge, and a loupe that shows
// it magnified, drawn again sharply from the PDF.
import { For, Show, createEffect, createMemo, createSignal, on, onCleanup } from 'solid-js';
import { message_of } from '../bridge';
import { plural } from '../ui/format';
import type { Sheet } from './catalogue';
import { logo_url } from './sheet_form';
import { LOUPE_H, LOUPE_W, loupe_view, scroll_for, type FocusBox } from './preview_rules';

interface PdfPage {
  getViewport(o: { scale: number }): { width: number; height: number };
  render(o: Record<string, unknown>): { promise: Promise<void>; cancel(): void };
}
interface PdfDocument {
  numPages: number;
  getPage(n: number): Promise<PdfPage>;
  destroy(): Promise<void>;
}

export function Preview(props: {
  sheet: Sheet;
  /** The project printed with the sheet, "<number> <name>". */
  chantier: string;
  footers: Record<string, string>;
  footer: string;
  logoHash: string | null;
  focus: string | null;
  large: boolean;
  onLarge: (large: boolean) => void;
}) {
  const [images, setImages] = createSignal<string[]>([]);
  // The size of each page in points, to draw the loupe's window at the page's own proportions.
  const [sizes, setSizes] = createSignal<[number, number][]>([]);
  const [state, setState] = createSignal<string>('Mise à jour…');
  const [failure, setFailure] = createSignal<string | null>(null);
  const [boxes, setBoxes] = createSignal<FocusBox[]>([]);
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let focusTimer: ReturnType<typeof setTimeout> | undefined;
  // The document whose pages are shown: the loupe draws from it; it is released 1.5 s after being replaced.
  let shown: PdfDocument | null = null;
  const release = (doc: PdfDocument | null) => doc && setTimeout(() => void doc.destroy(), 1500);
  onCleanup(() => {
    clearTimeout(timer);
    clearTimeout(focusTimer);
    generation++;
    release(shown);
    shown = null;
  });

  const render = async (mine: number) => {
    setState('Mise à jour…');
    try {
      const [{ pdf_of_sheets, logo_from_data_url }, { open_document }] = await Promise.all([import('./pdf'), import('../pdf/pdfjs')]);
      const logo = logo_from_data_url(await logo_url(props.logoHash));
      const bytes = await pdf_of_sheets([{ sheet: props.sheet, logo }], { chantier: props.chantier, footers: props.footers });
      if (mine !== generation) return;
      const doc = (await open_document(bytes).promise) as unknown as PdfDocument;
      let kept = false;
      try {
        const out: string[] = [];
        const pageSizes: [number, number][] = [];
        for (let n = 1; n <= doc.numPages; n++) {
          if (mine !== generation) return;
          const page = await doc.getPage(n);
          const unit = page.getViewport({ scale: 1 });
          pageSizes.push([unit.width, unit.height]);
          const viewport = page.getViewport({ scale: 1.6 });
          const canvas = document.createElement('canvas');
          canvas.width = Math.ceil(viewport.width);
          canvas.height = Math.ceil(viewport.height);
          await page.render({ canvas, canvasContext: canvas.getContext('2d')!, viewport }).promise;
          out.push(canvas.toDataURL('image/jpeg', 0.92));
          if (n === 1 && doc.numPages > 1) setImages((old) => [out[0], ...old.slice(1)]);
        }
        if (mine !== generation) return;
        release(shown);
        shown = doc;
        kept = true;
        setSizes(pageSizes);
        setImages(out);
        setFailure(null);
        setState(`À jour · ${plural(out.length, 'page', 'pages')}`);
      } finally {
        if (!kept) release(doc);
      }
    } catch (e) {
      if (mine !== generation) return;
      setState('Rendu indisponible');
      setFailure(message_of(e));
    }
  };

  createEffect(
    on(
      () => [JSON.stringify(props.sheet), props.footer, props.logoHash],
      () => {
        clearTimeout(timer);
        const mine = ++generation;
        // The pages shown no longer tell the sheet from this change on: never "À jour" while a render waits.
        setState('Mise à jour…');
        timer = setTimeout(() => void render(mine), 180);
      },
    ),
  );

  let focusGeneration = 0;
  createEffect(
    on(
      () => [props.focus, JSON.stringify(props.sheet)],
      () => {
        clearTimeout(focusTimer);
        const mine = ++focusGeneration;
        const path = props.focus;
        if (!path) {
          setBoxes([]);
          return;
        }
        focusTimer = setTimeout(async () => {
          try {
            const { focus_boxes, FOOTER_RESERVE } = await import('./pdf');
            const found = await focus_boxes(props.sheet, path, props.footer ? FOOTER_RESERVE : 0);
            if (mine === focusGeneration) setBoxes(found);
          } catch {
            // A focus that cannot be computed shows no highlight.
            if (mine === focusGeneration) setBoxes([]);
          }
        }, 80);
      },
    ),
  );

  let pane!: HTMLElement;
  // The first box brought into view when it nears the pane's edges.
  createEffect(
    on([boxes, images], ([found]) => {
      const first = found[0];
      if (!first || pane.scrollHeight <= pane.clientHeight) return;
      const page = pane.querySelectorAll<HTMLElement>('.preview-page')[first.page];
      if (!page) return;
      const offset = page.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
      const top = offset + first.y * page.clientHeight;
      const to = scroll_for(top, top + first.h * page.clientHeight, pane.scrollTop, pane.clientHeight, pane.scrollHeight);
      if (to === null) return;
      const reduced = document.documentElement.dataset.reducedMotion === 'true' || window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
      pane.scrollTo({ top: to, behavior: reduced ? 'auto' : 'smooth' });
    }),
  );

  // The loupe over the first box: the page's picture at once, then the page drawn sharply in its window.
  const loupe = createMemo(() => {
    const first = boxes()[0];
    const size = first && sizes()[first.page];
    if (!first || !size || !images()[first.page]) return null;
    return { page: first.page, src: images()[first.page], ...loupe_view(first, size[0], size[1]) };
  });
  let sharp!: HTMLCanvasElement;
  const [sharpDrawn, setSharpDrawn] = createSignal(false);
  let sharpTask: { cancel(): void } | null = null;
  let sharpGeneration = 0;
  createEffect(
    on(loupe, async (view) => {
      const mine = ++sharpGeneration;
      sharpTask?.cancel();
      sharpTask = null;
      setSharpDrawn(false);
      const doc = shown;
      const size = view && sizes()[view.page];
      if (!view || !doc || !size) return;
      try {
        const ratio = Math.max(2, window.devicePixelRatio || 1);
        const page = await doc.getPage(view.page + 1);
        if (mine !== sharpGeneration) return;
        const viewport = page.getViewport({ scale: (view.width / size[0]) * ratio });
        sharp.width = Math.round(LOUPE_W * ratio);
        sharp.height = Math.round(LOUPE_H * ratio);
        const context = sharp.getContext('2d')!;
        context.clearRect(0, 0, sharp.width, sharp.height);
        const task = page.render({ canvas: sharp, canvasContext: context, viewport, transform: [1, 0, 0, 1, view.left * ratio, view.top * ratio] });
        sharpTask = task;
        await task.promise;
        if (mine === sharpGeneration) setSharpDrawn(true);
      } catch {
        // Cancelled by a newer focus, or the document was released meanwhile: the picture stays.
      }
    }),
  );

  return (
    <aside class="card maintenance-preview" aria-label="Fiche en direct" tabIndex={0} ref={pane}>
      <div class="card-head">
        <h2 class="card-title">Fiche en direct</h2>
        <button type="button" class="button secondary" aria-pressed={props.large} onClick={() => props.onLarge(!props.large)}>
          {props.large ? 'Réduire la fiche en direct' : 'Agrandir la fiche en direct'}
        </button>
      </div>
      <p class="card-text" role="status" data-preview-state>
        {state()}
      </p>
      <Show when={failure()}>
        <p class="field-error">{failure()}</p>
      </Show>
      <div class="preview-loupe" data-loupe hidden={!loupe()} data-sharp={sharpDrawn() ? 'true' : undefined} aria-hidden="true" style={{ width: `${LOUPE_W}px`, height: `${LOUPE_H}px` }}>
        <Show when={loupe()}>
          {(l) => <img src={l().src} alt="" style={{ width: `${l().width}px`, height: `${l().height}px`, left: `${l().left}px`, top: `${l().top}px` }} />}
        </Show>
        <canvas ref={sharp} hidden={!sharpDrawn()} style={{ width: `${LOUPE_W}px`, height: `${LOUPE_H}px` }} />
      </div>
      <For each={images()}>
        {(src, i) => (
          <div class="preview-page">
            <img src={src} alt={`Page ${i() + 1} de la fiche`} />
            <For each={boxes().filter((b) => b.page === i())}>
              {(b) => (
                <div
                  class="focus-box"
                  data-focus-box
                  style={{ left: `${b.x * 100}%`, top: `${b.y * 100}%`, width: `${b.w * 100}%`, height: `${b.h * 100}%` }}
                />
              )}
            </For>
          </div>
        )}
      </For>
    </aside>
  );
}
