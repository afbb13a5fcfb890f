// "Générer depuis un document du chantier": choose a project document (or a file), the pages and the
// categories; the pages are read on this workstation; the proposals are reviewed, then merged into the plan.
import { For, Show, createResource, createSignal, onCleanup } from 'solid-js';
import { Modal } from '../ui/modal';
import { toast_failure } from '../ui/toast';
import { choose_files } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { message_of } from '../bridge';
import type { Project } from '../api/projects';
import { geo_api, type SourceSummary } from '../api/geo';
import { management_api } from '../api/management';
import { current_version } from '../management/rules';
import { CATEGORIES, keep_for_categories, type Category, type GeoPlan, type PlanObject } from './model';
import { analyse_source, inspect_source, type AnalysisResult } from './reading/analysis';
import { NO_CATEGORY_MESSAGE, NO_PAGE_MESSAGE, NO_PROPOSAL_MESSAGE, merge_proposals, zones_as_annotations } from './reading/merge';
import { parse_pages } from './reading/words';
import type { SourcePage } from './reading/inspect';
import { FieldError } from '../ui/alerts';
import { Action, DialogActions } from '../ui/dialog_actions';
import './geo.css';

export const INTRO =
  'Quentrovia Studio analyse uniquement les pages ou feuilles sélectionnées, puis génère une proposition de situation géographique à contrôler avant utilisation.';
export const FROM_DOCUMENT =
  'Document repris des Données d’entrée. Aucune page lue avec ses zones : l’analyse lira les pages choisies sur ce poste.';

