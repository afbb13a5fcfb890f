// The discussion context sent with each question. The core refuses more than six turns, a question over
// 200 UTF-8 bytes and an answer over 800 (its "Contexte limité à six échanges et 6000 octets"), so every
// answer is cut here on that byte budget, at a character boundary, and only the last six turns go.
import type { Discussion, Passage } from '../api/ostrel';

export const MAX_TURNS = 6;
export const MAX_ANSWER_BYTES = 800;
export const MAX_QUESTION_BYTES = 200;
export const MAX_DOCUMENTS = 20;

/** The longest prefix of `text` that holds in `budget` UTF-8 bytes without splitting a character. */
export function cut_utf8(text: string, budget: number): string {
  let used = 0;
  let end = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    const size = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (used + size > budget) break;
    used += size;
    end += ch.length;
  }
  return text.slice(0, end);
}

export interface ContextTurn {
  question: string;
  answer: string;
}
export type ContextDocument = Discussion['documents'][number];

/** The context of the next question: the last six answered turns within the core's limits, and the scope's documents. */
export function discussion_context(turns: ContextTurn[], documents: ContextDocument[]): Discussion {
  const kept = turns
    .map((t) => ({ question: cut_utf8(t.question.trim(), MAX_QUESTION_BYTES), answer: cut_utf8(t.answer, MAX_ANSWER_BYTES) }))
    .filter((t) => t.question.length > 0)
    .slice(-MAX_TURNS);
  const valid = documents.filter((d) => d.fileId && /^[0-9a-fA-F]{64}$/.test(d.sourceHash));
  const unique = valid.filter((d, i) => valid.findIndex((o) => o.fileId === d.fileId && o.version === d.version) === i);
  return {
    turns: kept,
    documents: unique.slice(-MAX_DOCUMENTS).map((d) => ({ fileId: d.fileId, sourceHash: d.sourceHash, version: cut_utf8(d.version, 100) })),
  };
}

/** The figures of the central corpus's coverage, read from whichever names the engine gives them. */
function figure(value: Record<string, unknown>, ...names: string[]): number | null {
  for (const n of names) if (typeof value[n] === 'number' && Number.isFinite(value[n])) return value[n] as number;
  return null;
}

const NO_PASSAGE = 'Aucun passage trouvé. Précisez votre recherche ou actualisez les référentiels.';

/** The message of a central passage search: corpus, mode, limit, coverage, then what to do with the passages. */
export function search_summary(reply: { version: string; mode: string; passages: unknown[]; coverage: unknown }): string {
  const mode = reply.mode === 'hybrid' ? 'recherche hybride' : 'recherche lexicale (encodage indisponible)';
  const parts = [`Corpus central ${reply.version} · ${mode} · 20 passages au maximum.`];
  const c = reply.coverage && typeof reply.coverage === 'object' && !Array.isArray(reply.coverage) ? (reply.coverage as Record<string, unknown>) : null;
  if (c) {
    const p = figure(c, 'indexedPages', 'pagesIndexed');
    const n = figure(c, 'totalPages', 'pages');
    const e = figure(c, 'encodedPassages', 'passagesEncoded');
    const m = figure(c, 'totalPassages', 'passages');
    if (p !== null && n !== null && e !== null && m !== null) {
      parts.push(`${p} / ${n} pages indexées ; ${e} / ${m} passages encodés.`);
      if (p < n || e < m || c.partial === true) parts.push('Couverture partielle.');
    } else if (c.partial === true) parts.push('Couverture partielle.');
  }
  parts.push(reply.passages.length ? 'Passages à vérifier dans leur contexte.' : NO_PASSAGE);
  return parts.join(' ');
}

/** The message of a search in this workstation's own indexes: the central one failed (`fallback`), or the local mode
 *  has none and drafts no answer. */
export function local_search_summary(found: number, fallback: boolean): string {
  const head = fallback
    ? 'Recherche centrale indisponible. Repli sur les seuls index locaux autorisés. Recherche locale : couverture limitée aux index installés.'
    : 'Mode local : la rédaction d’une réponse demande un compte central. O.S.T.R.E.L a cherché dans le glossaire, les mémos, le catalogue NS1, les modes opératoires, puis dans les pages indexées des référentiels de ce poste.';
  return `${head} ${found ? 'Passages à vérifier dans leur contexte.' : NO_PASSAGE}`;
}

/** One hit of the search in this workstation's indexed PDF pages, as `reference_search_text` answers it. */
export interface LocalHit {
  fileId?: unknown;
  page?: unknown;
  text?: unknown;
  block?: { bounds?: unknown; text?: unknown; method?: unknown } | null;
  coverage?: { sourceSha?: unknown } | null;
}

/**
 * The hits of the local search as the assistant's numbered passages, in rank order. `versions` gives the edition
 * label of each file, which a passage opened later carries into the discussion; a hit without a file or page is
 * left out.
 */
export function local_passages_of(results: unknown, versions: ReadonlyMap<string, string>): Passage[] {
  const out: Passage[] = [];
  for (const hit of Array.isArray(results) ? (results as LocalHit[]) : []) {
    if (typeof hit?.fileId !== 'string' || typeof hit.page !== 'number') continue;
    const block = hit.block ?? null;
    const b = Array.isArray(block?.bounds) && block!.bounds.length === 4 && block!.bounds.every((v) => typeof v === 'number')
      ? (block!.bounds as [number, number, number, number])
      : ([0, 0, 0, 0] as [number, number, number, number]);
    const text = typeof block?.text === 'string' ? block.text : typeof hit.text === 'string' ? hit.text : '';
    out.push({
      number: out.length + 1,
      version: versions.get(hit.fileId) ?? '',
      proof: {
        fileId: hit.fileId,
        sourceSha: typeof hit.coverage?.sourceSha === 'string' ? hit.coverage.sourceSha : '',
        page: hit.page,
        bounds: b,
        text,
        method: typeof block?.method === 'string' ? block.method : '',
      },
    });
  }
  return out;
}

/** The id a discussion gives a selected document: the catalogue's, without the local "official-" prefix. */
export function discussion_file_id(fileId: string): string {
  return fileId.startsWith('official-') ? fileId.slice('official-'.length) : fileId;
}
