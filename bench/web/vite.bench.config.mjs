// Bundle of the export benchmark: the page's maintenance modules as one ES module (built by the benchmark itself).
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export default {
  root: join(here, '..', '..', 'web'),
  logLevel: 'warn',
  publicDir: false,
  build: {
    outDir: process.env.QV_BENCH_OUT,
    emptyOutDir: true,
    lib: { entry: join(here, 'exports_entry.ts'), formats: ['es'], fileName: 'bench' },
  },
};
