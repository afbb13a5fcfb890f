// The state of "Documents du chantier": the authorised projects, the chosen source, its preparation in
// batches (which the user may pause after the current batch), the search over every command of that source,
// and the opening of one result. Every step first checks the project's access; the answers of a project
// that is no longer the current one are dropped.
import { createSignal, onCleanup } from 'solid-js';
import { message_of } from '../bridge';
import { management_api } from '../api/management';
import { projects_api, reachable, type Project } from '../api/projects';
import { project_knowledge_api, type KnowledgeBatch, type KnowledgeSearch } from '../api/project_knowledge';
import { prepare_private_pages } from './private_pages';
import { access_withdrawn, on_access_changed } from '../session/project_access';
import { limitations_of, pages_line, results_of, summary_of, type Result, type SourceId } from './project_search';

export const MAX_BATCHES = 100;
export const NO_ACCESS = 'L’accès à ce chantier a été retiré ou doit être actualisé. Les données sont conservées.';
export const PAUSED = 'Traitement interrompu après le lot en cours. Les lots terminés restent disponibles ; vous pouvez reprendre la préparation.';

export function create_project_documents() {
  const [projects, setProjects] = createSignal<Project[] | null>(null);
  // The whole listing, for the line of the projects held back on this workstation, which are not offered.
  const [listed, setListed] = createSignal<Project[] | null>(null);
  const [projectId, setProjectId] = createSignal('');
  const [source, setSource] = createSignal<SourceId>('workstation');
  const [query, setQuery] = createSignal('');
  const [message, setMessage] = createSignal<string | null>(null);
  const [results, setResults] = createSignal<Result[] | null>(null);
  const [summary, setSummary] = createSignal<{ line: string; pages: string | null; limits: string[] } | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [preparing, setPreparing] = createSignal(false);
  const [opened, setOpened] = createSignal<Result | null>(null);
  let pause = false;
  let expiry: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  onCleanup(() => clearTimeout(expiry));

  const clear = () => {
    // A search still running is dropped with its busy state: its answer is no longer applied.
    generation += 1;
    setBusy(false);
    setResults(null);
    setSummary(null);
    setOpened(null);
  };
  const choose_project = (id: string) => {
    setProjectId(id);
    clear();
  };
  const choose_source = (id: SourceId) => {
    setSource(id);
    clear();
  };

  const load_projects = async () => {
    try {
      const all = await projects_api.list_projects();
      const list = reachable(all);
      setListed(all);
      setProjects(list);
      if (projectId() && !list.some((p) => p.id === projectId())) choose_project('');
    } catch (failure) {
      setProjects([]);
      setMessage(message_of(failure));
    }
  };

  /** The project's access, checked before each step; a future expiry arms the clearing of the view. */
  const check_access = async (pid: string): Promise<boolean> => {
    try {
      const access = await project_knowledge_api.project_knowledge_access(pid);
      clearTimeout(expiry);
      if (access.expiresAt) {
        const at = typeof access.expiresAt === 'number' ? access.expiresAt * 1000 : Date.parse(String(access.expiresAt));
        const left = at - Date.now();
        if (left <= 0) {
          setMessage('Autorisation expirée : synchronisez ce chantier.');
          return false;
        }
        expiry = setTimeout(() => {
          clear();
          setMessage('Autorisation locale arrivée à échéance. Synchronisez avant de consulter ce chantier.');
        }, Math.min(left, 2_147_483_647));
      }
      return true;
    } catch {
      setMessage(NO_ACCESS);
      return false;
    }
  };

  // The project's access withdrawn: the search is reset (a preparation running stops at its next batch) and the
  // projects read again.
  onCleanup(
    on_access_changed(async (change) => {
      const pid = projectId();
      if (!pid || !(await access_withdrawn(change, pid)) || pid !== projectId()) return;
      clearTimeout(expiry);
      choose_project('');
      setMessage(NO_ACCESS);
      void load_projects();
    }),
  );

  /** Runs one preparation command in batches until it is done, paused or at the batch limit. */
  const batches = async (pid: string, step: () => Promise<KnowledgeBatch>): Promise<'done' | 'paused' | 'limit' | number> => {
    for (let n = 0; n < MAX_BATCHES; n += 1) {
      const r = await step();
      if (pid !== projectId()) throw new Error('stale');
      if (r.done || (r.remaining ?? 0) === 0) return 'done';
      if (pause) return 'paused';
      if (n === MAX_BATCHES - 1) return 'limit';
      if (!(r.prepared ?? 0)) return r.remaining ?? 0;
    }
    return 'limit';
  };

  const prepare = async () => {
    const pid = projectId();
    if (!pid || preparing() || !(await check_access(pid))) return;
    pause = false;
    setPreparing(true);
    setMessage(null);
    const s = source();
    try {
      const steps: (() => Promise<KnowledgeBatch>)[] =
        s === 'workstation'
          ? [() => project_knowledge_api.records_prepare(pid), () => project_knowledge_api.project_knowledge_prepare(pid)]
          : s === 'archives'
            ? [() => project_knowledge_api.project_knowledge_prepare(pid)]
            : s === 'versions'
              ? [() => project_knowledge_api.records_prepare(pid)]
              : [() => project_knowledge_api.remote<KnowledgeBatch>(pid, 'prepare')];
      for (const step of steps) {
        const outcome = await batches(pid, step);
        if (outcome === 'paused') return setMessage(PAUSED);
        if (outcome === 'limit') return setMessage('Préparation en pause après 100 lots. Reprenez pour traiter les documents manquants.');
        if (typeof outcome === 'number') return setMessage(`${outcome} documents restent à préparer. Les lots terminés sont conservés.`);
      }
      if (s === 'workstation') {
        const ended = await prepare_private_pages(pid, { stopped: () => pause || pid !== projectId(), progress: (t) => pid === projectId() && setMessage(t) });
        if (pid === projectId()) setMessage(ended);
      } else {
        setMessage('Préparation terminée pour cette source. Les sources sélectionnées sont prêtes pour la recherche. Aucun document n’a été téléversé.');
      }
    } catch (failure) {
      if (pid === projectId() && message_of(failure) !== 'stale') setMessage(message_of(failure));
    } finally {
      setPreparing(false);
    }
  };

  const search = async () => {
    const pid = projectId();
    if (!pid) return setMessage('Sélectionnez le chantier à consulter avant de rechercher.');
    const q = query().trim();
    if (!q) return;
    if (!(await check_access(pid))) return;
    const n = ++generation;
    const s = source();
    setBusy(true);
    setMessage(null);
    setOpened(null);
    try {
      const optional = (p: Promise<KnowledgeSearch>) => p.catch(() => null);
      let replies: (KnowledgeSearch | null)[];
      let found: Result[];
      if (s === 'workstation') {
        const [records, geo, pages, documents] = await Promise.all([
          project_knowledge_api.records_search(pid, q),
          optional(project_knowledge_api.geo_search(pid, q)),
          optional(project_knowledge_api.documents_search(pid, q)),
          optional(management_api.management_search(pid, q) as Promise<KnowledgeSearch>),
        ]);
        replies = [records, geo, pages, documents];
        found = [...results_of(documents, 'document'), ...results_of(pages, 'private'), ...results_of(geo, 'marker'), ...results_of(records, 'version')];
        setSummary({ line: summary_of(s, replies), pages: pages_line(pages), limits: limitations_of(replies, found) });
      } else if (s === 'archives') {
        const r = await project_knowledge_api.project_knowledge_search(pid, q);
        replies = [r];
        found = results_of(r, 'archive');
      } else if (s === 'versions') {
        const r = await project_knowledge_api.records_search(pid, q);
        replies = [r];
        found = results_of(r, 'version');
      } else {
        const [versions, plans] = await Promise.all([
          project_knowledge_api.remote(pid, 'search', { query: q }),
          optional(project_knowledge_api.remote(pid, 'geo_search', { query: q })),
        ]);
        replies = [versions, plans];
        found = [...results_of(versions, 'version', true), ...results_of(plans, 'marker', true)];
      }
      if (n !== generation || pid !== projectId()) return;
      if (s !== 'workstation') setSummary({ line: summary_of(s, replies), pages: null, limits: limitations_of(replies, found) });
      setResults(found);
    } catch (failure) {
      if (n === generation) setMessage(message_of(failure));
    } finally {
      if (n === generation) setBusy(false);
    }
  };

  /** Opens a result once the access is checked again; the view reads its own source. */
  const open = async (r: Result) => {
    const pid = projectId();
    if (!pid || !(await check_access(pid)) || pid !== projectId()) return;
    setOpened(r);
  };

  return {
    projects, listed, projectId, source, query, setQuery, message, setMessage, results, summary, busy, preparing, opened, setOpened,
    load_projects, choose_project, choose_source, prepare, search, open, stop: () => (pause = true),
  };
}
export type ProjectDocumentsState = ReturnType<typeof create_project_documents>;
