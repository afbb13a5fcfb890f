// "Imprimer" for a generated document: the shared print pipeline, and when the print dialog cannot open
// (no window, as under `serve`) the same PDF offered for download instead.
import { Show, createSignal, onCleanup } from 'solid-js';
import { toast_failure } from '../ui/toast';
import { print_failure_text } from './print_texts';
import './pdf.css';

/** Prints PDF bytes through the one print pipeline, loaded on demand. */
export async function print_document(bytes: Uint8Array): Promise<void> {
  const { print_pdf } = await import('./print');
  await print_pdf(bytes);
}

export function PrintButton(props: {
  /** The document to print; null when the screen already said why there is nothing to print. */
  make: () => Promise<Uint8Array | null>;
  fileName: () => string;
  disabled?: boolean;
  label?: string;
  title?: string;
  /** Told when a print starts and ends, for screens whose other exports wait for it. */
  onBusy?: (busy: boolean) => void;
}) {
  const [busy, setBusy] = createSignal(false);
  const [fallback, setFallback] = createSignal<{ url: string; name: string; text: string } | null>(null);
  const drop = () => {
    const f = fallback();
    if (f) URL.revokeObjectURL(f.url);
    setFallback(null);
  };
  // A print may answer after its button is gone (the preview holding it closed): nothing is offered then.
  let gone = false;
  onCleanup(() => {
    gone = true;
    drop();
  });
  const mark = (on: boolean) => {
    setBusy(on);
    props.onBusy?.(on);
  };
  const run = async () => {
    // Stays enabled while busy (marked so): a disabled button would drop the keyboard focus mid-print.
    if (busy()) return;
    mark(true);
    drop();
    // Named as it is pressed: the screen that gave the name may be gone by the time the print answers.
    const name = props.fileName();
    let bytes: Uint8Array | null = null;
    try {
      bytes = await props.make();
    } catch (failure) {
      // The document itself could not be made: nothing to offer instead.
      toast_failure(failure);
      mark(false);
      return;
    }
    try {
      if (bytes) await print_document(bytes);
    } catch (failure) {
      // The print dialog did not open: said once, here, with the same PDF offered as the way to print it.
      if (gone) return;
      const url = URL.createObjectURL(new Blob([bytes!.slice().buffer as ArrayBuffer], { type: 'application/pdf' }));
      setFallback({ url, name, text: print_failure_text(failure) });
    } finally {
      mark(false);
    }
  };
  return (
    <>
      <button type="button" class="button secondary" disabled={props.disabled} title={props.title} aria-disabled={busy() || undefined} aria-busy={busy() || undefined} onClick={() => void run()}>{busy() ? 'Impression…' : props.label ?? 'Imprimer'}</button>
      <Show when={fallback()}>
        {(f) => (
          <p class="notice print-fallback" role="status" data-testid="print-fallback">
            {f().text} <a class="button secondary" href={f().url} download={f().name}>Télécharger le PDF</a>
          </p>
        )}
      </Show>
    </>
  );
}
