// Times a piece of work over repeated rounds and prints its median beside the plainest correct way of doing
// the same work, measured in the same run.
import { expect } from '@playwright/test';

export interface Timing {
  name: string;
  median: number;
}

// Under ctest (QV_BENCH_SMOKE) each piece of work runs once, untimed in effect: a broken benchmark fails its test.
export const smoke = !!process.env.QV_BENCH_SMOKE && process.env.QV_BENCH_SMOKE !== '0';

export function time(name: string, rounds: number, work: (round: number) => unknown): Timing {
  if (smoke) rounds = 1;
  for (let i = 0; i < Math.min(5, rounds); ++i) work(i);
  const samples: number[] = [];
  let sink = 0;
  for (let i = 0; i < rounds; ++i) {
    const start = performance.now();
    const result = work(i);
    samples.push(performance.now() - start);
    sink += Array.isArray(result) ? result.length : result ? 1 : 0;
  }
  samples.sort((a, b) => a - b);
  expect(sink).toBeGreaterThanOrEqual(0);
  return { name, median: samples[Math.floor(samples.length / 2)] };
}

export function report(title: string, ours: Timing, plain: Timing) {
  const f = (t: Timing) => `${t.name}: ${t.median.toFixed(3)} ms`;
  console.log(`${title}\n  ${f(ours)}\n  ${f(plain)}\n  ratio ${(plain.median / Math.max(ours.median, 1e-6)).toFixed(2)}×`);
}
