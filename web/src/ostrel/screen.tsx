// The area "O.S.T.R.E.L": questions about the railway references answered by the assistant's own layers
// (greetings, glossary, memos, NS1 symbols, procedures) and then by the sourced answers of the knowledge
// engine, with citations that open the cited PDF page; and the search of one project's documents.
import { For, Match, Show, Switch, createEffect, createSignal, createUniqueId, on, onCleanup, onMount } from 'solid-js';
import { ostrel_api, type Discussion, type Passage, type ExplainReply } from '../api/ostrel';
import { references_api } from '../api/references';
import { message_of } from '../bridge';
import { PageHeader } from '../ui/page_header';
import { PdfViewer, type PdfFile } from '../pdf/pdf_viewer';
import { glossary } from '../glossary/store';
import { NOT_RAILWAY, TOO_LONG, greeting_answer, is_railway_query, local_answer, question_too_long } from './builtin';
import { procedure_answer, symbol_answer } from './answers';
import { ExchangeLog, type Exchange } from './exchange_log';
import { discussion_context, discussion_file_id, local_passages_of, local_search_summary, search_summary, type ContextDocument, type LocalHit } from './context';
import { no_central_session } from '../session/session';
import { ProjectDocuments } from './project_documents';
import '../library.css';
import { FieldError, Notice } from '../ui/alerts';
import { TypedInputFailure, kept_input } from '../session/form_draft';
import { Tabs } from '../ui/tabs';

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
      <Tabs label="Espaces de l’assistant" tabs={[{ id: 'discussion' as const, label: 'Discussion' }, { id: 'documents' as const, label: 'Documents du chantier' }]} selected={space()} onSelect={setSpace} />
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
  // A question typed and not asked is kept on this device from the first key, and back in its field after a reload.
  const keptQuestion = kept_input({
    form: 'assistant-question',
    projectId: 'assistant',
    key: 'question',
    label: () => `Question : ${question().trim()}`,
    value: question,
    empty: '',
    set: setQuestion,
  });
  const [scope, setScope] = createSignal<Scope>('all');
  const [notice, setNotice] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [pdf, setPdf] = createSignal<{ file: PdfFile; page: number } | null>(null);
  // Answers of a cleared or replaced conversation are dropped.
  let conversation = 0;
  let running: Exchange | null = null;

  const update = (exchangeId: string, f: (e: Exchange) => Exchange) =>
    setExchanges((list) => list.map((e) => (e.id === exchangeId ? f(e) : e)));

  // The sources opened during this session, newest last: the scope's documents.
  const [opened, setOpened] = createSignal<ContextDocument[]>([]);
  const documents = (): ContextDocument[] =>
    scope() === 'last' ? opened().slice(-1) : scope() === 'selection' ? opened() : [];
  const discussion = (): Discussion =>
    discussion_context(
      exchanges()
        .filter((e) => e.status === 'complete' && e.text)
        .map((e) => ({ question: e.question, answer: e.text })),
      documents(),
    );

  const stop = async (silent = false) => {
    const r = running;
    if (!r) return;
    running = null;
    update(r.id, (e) => ({ ...e, status: 'interrupted', note: e.search ? 'Recherche interrompue.' : 'Réponse interrompue.' }));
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

  const begin = (q: string, search = false): Exchange | null => {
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
      search,
      procedureSources: [],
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
    const noDocuments = documents().length === 0;
    if (noDocuments) {
      const local = local_answer(q, glossary().entries);
      if (local) return done(local.text, local.source ?? local.model, { alert: local.status !== 'answered' });
      const symbol = await symbol_answer(q);
      if (symbol) return done(symbol, 'Catalogue NS1');
      const procedure = await procedure_answer(q);
      if (procedure) return done(procedure.text, 'Modes opératoires', { procedureSources: procedure.procedureSources });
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
      if (!no_central_session(failure)) return finish(e, mine, (x) => ({ ...x, status: 'error', error: message_of(failure) }));
      // A local workstation has no engine to draft with: the passages of its own indexes are what it gives.
      try {
        const found = await local_passages(q);
        done(local_search_summary(found.length, false), 'Index locaux', { passages: found, citations: found.map((p) => p.number), alert: found.length === 0 });
      } catch (again) {
        finish(e, mine, (x) => ({ ...x, status: 'error', error: message_of(again) }));
      }
    }
  };

  const local_passages = async (q: string): Promise<Passage[]> => {
    const reply = await references_api.reference_search_text(q, discussion());
    const results = Array.isArray(reply.results) ? (reply.results as LocalHit[]) : [];
    // The edition label of each file found: an opened passage brings it into the discussion, which checks it.
    const versions = new Map<string, string>();
    for (const id of new Set(results.map((h) => h.fileId).filter((id): id is string => typeof id === 'string'))) {
      try {
        const file = await references_api.get_reference(id, false);
        if (typeof file.version === 'string') versions.set(id, file.version);
      } catch {
        // A file the lookup refuses still shows its passage; opening it says what is wrong.
      }
    }
    return local_passages_of(results, versions);
  };

  const search = async () => {
    const q = question();
    if (!is_railway_query(q) && q.trim()) {
      setError(NOT_RAILWAY);
      return;
    }
    const e = begin(q, true);
    if (!e) return;
    const mine = conversation;
    running = e;
    try {
      const reply = await ostrel_api.ostrel_search(q, discussion());
      const text = search_summary(reply);
      finish(e, mine, (x) => ({ ...x, status: 'complete', text, passages: reply.passages, citations: reply.passages.map((p) => p.number) }));
    } catch {
      try {
        const found = await local_passages(q);
        finish(e, mine, (x) => ({
          ...x,
          status: 'complete',
          text: local_search_summary(found.length, true),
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
    const chosen = discussion_file_id(proof.fileId);
    setOpened((list) => [...list.filter((d) => d.fileId !== chosen), { fileId: chosen, sourceHash: proof.sourceSha, version: p.version ?? '' }].slice(-20));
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
      <ExchangeLog exchanges={exchanges()} onOpen={(p) => void open_source(p)} />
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
          <Show when={keptQuestion.restored() && question()}>
            <p class="field-hint" role="status">Question reprise de la saisie non envoyée sur cet appareil.</p>
          </Show>
          <FieldError message={keptQuestion.readFailure()} />
          <TypedInputFailure input={keptQuestion} />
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
