// "Outils": the PDF reader of this workstation; the field calculators come in a later step.
import { Show, createSignal, createUniqueId, lazy, Suspense } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { FileText } from '../ui/icons';
import type { PdfFile } from '../pdf/pdf_viewer';

const PdfViewer = lazy(() => import('../pdf/pdf_viewer').then((m) => ({ default: m.PdfViewer })));

export function Tools() {
  const id = createUniqueId();
  const [file, setFile] = createSignal<PdfFile | null>(null);
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Outils" subtitle="Les outils du technicien sur ce poste." />
      <div class="settings-grid">
        <article class="card">
          <h2 class="card-title">
            <FileText size={18} aria-hidden="true" /> Lecteur PDF
          </h2>
          <p class="card-text">Ouvrez un PDF de ce poste : recherche dans le texte, vignettes des pages, zoom et rotation.</p>
          <label class="button primary file-button">
            Ouvrir un PDF
            <input
              type="file"
              accept="application/pdf,.pdf"
              class="visually-hidden"
              onChange={(e) => {
                const f = e.currentTarget.files?.[0];
                e.currentTarget.value = '';
                if (f) setFile({ key: f.name, title: f.name, load: async () => new Uint8Array(await f.arrayBuffer()) });
              }}
            />
          </label>
        </article>
        <article class="card">
          <h2 class="card-title">Calculateurs de terrain</h2>
          <span class="badge badge-info">Bientôt disponible</span>
          <p class="card-text">Cet espace fait partie des prochaines étapes de développement.</p>
        </article>
      </div>
      <Show when={file()}>
        {(f) => (
          <Suspense fallback={<p role="status">Ouverture du PDF… Téléchargement si nécessaire.</p>}>
            <PdfViewer file={f()} onClose={() => setFile(null)} />
          </Suspense>
        )}
      </Show>
    </section>
  );
}
