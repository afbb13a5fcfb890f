// "Outils": the field calculators (run in the page, no command, no network) and the PDF reader of this workstation.
import { For, Match, Show, Switch, createEffect, createSignal, createUniqueId, lazy, on, Suspense } from 'solid-js';
import { FileText } from '../ui/icons';
import type { PdfFile } from '../pdf/pdf_viewer';
import { TOOLS, tool_by_id } from '../tools/catalogue';
import { Breadcrumb, focus_heading } from '../tools/fields';
import { InsulationTool } from '../tools/insulation_tool';
import { FaultTool } from '../tools/fault_tool';
import { TransfoTool } from '../tools/transfo_tool';
import { register_route, split_path } from '../nav/routes';
import '../tools/tools.css';

const PdfViewer = lazy(() => import('../pdf/pdf_viewer').then((m) => ({ default: m.PdfViewer })));

const [openTool, setOpenTool] = createSignal<string | null>(null);

register_route('Outils', {
  path: () => openTool() ?? '',
  restore: (path) => setOpenTool(tool_by_id(split_path(path)[0])?.id ?? null),
});

function Catalogue() {
  const id = createUniqueId();
  const [file, setFile] = createSignal<PdfFile | null>(null);
  return (
    <section class="page" aria-labelledby={id}>
      <header class="page-header">
        <div>
          <p class="eyebrow">Modules métier</p>
          <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
            Outils
          </h1>
          <p class="page-subtitle">Calculateurs de terrain, rapides et fiables, utilisables sans connexion.</p>
        </div>
        <div class="tool-header-badges">
          <span class="badge badge-success">Calcul local</span>
          <span class="badge badge-info">{TOOLS.length} outils</span>
        </div>
      </header>
      <ul class="tool-grid">
        <For each={TOOLS}>
          {(t) => (
            <li class="card tool-card">
              <p class="eyebrow">{t.kicker}</p>
              <h2 class="card-title">{t.title}</h2>
              <p class="card-text">{t.description}</p>
              <ul class="tool-tags" aria-label="Mots-clés">
                <For each={t.tags}>{(tag) => <li class="tool-tag">{tag}</li>}</For>
              </ul>
              <button type="button" class="button primary" onClick={() => setOpenTool(t.id)}>
                Ouvrir l’outil<span class="visually-hidden"> {t.title}</span>
              </button>
            </li>
          )}
        </For>
      </ul>
      <article class="card">
        <h2 class="card-title">
          <FileText size={18} aria-hidden="true" /> Lecteur PDF
        </h2>
        <p class="card-text">Ouvrez un PDF de ce poste : recherche dans le texte, vignettes des pages, zoom et rotation.</p>
        <div>
          <label class="button secondary file-button">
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
        </div>
      </article>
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

export function Tools() {
  const id = createUniqueId();
  createEffect(on(openTool, focus_heading, { defer: true }));
  return (
    <Show when={tool_by_id(openTool())} fallback={<Catalogue />}>
      {(tool) => (
        <section class="page tool-page" aria-labelledby={id}>
          <Breadcrumb root="Outils" title={tool().title} onRoot={() => setOpenTool(null)} />
          <header class="page-header">
            <div>
              <p class="eyebrow">{tool().kicker}</p>
              <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
                {tool().title}
              </h1>
            </div>
          </header>
          <Switch>
            <Match when={tool().id === 'insulation'}>
              <InsulationTool />
            </Match>
            <Match when={tool().id === 'defaut-isolement'}>
              <FaultTool />
            </Match>
            <Match when={tool().id === 'transfo-feux'}>
              <TransfoTool />
            </Match>
          </Switch>
        </section>
      )}
    </Show>
  );
}
