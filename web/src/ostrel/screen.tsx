// The area "O.S.T.R.E.L": questions about the railway references answered by the assistant's own layers
// (greetings, glossary, memos, NS1 symbols, procedures) and then by the sourced answers of the knowledge
// engine, with citations that open the cited PDF page; and the search of one project's documents.
import { For, Match, Show, Switch, createEffect, createSignal, createUniqueId, on, onCleanup, onMount } from 'solid-js';
import { ostrel_api, type Discussion, type Passage, type ExplainReply } from '../api/ostrel';
import { ns1_api } from '../api/ns1';
import { procedures_api } from '../api/procedures';
import { references_api } from '../api/references';
import { projects_api, type Project } from '../api/projects';
import { project_knowledge_api, type KnowledgeHit } from '../api/project_knowledge';
import { message_of } from '../bridge';
import { PageHeader } from '../ui/page_header';
import { PdfViewer, type PdfFile } from '../pdf/pdf_viewer';
import { glossary } from '../glossary/store';
import { format_symbol, symbol_digits } from '../ns1/model';
import {
  NOT_RAILWAY, TOO_LONG, designation_in_question, greeting_answer, is_railway_query, local_answer, question_too_long,
  symbol_in_question,
} from './builtin';
import '../library.css';
import { FieldError, Notice } from '../ui/alerts';

type Status = 'pending' | 'complete' | 'interrupted' | 'error';
interface Exchange {
  id: string;
  question: string;
  status: Status;
  attempt: string;
  text: string;
  alert: boolean;
  model: string;
  passages: Passage[];
  citations: number[];
  error: string;
  note: string;
}

const MAX_EXCHANGES = 20;
type Scope = 'all' | 'last' | 'selection';
const SCOPES: { id: Scope; label: string }[] = [
  { id: 'all', label: 'Tous les référentiels autorisés' },
  { id: 'last', label: 'Référentiel ouvert (dernier consulté)' },
  { id: 'selection', label: 'Sélection à préciser' },
];

export function AssistantScreen(props: { active: boolean }) {
  const id = createUniqueId();
  const [space, setSpace] = createSignal<'discussion' | 'documents'>('discussion');
  return (
    <section class="page assistant" aria-labelledby={id}>
      <PageHeader id={id} title="O.S.T.R.E.L" subtitle="Votre assistant ferroviaire" />
      <div role="tablist" class="tab-bar" aria-label="Espaces de l’assistant">
        <button type="button" role="tab" class="tab" aria-selected={space() === 'discussion'} onClick={() => setSpace('discussion')}>
          Discussion
        </button>
        <button type="button" role="tab" class="tab" aria-selected={space() === 'documents'} onClick={() => setSpace('documents')}>
          Documents du chantier
        </button>
      </div>
      <Switch>
        <Match when={space() === 'discussion'}>
          <DiscussionSpace active={props.active} />
        </Match>
        <Match when={space() === 'documents'}>
          <ProjectDocuments />
        </Match>
      </Switch>
    </section>
  );
}

