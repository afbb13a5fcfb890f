// One edition of a notice: its metadata, its validation state and its PDF files. A file says whether it is on
// this workstation; an official one not yet here is fetched at its first opening or kept offline on demand;
// a manager attaches a PDF to a local edition (the same content already kept is reused only when confirmed).
import { For, Show, createSignal } from 'solid-js';
import { references_api } from '../api/references';
import { message_of } from '../bridge';
import { confirm } from '../ui/confirm';
import { choose_file } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { FieldError } from '../ui/alerts';
import { metadata_of, type LibraryDocument, type LibraryEdition, type LibraryFile } from '../ns1/symbol_index';
import type { ReferenceDocument } from '../pdf/pdf_viewer';
import { file_availability, metadata_rows, validation_state } from './model';
import { NOT_DONE } from './failures';

const SAME_CONTENT = 'Ce contenu est déjà conservé.';

/** What the viewer needs of one file of a notice. */
export function reference_of(d: LibraryDocument, e: LibraryEdition, f: LibraryFile): ReferenceDocument {
  return {
    id: f.id,
    number: d.number,
    sha256: f.sha256,
    version: e.label,
    title: String(d.title ?? ''),
    status: d.withdrawn ? 'withdrawn' : undefined,
  };
}

export function EditionPanel(props: {
  doc: LibraryDocument;
  edition: LibraryEdition;
  manage: boolean;
  run: (f: () => Promise<unknown>, done?: string) => Promise<boolean>;
  onOpen: (r: ReferenceDocument) => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const e = () => props.edition;
  const official = () => props.doc.origin === 'official';
  const [error, setError] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal<string | null>(null);

  const keep_offline = async (f: LibraryFile) => {
    setBusy(f.id);
    await props.run(() => references_api.reference_cache_pdf(f.id), 'PDF vérifié et disponible hors ligne sur ce poste.');
    setBusy(null);
  };
  const attach = async () => {
    setError(null);
    const path = await choose_file(FILE_DIALOGS.referencePdf);
    if (!path) return;
    const send = (reuse: boolean) =>
      references_api.attach_reference_pdf(e().id, Number(e().revision ?? 0), path, reuse);
    try {
      await props.run(async () => {
        try {
          await send(false);
        } catch (failure) {
          // The same bytes already kept: attached again only when the manager says so.
          if (!message_of(failure).startsWith(SAME_CONTENT)) throw failure;
          const reuse = await confirm('Réutiliser le fichier identique ?', message_of(failure), 'Réutiliser le fichier identique');
          if (!reuse) return NOT_DONE;
          await send(true);
        }
      }, 'PDF joint à l’édition.');
    } catch (failure) {
      setError(message_of(failure));
    }
  };

  return (
    <section class="reference-edition" aria-label={`Édition ${e().label}`}>
      <h3 class="section-title">
        Édition {e().label} · {validation_state(e())}
      </h3>
      <dl class="data-list">
        <For each={metadata_rows(metadata_of(e()))}>
          {([label, value]) => (
            <div>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          )}
        </For>
      </dl>
      <Show when={(e().files ?? []).length} fallback={<p class="card-note">PDF manquant — aucun fichier local pour cette édition.</p>}>
        <ul class="record-list">
          <For each={e().files}>
            {(f) => (
              <li class="reference-file">
                <button type="button" class="link-button" onClick={() => props.onOpen(reference_of(props.doc, e(), f))}>
                  {String(f.original_name ?? f.id)}
                </button>
                <span class="card-note" data-testid="reference-file-state">
                  {' · '}
                  {file_availability(f, official())}
                </span>
                <Show when={official() && f.available === false}>
                  <button type="button" class="button secondary small" disabled={busy() === f.id} onClick={() => void keep_offline(f)}>
                    Garder hors ligne
                  </button>
                </Show>
                <p class="card-note">Copie locale gérée, nommée par son empreinte. {f.sha256}</p>
              </li>
            )}
          </For>
        </ul>
      </Show>
      <Show when={props.manage && !official()}>
        <div class="button-row">
          <button type="button" class="button secondary small" onClick={() => void attach()}>
            Joindre un PDF
          </button>
          <button type="button" class="button secondary small" onClick={props.onEdit}>
            Modifier les métadonnées de l’édition
          </button>
          <button type="button" class="button secondary small" onClick={props.onDelete}>
            Supprimer l’import inutilisé
          </button>
        </div>
      </Show>
      <FieldError message={error()} />
    </section>
  );
}
