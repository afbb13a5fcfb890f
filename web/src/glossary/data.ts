// The built-in glossary, used until the shared glossary has been received: 349 entries, ids "g-002" to
// "g-350" in the glossary's order, a term repeated once per meaning. The entries are data
// (built_in.json), read once, so that they can be reviewed and replaced without touching code.
import type { Glossary } from '../api/types/glossary';
import BUILT_IN from './built_in.json' with { type: 'json' };
export type { GlossaryEntry, Glossary } from '../api/types/glossary';

const DATA = BUILT_IN as Glossary;
export const BUILT_IN_REVISION = DATA.revision;

export function built_in_glossary(): Glossary {
  return { revision: BUILT_IN_REVISION, entries: DATA.entries.map((e) => ({ ...e })) };
}
