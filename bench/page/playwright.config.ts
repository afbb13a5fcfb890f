// Benchmarks of the page's own rules (search per keystroke, board extraction, a sheet's Bilan), run in Node by
// the Playwright runner that also runs the page's rule tests: `make bench` runs them after the native ones.
export default {
  testDir: '.',
  testMatch: '**/*.bench.ts',
  reporter: 'list',
  workers: 1,
  timeout: 300_000,
};
