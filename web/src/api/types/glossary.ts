// The glossary's records as the knowledge commands answer them.

export interface GlossaryEntry {
  id: string;
  term: string;
  definition: string;
}

export interface Glossary {
  revision: string;
  entries: GlossaryEntry[];
}
