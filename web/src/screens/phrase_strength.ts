// The strength estimate of a recovery phrase shown by the profile key dialog (an indication, not a rule: the
// core only requires 16 characters and at most 1,024 bytes).

export const STRENGTH_LABELS = ['À renseigner', 'Faible', 'À renforcer', 'Bonne', 'Robuste'] as const;
export const PHRASE_MIN_CHARS = 16;
export const PHRASE_MAX_BYTES = 1_024;

/** Length in code points. */
export function char_count(phrase: string): number {
  return [...phrase].length;
}

export function byte_count(phrase: string): number {
  return new TextEncoder().encode(phrase).length;
}

/** At least 16 characters and at most 1,024 bytes in UTF-8. */
export function phrase_acceptable(phrase: string): boolean {
  return char_count(phrase) >= PHRASE_MIN_CHARS && byte_count(phrase) <= PHRASE_MAX_BYTES;
}

const SEQUENCES = ['1234567890', '123456789', '0123456789', 'azerty', 'qwerty', 'abcdef', 'password', 'motdepasse'];

/** Weak: one repeated character, a well-known sequence followed only by digits, symbols or "_", several words
 *  that are all the same, or one chunk of 1 to 8 characters repeated. */
export function is_weak(phrase: string): boolean {
  const chars = [...phrase];
  if (chars.length === 0) return false;
  if (chars.every((c) => c === chars[0])) return true;
  const lower = phrase.toLowerCase();
  for (const s of SEQUENCES) {
    if (lower.startsWith(s) && /^[\p{N}\p{P}\p{S}_]*$/u.test(lower.slice(s.length))) return true;
  }
  const words = phrase.trim().split(/\s+/u).filter((w) => w.length > 0);
  if (words.length > 1 && words.every((w) => w === words[0])) return true;
  for (let size = 1; size <= 8 && size < chars.length; ++size) {
    if (chars.length % size !== 0) continue;
    const chunk = chars.slice(0, size).join('');
    if (chunk.repeat(chars.length / size) === phrase) return true;
  }
  return false;
}

/** The score 0 to 4 and its label. */
export function phrase_strength(phrase: string): { score: number; label: string } {
  const n = char_count(phrase);
  let score: number;
  if (n === 0) score = 0;
  else {
    const distinct = new Set([...phrase.toLowerCase()]).size;
    if (n < PHRASE_MIN_CHARS || is_weak(phrase) || distinct < 6) score = 1;
    else if (n >= 28 && distinct >= 12) score = 4;
    else if (n >= 22 && distinct >= 10) score = 3;
    else score = 2;
  }
  return { score, label: STRENGTH_LABELS[score] };
}
