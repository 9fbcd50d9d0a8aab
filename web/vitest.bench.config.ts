// Benchmarks of the page in Chromium: run on demand (`npm run bench:web`), never by the tests.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['bench/**/*.bench-e2e.ts'],
    environment: 'node',
    pool: 'forks',
    testTimeout: 180000,
    hookTimeout: 90000,
  },
});
