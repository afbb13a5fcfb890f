import { defineConfig } from 'vite';
import solid from 'vite-plugin-solid';

// The build output (dist/) is compressed into the program's asset table at build time.
// No inline script may appear in the entry page: the content-security policy admits only the
// hashes of the script files.
export default defineConfig({
  base: '/',
  plugins: [solid()],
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
