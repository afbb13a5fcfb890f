// The page-side benchmarks: plain computations of the web UI's modules, timed in Node against the plainest
// correct way of doing the same work, in the same run. Run by `make bench`; not run in CI.
export default {
  testDir: '.',
  testMatch: '**/*.bench.ts',
  reporter: 'list',
  workers: 1,
  timeout: 300_000,
};
