// The conversation as shown: each question with its answer, its state and the passages it cites.
import { For, Match, Show, Switch } from 'solid-js';
import type { Passage } from '../api/ostrel';
import type { ProcedureSource } from './answers';

export type Status = 'pending' | 'complete' | 'interrupted' | 'error';
export interface Exchange {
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
  /** A passage search rather than an answer. */
  search: boolean;
  /** The procedures a synthesis was drawn from. */
  procedureSources: ProcedureSource[];
}

export function ExchangeLog(props: { exchanges: Exchange[]; onOpen: (p: Passage) => void }) {
  return (
    <ol class="assistant-log" aria-label="Conversation" aria-live="polite">
      <For each={props.exchanges}>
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
                  <Show when={e.procedureSources.length}>
                  <ul class="record-list" aria-label="Modes opératoires cités">
                    <For each={e.procedureSources}>{(p) => <li class="card-text">{p.reference} · {p.title}</li>}</For>
                  </ul>
                </Show>
                <Show when={e.citations.length}>
                    <ul class="record-list">
                      <For each={e.passages.filter((p) => e.citations.includes(p.number))}>
                        {(p) => (
                          <li>
                            <p class="card-text">[{p.number}] {p.proof?.text}</p>
                            <button type="button" class="link-button" onClick={() => props.onOpen(p)}>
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
  );
}
