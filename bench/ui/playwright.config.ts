// The page-side benchmarks: plain computations of the web UI's modules, timed in Node against the plainest
// correct way of doing the same work, in the same run. Run by `make bench`; ctest runs each once (QV_BENCH_SMOKE).
export default {
  testDir: '.',
  testMatch: '**/*.bench.ts',
  reporter: 'list',
  workers: 1,
  timeout: 300_000,
};