function DiscussionSpace(props: { active: boolean }) {
  const [exchanges, setExchanges] = createSignal<Exchange[]>([]);
  const [question, setQuestion] = createSignal('');
  const [scope, setScope] = createSignal<Scope>('all');
  const [notice, setNotice] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [pdf, setPdf] = createSignal<{ file: PdfFile; page: number } | null>(null);
  // Answers of a cleared or replaced conversation are dropped.
  let conversation = 0;
  let running: Exchange | null = null;

  const update = (exchangeId: string, f: (e: Exchange) => Exchange) =>
    setExchanges((list) => list.map((e) => (e.id === exchangeId ? f(e) : e)));

  const discussion = (): Discussion => ({
    turns: exchanges()
      .filter((e) => e.status === 'complete' && e.text)
      .slice(-4)
      .map((e) => ({ question: e.question, answer: e.text.slice(0, 1000) })),
    documents: [],
  });

  const stop = async (silent = false) => {
    const r = running;
    if (!r) return;
    running = null;
    update(r.id, (e) => ({ ...e, status: 'interrupted', note: 'Réponse interrompue.' }));
    try {
      await ostrel_api.ostrel_cancel(r.attempt);
    } catch {
      if (!silent) update(r.id, (e) => ({ ...e, note: 'Réponse interrompue ; arrêt du moteur central non confirmé.' }));
    }
  };

  createEffect(
    on(
      () => props.active,
      (active) => {
        if (!active) void stop(true);
      },
    ),
  );
  onCleanup(() => void stop(true));

  const new_conversation = async () => {
    conversation += 1;
    const r = running;
    running = null;
    setExchanges([]);
    setNotice(null);
    if (r) {
      try {
        await ostrel_api.ostrel_cancel(r.attempt);
      } catch {
        setNotice('Nouvelle conversation ouverte ; arrêt du moteur précédent non confirmé.');
      }
    }
  };

  const change_scope = (s: Scope) => {
    setScope(s);
    conversation += 1;
    setExchanges([]);
    setNotice('Périmètre modifié ; contexte précédent effacé.');
  };

  const begin = (q: string): Exchange | null => {
    setError(null);
    if (question_too_long(q)) {
      setError(TOO_LONG);
      return null;
    }
    if (!q.trim() || running) return null;
    const e: Exchange = {
      id: crypto.randomUUID(),
      question: q,
      status: 'pending',
      attempt: crypto.randomUUID(),
      text: '',
      alert: false,
      model: '',
      passages: [],
      citations: [],
      error: '',
      note: '',
    };
    setExchanges((list) => [...list, e].slice(-MAX_EXCHANGES));
    setQuestion('');
    return e;
  };

  const finish = (e: Exchange, mine: number, f: (x: Exchange) => Exchange) => {
    if (mine !== conversation || running?.id !== e.id) return;
    running = null;
    update(e.id, f);
  };

  const ask = async () => {
    const q = question();
    const e = begin(q);
    if (!e) return;
    const mine = conversation;
    running = e;
    const done = (text: string, model: string, extra: Partial<Exchange> = {}) =>
      finish(e, mine, (x) => ({ ...x, status: 'complete', text, model, ...extra }));

    const own = greeting_answer(q);
    if (own) return done(own.text, own.model);
    const noDocuments = scope() !== 'selection';
    if (noDocuments) {
      const local = local_answer(q, glossary().entries);
      if (local) return done(local.text, local.source ?? local.model, { alert: local.status !== 'answered' });
      const symbol = await symbol_answer(q);
      if (symbol) return done(symbol, 'Catalogue NS1');
      const procedure = await procedure_answer(q);
      if (procedure) return done(procedure, 'Modes opératoires');
    }
    if (running?.id !== e.id || mine !== conversation) return;
    try {
      const first = await ostrel_api.ostrel_explain(q, e.attempt, discussion(), true);
      let reply: ExplainReply = first;
      if (first.passages.length) reply = await ostrel_api.ostrel_explain(q, e.attempt, discussion(), false);
      const status = reply.answer?.status ?? 'insufficient_evidence';
      const text = reply.answer?.text || (reply.passages.length ? '' : 'Aucun passage trouvé. Précisez votre recherche ou actualisez les référentiels.');
      done(text, reply.model ?? '', {
        passages: reply.passages,
        citations: reply.answer?.citations ?? [],
        alert: status.startsWith('verification_') || status === 'insufficient_evidence',
      });
    } catch (failure) {
      finish(e, mine, (x) => ({ ...x, status: 'error', error: message_of(failure) }));
    }
  };

  const search = async () => {
    const q = question();
    if (!is_railway_query(q) && q.trim()) {
      setError(NOT_RAILWAY);
      return;
    }
    const e = begin(q);
    if (!e) return;
    const mine = conversation;
    running = e;
    try {
      const reply = await ostrel_api.ostrel_search(q, discussion());
      const head = `Corpus central ${reply.version} · ${reply.mode === 'hybrid' ? 'recherche hybride' : 'recherche lexicale (encodage indisponible)'} · 20 passages au maximum.`;
      const tail = reply.passages.length ? 'Passages à vérifier dans leur contexte.' : 'Aucun passage trouvé. Précisez votre recherche ou actualisez les référentiels.';
      finish(e, mine, (x) => ({ ...x, status: 'complete', text: `${head} ${tail}`, passages: reply.passages, citations: reply.passages.map((p) => p.number) }));
    } catch {
      try {
        const local = await references_api.reference_search_text(q, discussion());
        const found = (local.passages ?? []) as unknown as Passage[];
        const tail = found.length ? 'Passages à vérifier dans leur contexte.' : 'Aucun passage trouvé. Précisez votre recherche ou actualisez les référentiels.';
        finish(e, mine, (x) => ({
          ...x,
          status: 'complete',
          text: `Recherche centrale indisponible. Repli sur les seuls index locaux autorisés. Recherche locale : couverture limitée aux index installés. ${tail}`,
          passages: found,
          citations: found.map((p) => p.number),
        }));
      } catch (failure) {
        finish(e, mine, (x) => ({ ...x, status: 'error', error: message_of(failure) }));
      }
    }
  };

  const open_source = async (p: Passage) => {
    const proof = p.proof;
    if (!proof || !proof.fileId) {
      setError('Référence introuvable.');
      return;
    }
    if (!(proof.page >= 1)) {
      setError('Page source invalide.');
      return;
    }
    const load = async () => references_api.read_reference_pdf(proof.fileId);
    let bytes: Uint8Array;
    try {
      bytes = await load();
    } catch {
      setNotice('Actualisation du catalogue pour ouvrir la source…');
      try {
        await references_api.reference_remote_sync();
        bytes = await load();
      } catch {
        setError('Cette édition a changé ou a été retirée. Actualisez les sources avant de l’ouvrir.');
        return;
      }
    }
    setNotice('Localisation précise indisponible ; ouverture de la page source.');
    setPdf({ file: { key: `${proof.fileId}:${proof.page}`, title: 'Page citée', subtitle: `Page ${proof.page}`, load: async () => bytes }, page: proof.page });
  };

  return (
    <div class="stack">
      <div class="toolbar">
        <div class="field">
          <label class="field-label" for="ostrel-scope">Périmètre</label>
          <select id="ostrel-scope" class="input select" value={scope()} onChange={(e) => change_scope(e.currentTarget.value as Scope)}>
            <For each={SCOPES}>{(s) => <option value={s.id}>{s.label}</option>}</For>
          </select>
        </div>
        <button type="button" class="button secondary" onClick={() => void new_conversation()}>
          Nouvelle conversation
        </button>
      </div>
      <Notice message={notice()} />
      <ol class="assistant-log" aria-label="Conversation" aria-live="polite">
        <For each={exchanges()}>
          {(e) => (
            <li class="stack">
              <p class="assistant-question">{e.question}</p>
              <div class="assistant-answer" data-testid="assistant-answer" data-status={e.status}>
                <Switch>
                  <Match when={e.status === 'pending'}>
                    <p role="status">Recherche en cours…</p>
                  </Match>
                  <Match when={e.status === 'error'}>
                    <p class="field-error" role="alert">{e.error}</p>
                  </Match>
                  <Match when={e.status === 'interrupted'}>
                    <p class="card-note">{e.note}</p>
                  </Match>
                  <Match when={e.status === 'complete'}>
                    <p class="pre-line" classList={{ 'alert alert-amber': e.alert }} role={e.alert ? 'alert' : undefined}>
                      {e.text}
                    </p>
                    <Show when={e.model && e.model !== 'ostrel-local'}>
                      <p class="card-note">Source : {e.model}</p>
                    </Show>
                    <Show when={e.citations.length}>
                      <ul class="record-list">
                        <For each={e.passages.filter((p) => e.citations.includes(p.number))}>
                          {(p) => (
                            <li>
                              <p class="card-text">[{p.number}] {p.proof?.text}</p>
                              <button type="button" class="link-button" onClick={() => void open_source(p)}>
                                Ouvrir la page {p.proof?.page}
                              </button>
                            </li>
                          )}
                        </For>
                      </ul>
                    </Show>
                  </Match>
                </Switch>
              </div>
            </li>
          )}
        </For>
      </ol>
      <form
        class="assistant-form"
        onSubmit={(e) => {
          e.preventDefault();
          void ask();
        }}
      >
        <div class="field">
          <label class="field-label" for="ostrel-question">Votre question</label>
          <input
            id="ostrel-question"
            class="input"
            autocomplete="off"
            placeholder="Un équipement, un sigle, un symbole, une règle…"
            value={question()}
            onInput={(e) => setQuestion(e.currentTarget.value)}
          />
        </div>
        <button type="submit" class="button primary">
          Demander
        </button>
        <button type="button" class="button secondary" onClick={() => void search()}>
          Rechercher les passages
        </button>
        <Show when={exchanges().some((x) => x.status === 'pending')}>
          <button type="button" class="button secondary" onClick={() => void stop()}>
            Arrêter
          </button>
        </Show>
      </form>
      <FieldError message={error()} />
      <Show when={pdf()}>{(p) => <PdfViewer file={p().file} initialPage={p().page} onClose={() => setPdf(null)} />}</Show>
    </div>
  );
}

