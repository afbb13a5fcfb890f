// The glossary the page holds: the last valid glossary (kept in local storage), refreshed from the shared
// glossary; a refresh that started before a local change never overwrites the newer glossary. Every open
// view reads the one signal, so each follows a glossary accepted anywhere.
import { createSignal } from 'solid-js';
import { ostrel_api } from '../api/ostrel';
import type { Glossary, GlossaryEntry } from './data';
import { GLOSSARY_KEY, INVALID_GLOSSARY, is_valid_glossary, stored_glossary } from './rules';

export const REFRESH_MS = 60_000;

const [glossary, setGlossary] = createSignal<Glossary>(stored_glossary());
export { glossary };

let generation = 0;

/** Accepts a received glossary when valid: kept, shown everywhere; an invalid one is refused. */
export function accept_glossary(value: unknown): Glossary {
  if (!is_valid_glossary(value)) throw new Error(INVALID_GLOSSARY);
  try {
    localStorage.setItem(GLOSSARY_KEY, JSON.stringify(value));
  } catch {
    // Storage full or refused: the glossary is still shown for this session.
  }
  setGlossary(value);
  return value;
}

/** Reads the shared glossary; a failure keeps the last valid one. */
export async function refresh_glossary(): Promise<void> {
  const mine = ++generation;
  try {
    const value = await ostrel_api.glossary_request(null);
    if (mine !== generation) return;
    accept_glossary(value);
  } catch {
    // Offline, unavailable or invalid: the last valid glossary stays.
  }
}

export const UPDATE_FAILED = 'Impossible de mettre à jour le glossaire. Vérifiez votre connexion puis réessayez.';
export const ALREADY_EXISTS = 'Cette entrée existe déjà. Actualisez puis reprenez votre modification.';

/** Saves or deletes one entry; the reply is the whole glossary. */
export async function change_entry(action: 'save' | 'delete', entry: GlossaryEntry, isNew: boolean): Promise<Glossary> {
  generation += 1;
  if (isNew) {
    const fresh = await ostrel_api.glossary_request(null).catch(() => null);
    if (fresh && is_valid_glossary(fresh) && fresh.entries.some((e) => e.id === entry.id)) {
      accept_glossary(fresh);
      throw new Error(ALREADY_EXISTS);
    }
  }
  const reply = await ostrel_api.glossary_request({ action, entry, baseRevision: glossary().revision });
  generation += 1;
  return accept_glossary(reply);
}

export function start_glossary_refresh(): () => void {
  void refresh_glossary();
  const timer = setInterval(() => void refresh_glossary(), REFRESH_MS);
  return () => clearInterval(timer);
}
