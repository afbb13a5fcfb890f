// One line per measure, in the manner of the Google Benchmark programs: name, time per iteration, iterations.
export interface Measure {
  name: string;
  perIteration: number;
  iterations: number;
}

/** Runs `work` until `minMs` have passed (at least `minRuns` times) and answers the mean time of one run, in ms. */
// Under ctest (QV_BENCH_SMOKE) each measure runs its work once past the first: a broken benchmark fails its test.
export const smoke = !!process.env.QV_BENCH_SMOKE && process.env.QV_BENCH_SMOKE !== '0';

export async function measure(name: string, work: () => unknown | Promise<unknown>, minMs = 500, minRuns = 3): Promise<Measure> {
  if (smoke) {
    minMs = 0;
    minRuns = 1;
  }
  await work();
  let runs = 0;
  const start = performance.now();
  while (runs < minRuns || performance.now() - start < minMs) {
    await work();
    runs++;
  }
  return { name, perIteration: (performance.now() - start) / runs, iterations: runs };
}

export function report(measures: Measure[], baseline?: string) {
  const base = measures.find((m) => m.name === baseline);
  const width = Math.max(...measures.map((m) => m.name.length));
  for (const m of measures) {
    const ratio = base && m !== base ? `  ×${(m.perIteration / base.perIteration).toFixed(2)} of ${base.name}` : '';
    console.log(`${m.name.padEnd(width)}  ${m.perIteration.toFixed(3).padStart(12)} ms  ${String(m.iterations).padStart(8)}${ratio}`);
  }
}

/** Times of both sides of one comparison, taken in the same iterations. */
export interface Pair {
  name: string;
  ours: number[];
  plain: number[];
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** One line per comparison: min and median of each side (ms), the ratio of the medians, the iterations. */
export function report_pairs(pairs: Pair[], goal?: number) {
  const width = Math.max(...pairs.map((p) => p.name.length));
  for (const p of pairs) {
    const [om, pm] = [median(p.ours), median(p.plain)];
    const f = (x: number) => x.toFixed(2).padStart(9);
    console.log(
      `${p.name.padEnd(width)}  ours_min_ms ${f(Math.min(...p.ours))}  ours_median_ms ${f(om)}  plain_min_ms ${f(Math.min(...p.plain))}` +
        `  plain_median_ms ${f(pm)}  ratio ×${(om / pm).toFixed(2)}${goal ? ` (goal ≤ ${goal}×)` : ''}  ${p.ours.length} iterations`,
    );
  }
}
