// Browser tests of the web UI against `quentrovia-studio serve`, in Debian's headless chromium.
// Run by ctest (see cmake/parts/ui.cmake); screenshots go to $QV_ARTIFACTS.
const artifacts = process.env.QV_ARTIFACTS ?? 'test-artifacts/ui';

export default {
  testDir: '.',
  testMatch: '**/*.test.ts',
  outputDir: `${artifacts}/results`,
  reporter: 'list',
  workers: 1,
  // On CI's loaded machine a story that fails runs once more from its start (a fresh program and browser);
  // one that passes only then is reported as flaky in the output, to be made exact about what it waits for.
  retries: process.env.CI ? 1 : 0,
  timeout: 90_000,
  expect: { timeout: 15_000 },
  use: {
    browserName: 'chromium',
    headless: true,
    viewport: { width: 1440, height: 900 },
    locale: 'fr-FR',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    },
  },
};