/** What the NS1 catalogue says of a symbol or an NS1 designation named in the question. */
async function symbol_answer(question: string): Promise<string | null> {
  const symbol = symbol_in_question(question);
  const designation = symbol ? null : designation_in_question(question);
  if (!symbol && !designation) return null;
  try {
    const manual = await ns1_api.symbols(true, null).catch(() => null);
    if (symbol) {
      const hits = (manual?.entries ?? []).filter((e) => symbol_digits(e.symbol) === symbol);
      if (!hits.length) return null;
      const rows = await ns1_api.rows(hits.map((h) => h.rowId));
      if (!rows.length) return null;
      return rows
        .map((r) => `Symbole ${format_symbol(symbol)} : ${r.row.cells[1] || r.row.cells[0]} · repère ${r.row.cells[2]} · code ${r.row.cells[4]}`)
        .join('\n');
    }
    const rows = await ns1_api.search(designation!, '', '');
    const lines = rows.slice(0, 5).flatMap((r) => {
      const m = (manual?.entries ?? []).find((e) => e.rowId.replace(/^official-/, '') === r.id.replace(/^official-/, ''));
      return m ? [`${r.row.cells[1] || r.row.cells[0]} · repère ${r.row.cells[2]} : symbole ${format_symbol(m.symbol)}`] : [];
    });
    return lines.length ? lines.join('\n') : null;
  } catch {
    return null;
  }
}

