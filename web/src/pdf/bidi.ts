// Right-to-left lines for the generated PDFs: the runs of a logical line in the order they are shown,
// found with the Unicode bidirectional algorithm (bidi-js); the font shapes and orders the glyphs of
// each right-to-left run itself.
import bidiFactory from 'bidi-js';

let engine: ReturnType<typeof bidiFactory> | null = null;

export function visual_runs(text: string, rtlBase = true): { text: string; rtl: boolean }[] {
  if (!text) return [];
  engine ??= bidiFactory();
  const { levels } = engine.getEmbeddingLevels(text, rtlBase ? 'rtl' : 'ltr');
  const runs: { start: number; end: number; level: number }[] = [];
  for (let i = 0; i < text.length; i++) {
    const last = runs[runs.length - 1];
    if (last && last.level === levels[i]) last.end = i + 1;
    else runs.push({ start: i, end: i + 1, level: levels[i] });
  }
  // Rule L2: from the highest level down to the lowest odd one, reverse every sequence at that level or above.
  const max = Math.max(...runs.map((r) => r.level));
  const minOdd = Math.min(...runs.map((r) => r.level).filter((l) => l % 2 === 1), max + 1);
  for (let level = max; level >= minOdd && level >= 1; level--) {
    for (let i = 0; i < runs.length; ) {
      if (runs[i].level < level) {
        i++;
        continue;
      }
      let j = i;
      while (j < runs.length && runs[j].level >= level) j++;
      runs.splice(i, j - i, ...runs.slice(i, j).reverse());
      i = j;
    }
  }
  return runs.map((r) => ({ text: text.slice(r.start, r.end), rtl: r.level % 2 === 1 }));
}
