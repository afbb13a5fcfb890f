// Benchmarks of the web UI's own work (calculations, PDF and Excel exports), run with the Playwright test runner:
// the pure ones in Node, the exports in Debian's headless chromium over a bundle of the page's modules. They are
// built with the page (the type check of `npm run build` does not reach them: `make bench-web` runs them) and
// run once by ctest (QV_BENCH_SMOKE: one run per measure, untimed in effect). Each prints one line per measure, like the Google Benchmark programs of bench/.
export default {
  testDir: '.',
  testMatch: '**/*.bench.ts',
  outputDir: process.env.QV_TEST_TMP ? `${process.env.QV_TEST_TMP}/bench-web-results` : '/tmp/bench-web-results',
  reporter: 'list',
  workers: 1,
  timeout: 600_000,
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: { executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] },
  },
};