/** A synthesis of the procedures, when they answer. */
async function procedure_answer(question: string): Promise<string | null> {
  for (const search of [procedures_api.procedure_remote_search, procedures_api.procedure_search]) {
    try {
      const reply = await search(question);
      if (reply.synthesis?.text) return reply.synthesis.text;
      if (reply.items?.length) return null;
    } catch {
      // The next layer answers.
    }
  }
  return null;
}

function ProjectDocuments() {
  const [projects, setProjects] = createSignal<Project[] | null>(null);
  const [projectId, setProjectId] = createSignal('');
  const [query, setQuery] = createSignal('');
  const [message, setMessage] = createSignal<string | null>(null);
  const [hits, setHits] = createSignal<KnowledgeHit[] | null>(null);
  const [summary, setSummary] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  let expiry: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  onCleanup(() => clearTimeout(expiry));

  const load_projects = async () => {
    try {
      const list = await projects_api.list_projects();
      setProjects(list);
      if (projectId() && !list.some((p) => p.id === projectId())) setProjectId('');
    } catch (failure) {
      setProjects([]);
      setMessage(message_of(failure));
    }
  };
  onMount(() => void load_projects());

  /** The project's access, checked before each step; a future expiry arms the clearing of the view. */
  const check_access = async (pid: string): Promise<boolean> => {
    try {
      const access = await project_knowledge_api.project_knowledge_access(pid);
      clearTimeout(expiry);
      if (access.expiresAt) {
        const left = Date.parse(access.expiresAt) - Date.now();
        if (left <= 0) {
          setMessage('Autorisation expirée : synchronisez ce chantier.');
          return false;
        }
        expiry = setTimeout(() => {
          setHits(null);
          setMessage('Autorisation locale arrivée à échéance. Synchronisez avant de consulter ce chantier.');
        }, Math.min(left, 2_147_483_647));
      }
      return true;
    } catch {
      setMessage('L’accès à ce chantier a été retiré ou doit être actualisé. Les données sont conservées.');
      return false;
    }
  };

  const prepare = async () => {
    const pid = projectId();
    if (!pid || !(await check_access(pid))) return;
    setBusy(true);
    setMessage(null);
    try {
      let batches = 0;
      let remaining = 0;
      for (; batches < 100; ++batches) {
        const r = await project_knowledge_api.project_knowledge_prepare(pid);
        remaining = r.remaining ?? 0;
        if (r.done || remaining === 0) break;
      }
      if (pid !== projectId()) return;
      setMessage(
        remaining === 0
          ? 'Préparation terminée pour cette source.'
          : batches >= 100
            ? 'Préparation en pause après 100 lots. Reprenez pour traiter les documents manquants.'
            : `${remaining} documents restent à préparer. Les lots terminés sont conservés.`,
      );
    } catch (failure) {
      setMessage(message_of(failure));
    } finally {
      setBusy(false);
    }
  };

  const search = async (e: Event) => {
    e.preventDefault();
    const pid = projectId();
    if (!pid) {
      setMessage('Sélectionnez le chantier à consulter avant de rechercher.');
      return;
    }
    if (!(await check_access(pid))) return;
    const n = ++generation;
    setBusy(true);
    setMessage(null);
    try {
      const r = await project_knowledge_api.project_knowledge_search(pid, query());
      if (n !== generation || pid !== projectId()) return;
      setHits(r.items ?? []);
      setSummary(
        `${r.indexedArchives ?? 0} / ${r.totalArchives ?? 0} dernières archives indexées · ${r.partial ? 'Résultats ou index partiels' : 'Index disponible pour ce périmètre'}`,
      );
    } catch (failure) {
      if (n === generation) setMessage(message_of(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="stack">
      <h2 class="section-title">Retrouver un document du chantier</h2>
      <p class="card-text">
        Cette recherche porte sur les fiches ITE, les repères enregistrés, les pages préparées des PDF et images associés aux plans et les documents du chantier lus par OCR (Management, Données d’entrée) du chantier autorisé. Les sources restent dans leur chantier et ne sont pas envoyées au moteur de génération.
      </p>
      <Show when={projects()} fallback={<p class="card-text" role="status">Chargement des chantiers autorisés…</p>}>
        <Show
          when={projects()!.length > 0}
          fallback={<p class="card-text">Aucun chantier autorisé n’est disponible sur ce profil. Actualisez vos droits depuis la synchronisation de l’application.</p>}
        >
          <div class="toolbar">
            <div class="field">
              <label class="field-label" for="pk-project">Chantier à consulter</label>
              <select id="pk-project" class="input select" value={projectId()} onChange={(e) => { setProjectId(e.currentTarget.value); setHits(null); }}>
                <option value="">Choisissez un chantier</option>
                <For each={projects()}>{(p) => <option value={p.id}>{`${p.number} · ${p.name}`}</option>}</For>
              </select>
            </div>
            <button type="button" class="button secondary" onClick={() => void load_projects()}>
              Actualiser les chantiers
            </button>
          </div>
        </Show>
      </Show>
      <details>
        <summary>Sources disponibles et préparation</summary>
        <p class="card-text">PDF archivés présents sur ce poste</p>
        <button type="button" class="button secondary" disabled={busy() || !projectId()} onClick={() => void prepare()}>
          Préparer la recherche
        </button>
      </details>
      <form class="assistant-form" onSubmit={search}>
        <div class="field">
          <label class="field-label" for="pk-query">Recherche dans ce chantier</label>
          <input id="pk-query" class="input" maxLength={200} placeholder="Repère, mesure ou terme de la fiche" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        </div>
        <button type="submit" class="button primary" disabled={busy()}>
          Rechercher
        </button>
      </form>
      <Notice message={message()} />
      <Show when={hits()}>
        <p class="card-note">{summary()}</p>
        <Show
          when={hits()!.length > 0}
          fallback={<p class="card-text">Aucun passage trouvé dans ce périmètre. Cela ne prouve pas l’absence d’information dans les autres documents.</p>}
        >
          <ul class="record-list">
            <For each={hits()}>
              {(h) => (
                <li class="card">
                  <p class="card-title">
                    {h.documentNumber} · révision {h.revision}
                  </p>
                  <p class="card-note">Archive PDF locale · Version conservée localement</p>
                  <p class="card-text">{h.text}</p>
                  <p class="card-note">Provenance du passage · Champ : {h.locator} · Empreinte extraction : {h.extractionSha}</p>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
    </div>
  );
}