export function Generate(props: { project: Project; plan: GeoPlan; onClose: () => void; onMerged: (plan: GeoPlan) => void | Promise<void> }) {
  const [documents] = createResource(async () => {
    try {
      const l = await management_api.management_list(props.project.id);
      return l.items.filter((i) => i.document.section.startsWith('200.') && !i.document.archived && current_version(i.document)?.kind === 'pdf');
    } catch {
      return [];
    }
  });
  const [source, setSource] = createSignal<SourceSummary | null>(null);
  const [pages, setPages] = createSignal<SourcePage[] | null>(null);
  const [typed, setTyped] = createSignal('1');
  const [chosen, setChosen] = createSignal<Category[]>(CATEGORIES.map((c) => c.key));
  const [progress, setProgress] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [result, setResult] = createSignal<AnalysisResult | null>(null);
  const [rejected, setRejected] = createSignal<Set<string>>(new Set());
  const [busy, setBusy] = createSignal(false);
  let abort: AbortController | null = null;
  onCleanup(() => abort?.abort());

  const inspect = async (s: SourceSummary) => {
    setSource(s);
    setPages(null);
    setResult(null);
    try {
      setPages(await inspect_source(props.project.id, s));
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  const fromDocument = async (documentId: string, versionId: string) => {
    setError(null);
    try {
      await inspect(await geo_api.geo_import_document(props.project.id, documentId, versionId));
    } catch (failure) {
      toast_failure(failure);
    }
  };
  // Several files may be chosen at once: each is imported, then one of them is analysed at a time.
  const [imported, setImported] = createSignal<SourceSummary[]>([]);
  const analyseImported = async (s: SourceSummary) => {
    setError(null);
    await inspect(s);
  };
  const fromFile = async () => {
    setError(null);
    const paths = await choose_files(FILE_DIALOGS.geoSources);
    if (paths.length === 0) return;
    const got: SourceSummary[] = [];
    for (const path of paths) {
      try {
        got.push(await geo_api.geo_import(props.project.id, path));
      } catch (failure) {
        toast_failure(failure);
      }
    }
    if (got.length === 1) await analyseImported(got[0]);
    else setImported(got);
  };
  const run = async () => {
    const s = source();
    const ps = pages();
    setError(null);
    if (!s || !ps) return setError(NO_PAGE_MESSAGE);
    if (chosen().length === 0) return setError(NO_CATEGORY_MESSAGE);
    let list: number[];
    try {
      list = typed().trim() ? parse_pages(typed(), ps.length) : [];
    } catch (failure) {
      return setError(message_of(failure));
    }
    if (list.length === 0) return setError(NO_PAGE_MESSAGE);
    abort = new AbortController();
    setBusy(true);
    try {
      const r = await analyse_source({
        projectId: props.project.id,
        source: { id: s.id, name: s.name, hash: s.hash, kind: s.kind, document: s.document ? { id: s.document.id, versionId: s.document.versionId, title: s.document.title, indice: s.document.indice } : undefined },
        pages: list,
        signal: abort.signal,
        progress: setProgress,
      });
      const kept = zones_as_annotations(keep_for_categories(r.objects, chosen()));
      setResult({ ...r, objects: kept });
      setRejected(new Set<string>());
      if (kept.length === 0) setError(NO_PROPOSAL_MESSAGE);
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };
  const merge = () => {
    const r = result();
    const s = source();
    if (!r || !s) return;
    const accepted: PlanObject[] = r.objects.filter((o) => !rejected().has(o.id));
    const ids = new Set(accepted.map((o) => o.id));
    const cleaned = accepted.map((o) => ({
      ...o,
      trackId: o.trackId && ids.has(o.trackId) ? o.trackId : null,
      from: o.from && ids.has(o.from) ? o.from : null,
      to: o.to && ids.has(o.to) ? o.to : null,
    }));
    const withSource: GeoPlan = props.plan.sources.some((x) => x.id === s.id)
      ? props.plan
      : { ...props.plan, sources: [...props.plan.sources, { id: s.id, name: s.name, kind: s.kind, size: s.size, hash: s.hash }] };
    const merged = merge_proposals(withSource, cleaned);
    void props.onMerged({ ...merged, coverage: [...merged.coverage, ...r.coverage], warnings: r.warnings });
  };
  const toggle = (c: Category, on: boolean) => setChosen(on ? [...chosen(), c] : chosen().filter((x) => x !== c));

  return (
    <Modal title="Générer depuis un document du chantier" onClose={() => (busy() ? abort?.abort() : props.onClose())} wide>
      <div class="form-stack">
        <p class="dialog-text">{INTRO}</p>
        <Show when={!source()}>
          <h3 class="setting-title">Documents des Données d’entrée</h3>
          <Show when={(documents() ?? []).length > 0} fallback={<p class="card-text">Aucun plan technique, plan de pose ou plan d’implantation EXE en PDF dans les Données d’entrée.</p>}>
            <ul class="doc-list">
              <For each={documents() ?? []}>
                {(item) => (
                  <li class="doc-item">
                    <span>{item.document.title} · {current_version(item.document)?.name}</span>
                    <button type="button" class="button secondary" onClick={() => void fromDocument(item.id, current_version(item.document)!.id)}>Reprendre ce document</button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
          <Show when={imported().length > 1}>
            <h3 class="setting-title">Fichiers importés</h3>
            <ul class="doc-list">
              <For each={imported()}>
                {(s) => (
                  <li class="doc-item">
                    <span>{s.name}</span>
                    <button type="button" class="button secondary" onClick={() => void analyseImported(s)}>Analyser ce fichier</button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
          <button type="button" class="button secondary" onClick={() => void fromFile()}>Importer un fichier source</button>
        </Show>
        <Show when={source()}>
          {(s) => (
            <>
              <p class="card-text"><strong>{s().name}</strong></p>
              <Show when={s().document}>
                <p class="card-note">{FROM_DOCUMENT}</p>
              </Show>
              <Show when={pages()}>
                <ul class="geo-pages">
                  <For each={pages()!.slice(0, 30)}>{(pg) => <li>{pg.sheet ? `Feuille ${pg.number}` : `Page ${pg.number}`} · {pg.hint}</li>}</For>
                </ul>
                <div class="field">
                  <label class="field-label" for="geo-pages">Pages à analyser</label>
                  <input id="geo-pages" class="input" value={typed()} placeholder="1, 3-5" onInput={(e) => setTyped(e.currentTarget.value)} />
                </div>
                <fieldset class="fieldset">
                  <legend>Catégories d’objets</legend>
                  <For each={CATEGORIES}>
                    {(c) => (
                      <label class="check">
                        <input type="checkbox" checked={chosen().includes(c.key)} onChange={(e) => toggle(c.key, e.currentTarget.checked)} /> {c.label}
                      </label>
                    )}
                  </For>
                </fieldset>
                <DialogActions
                  actions={
                    <>
                      <Show when={busy()}>
                        <Action tone="secondary" onClick={() => abort?.abort()}>Annuler l’analyse</Action>
                      </Show>
                      <Action disabled={busy()} onClick={() => void run()}>Analyser</Action>
                    </>
                  }
                />
              </Show>
            </>
          )}
        </Show>
        <Show when={progress()}>
          <p class="card-note" role="status">{progress()}</p>
        </Show>
        <FieldError message={error()} />
        <Show when={result() && result()!.objects.length > 0}>
          <h3 class="setting-title">Revoir les propositions</h3>
          <ul class="geo-warnings" data-testid="geo-analysis-warnings">
            <For each={result()!.warnings}>{(w) => <li>{w}</li>}</For>
          </ul>
          <ul class="geo-coverage">
            <For each={result()!.coverage}>{(c) => <li>Page {c.page} · {c.method} · {c.count} objet{c.count > 1 ? 's' : ''}</li>}</For>
          </ul>
          <ul class="geo-proposals">
            <For each={result()!.objects}>
              {(o) => (
                <li>
                  <label class="check">
                    <input
                      type="checkbox"
                      checked={!rejected().has(o.id)}
                      onChange={(e) => {
                        const next = new Set(rejected());
                        if (e.currentTarget.checked) next.delete(o.id);
                        else next.add(o.id);
                        setRejected(next);
                      }}
                    />
                    {o.kind} · {o.label}{o.pk ? ` · ${o.pk}` : ''}
                  </label>
                </li>
              )}
            </For>
          </ul>
          <DialogActions onConfirm={merge}>Éditer et exporter</DialogActions>
        </Show>
      </div>
    </Modal>
  );
}
