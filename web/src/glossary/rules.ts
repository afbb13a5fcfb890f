// The glossary's rules: which received glossary is accepted, where the last valid one is kept, how a
// search compares texts, and the initial of a term.
import { built_in_glossary, type Glossary, type GlossaryEntry } from './data';

export const GLOSSARY_KEY = 'quentrovia-glossary-v2';
export const MAX_ENTRIES = 10_000;
export const INVALID_GLOSSARY = 'Glossaire invalide';

/** A glossary whose revision is text and whose entries are at most 10,000 items with id, term and definition. */
export function is_valid_glossary(value: unknown): value is Glossary {
  if (!value || typeof value !== 'object') return false;
  const g = value as { revision?: unknown; entries?: unknown };
  if (typeof g.revision !== 'string' || !Array.isArray(g.entries) || g.entries.length > MAX_ENTRIES) return false;
  return g.entries.every(
    (e) =>
      !!e && typeof e === 'object' && typeof (e as GlossaryEntry).id === 'string' &&
      typeof (e as GlossaryEntry).term === 'string' && typeof (e as GlossaryEntry).definition === 'string',
  );
}

/** The glossary kept in local storage when it is valid, else the built-in one. */
export function stored_glossary(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): Glossary {
  try {
    const text = storage?.getItem(GLOSSARY_KEY);
    if (text) {
      const value = JSON.parse(text) as unknown;
      if (is_valid_glossary(value)) return value;
    }
  } catch {
    // An unreadable copy is ignored: the built-in glossary stands.
  }
  return built_in_glossary();
}

/** Case, accents aside; typographic apostrophes as plain ones; blanks collapsed. */
export function search_key(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[\u2018\u2019\u02bc]/g, "'")
    .replace(/\s+/g, ' ')
    .trim();
}

// The search keys of an entry, made once: a search runs on every keystroke over up to 10,000 entries.
const keys = new WeakMap<GlossaryEntry, string[]>();
function keys_of(e: GlossaryEntry): string[] {
  let k = keys.get(e);
  if (!k) keys.set(e, (k = [search_key(e.term), search_key(e.definition)]));
  return k;
}

export function search_glossary(entries: GlossaryEntry[], query: string): GlossaryEntry[] {
  const q = search_key(query);
  if (!q) return entries;
  return entries.filter((e) => {
    const [term, definition] = keys_of(e);
    return term.includes(q) || definition.includes(q);
  });
}

/** The letter a term is filed under: its first letter without accent, "#" for anything else. */
export function initial_of(term: string): string {
  const m = /[A-Za-z]/.exec(term.normalize('NFD').replace(/[\u0300-\u036f]/g, ''));
  return m ? m[0].toUpperCase() : '#';
}

export interface TermGroup {
  term: string;
  entries: GlossaryEntry[];
}

/** Entries of one term grouped (several meanings), in the glossary's order. */
export function group_terms(entries: GlossaryEntry[]): TermGroup[] {
  const out: TermGroup[] = [];
  const at = new Map<string, TermGroup>();
  for (const e of entries) {
    const g = at.get(e.term);
    if (g) g.entries.push(e);
    else {
      const group = { term: e.term, entries: [e] };
      at.set(e.term, group);
      out.push(group);
    }
  }
  return out;
}

/** The entry a term cited in content stands for: the first of that term, compared as the search compares. */
export function entry_of_term(entries: GlossaryEntry[], term: string): GlossaryEntry | null {
  const wanted = search_key(term);
  if (!wanted) return null;
  return entries.find((e) => search_key(e.term) === wanted) ?? null;
}
