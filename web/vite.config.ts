// Build of the page (served at "/" by the LAN server and embedded into the desktop program) and the
// Vitest set-up for logic and component tests in jsdom. The build ends by writing a brotli and a
// gzip copy beside every file that compresses (scripts/compress.mjs), which the LAN server sends.
import { resolve } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { compressBuild } from './scripts/compress.mjs';
import { TEST_DEADLINE_MS } from './test-support/deadlines';

function compressedCopies(): Plugin {
  let outDir = '';
  return {
    name: 'tolvex-compressed-copies',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    async closeBundle() {
      await compressBuild(outDir);
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [compressedCopies()],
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
    // The entry page's head links the style sheet of what the entry loads (the LAN panel and the
    // shared parts); the editor's styles come with its lazily loaded chunk, so a phone never
    // downloads them.
    cssCodeSplit: true,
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
    // Deadlines for a test that hangs, not for a slow machine (test-support/deadlines.ts).
    testTimeout: TEST_DEADLINE_MS,
    hookTimeout: TEST_DEADLINE_MS,
  },
});
