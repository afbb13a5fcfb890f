import { cpSync, readdirSync } from 'node:fs';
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

// The build output (dist/) is compressed into the program's asset table at build time.
// No inline script may appear in the entry page: the content-security policy admits only the
// hashes of the script files.
export default defineConfig({
  base: '/',
  plugins: [solid(), pdfjsData()],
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
