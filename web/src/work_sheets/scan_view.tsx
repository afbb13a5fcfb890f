// The scan of a filled paper sheet shown again: a PDF in the viewer, an image in a dialog of its own.
import { Show, createResource, onCleanup } from 'solid-js';
import { work_sheets_api, type ScanRef } from '../api/work_sheets';
import { message_of } from '../bridge';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { PdfViewer } from '../pdf/pdf_viewer';

export function ScanView(props: { projectId: string; scan: ScanRef; onClose: () => void }) {
  const pdf = () => props.scan.mime === 'application/pdf' || /\.pdf$/i.test(props.scan.name);
  const load = () => work_sheets_api.work_sheet_scan_file(props.projectId, props.scan.sourceId);
  let url: string | null = null;
  onCleanup(() => url && URL.revokeObjectURL(url));
  const [image] = createResource(async () => {
    if (pdf()) return null;
    try {
      const bytes = await load();
      url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: props.scan.mime || 'image/png' }));
      return { url, error: null };
    } catch (failure) {
      return { url: null, error: message_of(failure) };
    }
  });
  return (
    <Show
      when={!pdf()}
      fallback={<PdfViewer file={{ key: `scan:${props.scan.sourceId}`, title: props.scan.name, subtitle: 'Fiche signée', load }} onClose={props.onClose} />}
    >
      <Modal title={`Scan · ${props.scan.name}`} onClose={props.onClose} wide>
        <Show when={image()} fallback={<p class="card-text" role="status">Chargement du scan…</p>}>
          {(i) => (
            <>
              <FieldError message={i().error} />
              <Show when={i().url}>{(u) => <img class="scan-image" src={u()} alt={`Scan de la fiche : ${props.scan.name}`} />}</Show>
            </>
          )}
        </Show>
      </Modal>
    </Show>
  );
}
