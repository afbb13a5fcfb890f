// The glossary searched on every keystroke over 10,000 entries: keys made once per entry, against the plain
// search that normalises every term and definition again at each keystroke.
import { test, expect } from '@playwright/test';
import { search_glossary, search_key } from '../../web/src/glossary/rules';
import type { GlossaryEntry } from '../../web/src/glossary/data';
import { report, time } from './measure';

const entries: GlossaryEntry[] = Array.from({ length: 10_000 }, (_, i) => ({
  id: `g-${i}`,
  term: `Équipement ${i} ${['BAL', 'CDV', 'Relais', 'Aiguille', 'Feu'][i % 5]}`,
  definition: `Définition n° ${i} : dispositif d’exploitation ferroviaire, contrôle ${i % 97} de la voie.`,
}));
const typed = 'relais contrôle 4';
const keystrokes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1));

const plain = (query: string) => {
  const q = search_key(query);
  return q ? entries.filter((e) => search_key(e.term).includes(q) || search_key(e.definition).includes(q)) : entries;
};

test('glossary search per keystroke, 10,000 entries', () => {
  for (const k of keystrokes) expect(search_glossary(entries, k)).toEqual(plain(k));
  const ours = time('keys made once', 50, (i) => search_glossary(entries, keystrokes[i % keystrokes.length]));
  const naive = time('normalised at each keystroke', 50, (i) => plain(keystrokes[i % keystrokes.length]));
  report('Glossary search, one keystroke over 10,000 entries', ours, naive);
});
