// What "Tout passer en conforme" changes, what stays, and the sentence that reports it.
import { all_conform_plan, operations_of, type Fiche } from './model';

/** The plural "s" of a word written with "(s)": only above 1. */
export const s = (n: number) => (n > 1 ? 's' : '');

export interface ConformSummary {
  ready: number[];
  waiting: number[];
  pointed: number;
  byCode: [string, number][];
}

/** The operation numbers (from 1, across sections) ready, waiting for a value, and the pointed ones by code. */
export function conform_summary(fiche: Fiche): ConformSummary {
  const ops = operations_of(fiche);
  const number = (id: string) => ops.findIndex((o) => o.id === id) + 1;
  const plan = all_conform_plan(fiche);
  const counts = new Map<string, number>();
  for (const op of ops) {
    const v = fiche.records?.[op.id]?.value;
    if (!op.applicable || !v) continue;
    const code = /^R/i.test(v) ? 'R' : v;
    counts.set(code, (counts.get(code) ?? 0) + 1);
  }
  return {
    ready: plan.ready.map((o) => number(o.id)),
    waiting: plan.waiting.map((o) => number(o.id)),
    pointed: plan.pointed,
    byCode: ['C', 'NA', 'R', 'NC'].filter((c) => counts.has(c)).map((c) => [c, counts.get(c)!]),
  };
}

/** "<n> vérification(s) passée(s) en C." and, when some wait, what remains to point. */
export function conform_result(done: number, waiting: number[]): string {
  const first = `${done} vérification${s(done)} passée${s(done)} en C.`;
  if (waiting.length === 0) return first;
  const k = waiting.length;
  return `${first} ${k} ${k > 1 ? 'restent' : 'reste'} à pointer : valeur à renseigner (n° ${waiting.join(', ')}).`;
}
