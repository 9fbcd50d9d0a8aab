// Browser tests: headless Debian Chromium against pages served by the real LAN server (and, for
// the desktop role, a stand-in bridge). Each file starts its own servers and browser; at most two
// files run at once so a 2-core machine keeps up.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    pool: 'forks',
    poolOptions: { forks: { minForks: 1, maxForks: 2 } },
    testTimeout: 90000,
    hookTimeout: 90000,
  },
});
