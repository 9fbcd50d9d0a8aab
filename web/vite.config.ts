// Build of the page (served at "/" by the LAN server and embedded into the desktop program) and the
// Vitest set-up for logic and component tests in jsdom.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  base: '/',
  // `make dev`: the development server that tolvex-dev's window loads from, on that port only.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  // The development JSX runtime comes in through the transform, where the dependency scan does not
  // see it: named here, it is bundled at start instead of reloading the page on its first use.
  optimizeDeps: { include: ['react/jsx-dev-runtime'] },
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    // One style sheet for the whole page, linked from the entry page's head.
    cssCodeSplit: false,
    // The entry page links no preloads of its own; lazily loaded chunks still preload their imports.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts', 'e2e/harness/**/*.test.ts'],
    setupFiles: ['test-support/setup.ts'],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
