// The "Référentiels" of a sheet's header: one chip a reference; a reference of the library (IN, MT or NG and its
// number) opens a preview of its document for a user who may read the references, with its version label.
import { For, Show, createResource, createSignal } from 'solid-js';
import { message_of } from '../bridge';
import { references_api } from '../api/references';
import { current_rights } from '../session/rights';
import { PdfViewer, type PdfFile } from '../pdf/pdf_viewer';
import { document_of } from '../references/model';
import { reference_labels } from '../references/labels';
import { normalised_reference } from '../nav/procedure_match';
import { reference_chips } from './rules';

/** The file a preview shows: the first file of the document's last edition that has one. */
async function preview_file(code: string): Promise<PdfFile> {
  const library = await references_api.reference_library();
  const doc = document_of(library.documents, code);
  const edition = [...(doc?.editions ?? [])].reverse().find((e) => (e.files ?? []).length > 0);
  const file = edition?.files?.[0];
  if (!doc || !edition || !file) throw new Error(`Aperçu impossible : ${code} n’est pas disponible dans votre bibliothèque.`);
  return {
    key: `reference:${file.id}`,
    title: `Aperçu de ${code}`,
    subtitle: `${doc.number} · ${String(doc.title ?? '')} · édition ${edition.label}`,
    load: () => references_api.read_reference_pdf(file.id),
  };
}

export function ReferenceChips(props: { referentiel: string | undefined; onError: (message: string) => void }) {
  const chips = () => reference_chips(props.referentiel);
  const [labels] = createResource(() => current_rights().references && chips().some((c) => c.code), () => reference_labels());
  const [preview, setPreview] = createSignal<PdfFile | null>(null);
  const open = async (code: string) => {
    try {
      setPreview(await preview_file(code));
    } catch (failure) {
      props.onError(message_of(failure));
    }
  };
  return (
    <Show when={chips().length > 0}>
      <p class="card-text reference-chips">
        <span>Référentiels :</span>
        <For each={chips()}>
          {(c) => {
            const label = () => (c.code ? labels()?.get(normalised_reference(c.code))?.label : undefined);
            return (
              <Show when={c.code && current_rights().references} fallback={<span class="chip">{c.text}</span>}>
                <button type="button" class="chip chip-button" title={`Aperçu de ${c.code}`} onClick={() => void open(c.code!)}>
                  {c.text}
                  <Show when={label()}>
                    <span class="chip-note"> · {label()}</span>
                  </Show>
                </button>
              </Show>
            );
          }}
        </For>
      </p>
      <Show when={preview()}>{(f) => <PdfViewer file={f()} closeLabel="Fermer l’aperçu" onClose={() => setPreview(null)} />}</Show>
    </Show>
  );
}
