// "Imprimer" for a generated document: the shared print pipeline, and when the print dialog cannot open
// (no window, as under `serve`) the same PDF offered for download instead.
import { Show, createSignal, onCleanup } from 'solid-js';
import { message_of } from '../bridge';
import { toast_failure } from '../ui/toast';
import './pdf.css';

export function PrintButton(props: { make: () => Promise<Uint8Array>; fileName: () => string; disabled?: boolean }) {
  const [busy, setBusy] = createSignal(false);
  const [fallback, setFallback] = createSignal<{ url: string; name: string; reason: string } | null>(null);
  const drop = () => {
    const f = fallback();
    if (f) URL.revokeObjectURL(f.url);
    setFallback(null);
  };
  onCleanup(drop);
  const run = async () => {
    // Stays enabled while busy (marked so): a disabled button would drop the keyboard focus mid-print.
    if (busy()) return;
    setBusy(true);
    drop();
    let bytes: Uint8Array | null = null;
    try {
      bytes = await props.make();
      const { print_pdf } = await import('./print');
      await print_pdf(bytes);
    } catch (failure) {
      toast_failure(failure);
      if (bytes) {
        const url = URL.createObjectURL(new Blob([bytes.slice().buffer as ArrayBuffer], { type: 'application/pdf' }));
        // The core answers a bare text when no window can show the dialog (as under `serve`).
        setFallback({ url, name: props.fileName(), reason: typeof failure === 'string' ? failure : message_of(failure) });
      }
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <button type="button" class="button secondary" disabled={props.disabled} aria-disabled={busy() || undefined} aria-busy={busy() || undefined} onClick={() => void run()}>{busy() ? 'Impression…' : 'Imprimer'}</button>
      <Show when={fallback()}>
        {(f) => (
          <p class="notice" role="status" data-testid="print-fallback">
            {f().reason} Le PDF reste disponible : <a href={f().url} download={f().name}>Télécharger le PDF</a>
          </p>
        )}
      </Show>
    </>
  );
}
