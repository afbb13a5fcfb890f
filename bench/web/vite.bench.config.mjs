// Bundle of the export benchmark: the page's maintenance modules as one ES module (built by the benchmark itself).
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export default {
  root: join(here, '..', '..', 'web'),
  logLevel: 'warn',
  publicDir: false,
  // The benchmark's own modules (direct_xlsx.ts) take their packages from the page's.
  resolve: { alias: { fflate: join(here, '..', '..', 'web', 'node_modules', 'fflate') } },
  build: {
    outDir: process.env.QV_BENCH_OUT,
    emptyOutDir: true,
    lib: { entry: join(here, 'exports_entry.ts'), formats: ['es'], fileName: 'bench' },
  },
};
