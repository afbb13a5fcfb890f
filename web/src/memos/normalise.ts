// The one normalisation of the memos' searches: canonical decomposition, accents removed, lower case, trimmed.

export function normalise(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().trim();
}

/** The same, with runs of blanks collapsed to one space (the lamp memo's search). */
export function normalise_blanks(text: string): string {
  return normalise(text).replace(/\s+/g, ' ');
}
