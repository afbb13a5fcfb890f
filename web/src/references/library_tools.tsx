// The library's searches and batch tools: the full-text search in the indexed PDF pages (a passage opens on its
// page with its zone), the flat list of the library's files, and the import of a local catalogue file.
import { For, Show, createSignal } from 'solid-js';
import { references_api } from '../api/references';
import { message_of } from '../bridge';
import { choose_file } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import type { PdfViewerProps, ReferenceDocument } from '../pdf/pdf_viewer';
import { catalog_import_text, unindexed_text } from './model';

/** What the viewer opens: a reference file, on a page, with the passage to mark. */
export type Opening = Omit<PdfViewerProps, 'onClose'> & { reference: ReferenceDocument };

interface ReferenceRow {
  id: string;
  number?: string;
  title?: string;
  version?: string;
  sha256?: string;
  status?: string;
  originalName?: string;
  pages?: number;
}

export const reference_of_row = (r: ReferenceRow): ReferenceDocument => ({
  id: r.id,
  number: String(r.number ?? ''),
  title: String(r.title ?? ''),
  version: r.version,
  sha256: String(r.sha256 ?? ''),
  status: r.status,
});

interface Passage {
  fileId: string;
  page: number;
  text?: string | null;
  block?: { bounds?: [number, number, number, number]; text?: string; method?: string } | null;
}

/** "Contenu des PDF": passages of the indexed pages, each opened on its page with its cited zone. */
export function ContentSearch(props: { onOpen: (o: Opening) => void; unindexed: number }) {
  const [content, setContent] = createSignal('');
  const [status, setStatus] = createSignal<string | null>(null);
  const [passages, setPassages] = createSignal<Passage[]>([]);
  const search = async (e: Event) => {
    e.preventDefault();
    if (!content().trim()) {
      setPassages([]);
      setStatus('Saisissez un terme pour rechercher dans les pages PDF indexées.');
      return;
    }
    setStatus('Recherche dans le contenu des PDF…');
    try {
      const reply = (await references_api.reference_search_text(content())) as { results?: Passage[] };
      const found = (reply.results ?? []).filter((p) => typeof p.fileId === 'string');
      setPassages(found);
      setStatus(found.length ? null : 'Aucun résultat dans les pages indexées disponibles.');
    } catch (failure) {
      setStatus(message_of(failure));
    }
  };
  const open = async (p: Passage) => {
    try {
      const row = (await references_api.get_reference(p.fileId, false)) as unknown as ReferenceRow;
      props.onOpen({
        reference: reference_of_row(row),
        initialPage: p.page,
        initialBounds: p.block?.bounds,
        initialCitationText: p.block?.text ?? p.text ?? undefined,
        initialCitationMethod: p.block?.method,
      });
    } catch (failure) {
      setStatus(message_of(failure));
    }
  };
  return (
    <section class="stack" aria-label="Contenu des PDF">
      <form class="assistant-form" onSubmit={search}>
        <div class="field">
          <label class="field-label" for="ref-content">Contenu des PDF</label>
          <input id="ref-content" class="input" type="search" value={content()} onInput={(e) => setContent(e.currentTarget.value)} />
        </div>
        <button type="submit" class="button secondary">
          Rechercher
        </button>
      </form>
      <Show when={status()}>
        <p class="card-note" role="status">{status()}</p>
      </Show>
      <Show when={unindexed_text(props.unindexed)}>{(text) => <p class="card-note" data-testid="ref-unindexed">{text()}</p>}</Show>
      <Show when={passages().length}>
        <ul class="record-list" aria-label="Passages trouvés">
          <For each={passages()}>
            {(p) => (
              <li>
                <button type="button" class="link-button" onClick={() => void open(p)}>
                  Page {p.page} · {p.block?.text ?? p.text ?? ''}
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </section>
  );
}

/** The flat list of the library's PDF files, searched by number, title, version and notes. */
export function FileList(props: { onOpen: (o: Opening) => void }) {
  const [query, setQuery] = createSignal('');
  const [rows, setRows] = createSignal<ReferenceRow[] | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const load = async (e?: Event) => {
    e?.preventDefault();
    try {
      setRows((await references_api.list_references(query())) as ReferenceRow[]);
      setError(null);
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  return (
    <details class="card" onToggle={(e) => e.currentTarget.open && rows() === null && void load()}>
      <summary class="card-title">Fichiers de la bibliothèque</summary>
      <form class="assistant-form" onSubmit={load}>
        <div class="field">
          <label class="field-label" for="ref-files">Rechercher un fichier</label>
          <input id="ref-files" class="input" type="search" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        </div>
        <button type="submit" class="button secondary">
          Rechercher
        </button>
      </form>
      <Show when={error()}>
        <p class="field-error" role="alert">{error()}</p>
      </Show>
      <Show when={rows()}>
        <ul class="record-list" aria-label="Fichiers">
          <For each={rows()!} fallback={<li class="card-text">Aucun fichier.</li>}>
            {(r) => (
              <li>
                <button type="button" class="link-button" onClick={() => props.onOpen({ reference: reference_of_row(r) })}>
                  {r.number} · {r.title} · {r.version}
                </button>
                <span class="card-note"> · {r.originalName}{r.status === 'withdrawn' ? ' · Retiré' : ''}</span>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </details>
  );
}

/** "Importer un catalogue": a local catalogue file and the PDFs it lists, brought in as one step. */
export function CatalogImport(props: { run: (f: () => Promise<unknown>, done?: string) => Promise<boolean>; notice: (t: string) => void }) {
  const pick = async () => {
    const path = await choose_file(FILE_DIALOGS.referenceCatalogue);
    if (!path) return;
    let reply: { imported?: number; existing?: number } | null = null;
    const ok = await props.run(async () => {
      reply = (await references_api.import_reference_catalog(path)) as typeof reply;
    });
    if (ok) props.notice(catalog_import_text(reply));
  };
  return (
    <button type="button" class="button secondary" onClick={() => void pick()}>
      Importer un catalogue
    </button>
  );
}
