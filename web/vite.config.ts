import { defineConfig } from 'vite';

// The build output (dist/) is compressed into the program's asset table at build time.
// No inline script or style may appear in the entry page: the content-security policy admits
// only the hashes of the script files.
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  server: { port: 1420, strictPort: true },
});
