import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import solid from 'vite-plugin-solid';

// PDF.js reads its character maps, colour profiles, standard fonts and image decoders from
// "/pdfjs/…": they are copied from the package into the build output, licences included.
function pdfjsData(): Plugin {
  let outDir = 'dist';
  return {
    name: 'quentrovia-pdfjs-data',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    writeBundle() {
      const from = resolve(import.meta.dirname, 'node_modules/pdfjs-dist');
      for (const dir of ['cmaps', 'iccs', 'standard_fonts', 'wasm']) {
        cpSync(join(from, dir), join(outDir, 'pdfjs', dir), { recursive: true });
      }
      if (!readdirSync(join(outDir, 'pdfjs', 'cmaps')).length) throw new Error('PDF.js character maps missing');
    },
  };
}

// Text recognition in the page reads its worker, its three LSTM core builds (plain, SIMD, relaxed SIMD) and the
// French model from "/pdfjs/ocr/". The model is the one the workstation's OCR uses (Debian tesseract-ocr-fra),
// gzipped here, so that both readings share it.
const TESSDATA_DIRS = ['/usr/share/tesseract-ocr/5/tessdata', '/usr/share/tesseract-ocr/4.00/tessdata'];
function ocrData(): Plugin {
  let outDir = 'dist';
  return {
    name: 'quentrovia-ocr-data',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    writeBundle() {
      const to = join(outDir, 'pdfjs', 'ocr');
      mkdirSync(to, { recursive: true });
      const modules = resolve(import.meta.dirname, 'node_modules');
      cpSync(join(modules, 'tesseract.js/dist/worker.min.js'), join(to, 'worker.min.js'));
      cpSync(join(modules, 'tesseract.js/LICENSE.md'), join(to, 'LICENSE-tesseract.js.md'));
      for (const build of ['tesseract-core-lstm', 'tesseract-core-simd-lstm', 'tesseract-core-relaxedsimd-lstm']) {
        cpSync(join(modules, 'tesseract.js-core', `${build}.wasm.js`), join(to, `${build}.wasm.js`));
      }
      cpSync(join(modules, 'tesseract.js-core/LICENSE'), join(to, 'LICENSE-tesseract.js-core.txt'));
      const dir = TESSDATA_DIRS.find((d) => existsSync(join(d, 'fra.traineddata')));
      if (!dir) throw new Error('French OCR model missing: install tesseract-ocr-fra');
      writeFileSync(join(to, 'fra.traineddata.gz'), gzipSync(readFileSync(join(dir, 'fra.traineddata')), { level: 9 }));
    },
  };
}

// The build output (dist/) is compressed into the program's asset table at build time.
// No inline script may appear in the entry page: the content-security policy admits only the
// hashes of the script files.
export default defineConfig({
  base: '/',
  plugins: [solid(), pdfjsData(), ocrData()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    chunkSizeWarningLimit: 1200,
    rollupOptions: {
      output: {
        // Shared chunks the entry page preloads: the shell call layer, the component library and
        // the icon factory.
        manualChunks(id: string) {
          if (id.includes('/src/bridge')) return 'bridge';
          // The one print pipeline, fetched by the first "Imprimer".
          if (id.endsWith('/src/pdf/print.ts')) return 'printPdf';
          if (id.includes('node_modules/@kobalte') || id.includes('node_modules/@floating-ui') ||
              id.includes('node_modules/@solid-primitives') || id.includes('node_modules/@internationalized'))
            return 'components';
          if (id.includes('node_modules/lucide-solid')) return 'icons';
          if (id.includes('node_modules/solid-js')) return 'runtime';
          return undefined;
        },
      },
    },
  },
  server: { port: 1420, strictPort: true },
});
