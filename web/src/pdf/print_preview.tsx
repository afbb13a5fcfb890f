// "Aperçu" of a generated document: its bytes rendered once and shown in the PDF viewer, titled with the
// document's name and subtitled "<number> · aperçu avant impression", with the screen's "Imprimer" of those
// same bytes beside the title. The viewer is loaded on demand.
import { Show, createSignal, lazy } from 'solid-js';
import { PrintButton } from './print_action';
import { toast_failure } from '../ui/toast';
import type { PdfFile } from './pdf_viewer';

const PdfViewer = lazy(() => import('./pdf_viewer').then((m) => ({ default: m.PdfViewer })));

export const PREVIEW_SUBTITLE = ' · aperçu avant impression';

/** The viewer's file for a generated document; each load hands the viewer its own copy of the bytes. */
export function preview_file(bytes: Uint8Array, fileName: string, number: string): PdfFile {
  const title = fileName.replace(/\.pdf$/i, '');
  return { key: `preview:${fileName}:${bytes.length}`, title, subtitle: `${number}${PREVIEW_SUBTITLE}`, load: async () => bytes.slice() };
}

export function PreviewButton(props: {
  make: () => Promise<Uint8Array>;
  fileName: () => string;
  /** The number shown in the subtitle (the project's). */
  number: string;
  disabled?: boolean;
  label?: string;
  /** Printing from the preview; off where the document is only previewed. */
  printable?: boolean;
}) {
  const [busy, setBusy] = createSignal(false);
  const [shown, setShown] = createSignal<{ file: PdfFile; bytes: Uint8Array; name: string } | null>(null);
  let button!: HTMLButtonElement;
  const open = async () => {
    // Not disabled while preparing: the button keeps the focus the viewer gives back on close.
    if (busy()) return;
    setBusy(true);
    try {
      const bytes = await props.make();
      const name = props.fileName();
      setShown({ file: preview_file(bytes, name, props.number), bytes, name });
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <button ref={button} type="button" class="button secondary" disabled={props.disabled} aria-busy={busy() || undefined} onClick={() => void open()}>
        {busy() ? 'Préparation…' : props.label ?? 'Aperçu'}
      </button>
      <Show when={shown()}>
        {(s) => (
          <PdfViewer
            file={s().file}
            opener={button}
            onClose={() => setShown(null)}
            actions={props.printable === false ? undefined : <PrintButton make={async () => s().bytes.slice()} fileName={() => s().name} />}
          />
        )}
      </Show>
    </>
  );
}
