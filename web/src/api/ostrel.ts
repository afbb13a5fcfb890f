// The assistant O.S.T.R.E.L and the shared glossary (`ostrel_*`, `glossary_request`).
import { call } from '../bridge';
import type { Glossary, GlossaryEntry } from './types/glossary';

export interface Proof {
  fileId: string;
  sourceSha: string;
  page: number;
  bounds: [number, number, number, number];
  text: string;
  method: string;
  editionId?: string;
  [key: string]: unknown;
}
export interface Passage {
  number: number;
  version: string;
  proof: Proof;
}
export interface SearchReply {
  passages: Passage[];
  version: string;
  mode: 'hybrid' | 'lexical';
  coverage: unknown;
}
export interface Answer {
  text: string;
  citations: number[];
  status: string;
}
export interface ExplainReply {
  answer: Answer | null;
  passages: Passage[];
  model: string | null;
}
export interface Discussion {
  turns: { question: string; answer: string }[];
  documents: { fileId: string; sourceHash: string; version: string }[];
}

export const ostrel_api = {
  ostrel_search: (query: string, discussion: Discussion | null) => call<SearchReply>('ostrel_search', { query, discussion }),
  ostrel_explain: (query: string, requestId: string, discussion: Discussion | null, sourcesOnly: boolean) =>
    call<ExplainReply>('ostrel_explain', { query, requestId, discussion, sourcesOnly }),
  ostrel_cancel: (requestId: string) => call<{ cancelled: boolean }>('ostrel_cancel', { requestId }),
  glossary_request: (
    change: { action: 'save' | 'delete'; entry: GlossaryEntry; baseRevision: string } | null,
  ) => call<Glossary>('glossary_request', { change }),
};
