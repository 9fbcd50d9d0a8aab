// Where the browser tests find the build, the programs under test and the browser. Each can be
// pointed elsewhere through an environment variable.
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const WEB_DIR = fileURLToPath(new URL('../../', import.meta.url));
export const REPO_DIR = resolve(WEB_DIR, '..');

// The web build the LAN server serves (`npm run build` writes it).
export const WEB_DIST_DIR = process.env.TOLVEX_TEST_WEB_DIR ?? join(WEB_DIR, 'dist');

// The LAN side alone (`cmake --build --preset dev --target tolvex-lan`).
export const LAN_PROGRAM = process.env.TOLVEX_LAN_BIN ?? join(REPO_DIR, 'build/dev/programs/tolvex-lan');

// The program's commands without a window, one JSON request and reply per line.
export const HOST_PROGRAM = process.env.TOLVEX_HOST_BIN ?? join(REPO_DIR, 'build/dev/programs/tolvex-host');

// Debian's Chromium; no test ever downloads a browser.
export const CHROMIUM = process.env.TOLVEX_CHROMIUM ?? '/usr/bin/chromium';
