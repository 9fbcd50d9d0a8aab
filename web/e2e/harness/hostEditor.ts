// The desktop editor against the program's real commands (tests/programs/tolvex-host behind the
// stand-in bridge), with LAN pages of the same host beside it. The framework's own commands
// (version, launch at login, updates) come from a table, since the host has no window. One call
// per test file: it registers the file's browser and closes every page and host after each test.
import { existsSync } from 'node:fs';
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { Browser, BrowserContext } from 'playwright-core';
import { installStandInBridge, launchHostBackend, withTableCommands, type ProcessBackend } from './bridge';
import { collectPageErrors, launchBrowser } from './browser';
import { layoutFiles } from './layouts';
import { DESKTOP_SHELL, LAN_PANEL } from './pages';
import { HOST_PROGRAM, WEB_DIST_DIR } from './paths';

export const HOST_MISSING = !existsSync(HOST_PROGRAM);

export const FRAMEWORK_COMMANDS = {
  'app.version': '1.0.9',
  'autostart.isEnabled': false,
  'updater.check': null,
};

export function useHostEditor(seededStore: object) {
  let browser: Browser | undefined;
  let host: ProcessBackend | undefined;
  const contexts: BrowserContext[] = [];

  beforeAll(async () => {
    if (!HOST_MISSING) browser = await launchBrowser();
  });
  afterAll(() => browser?.close());
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
    await host?.stop();
    host = undefined;
  });

  const newContext = async (width: number, height: number) => {
    const context = await browser!.newContext({ viewport: { width, height } });
    contexts.push(context);
    return context;
  };

  return {
    // The host with the seeded "grid-layout.json" (and any other configuration files, by name),
    // serving the web build to LAN pages.
    async startHost(files: Record<string, string> = {}): Promise<ProcessBackend> {
      host = await launchHostBackend({
        env: { TOLVEX_WEB_DIST: WEB_DIST_DIR },
        configFiles: { ...layoutFiles(seededStore), ...files },
      });
      return host;
    },

    async openEditor(backend: ProcessBackend) {
      const context = await newContext(1120, 820);
      await installStandInBridge(context, withTableCommands(backend, FRAMEWORK_COMMANDS));
      const page = await context.newPage();
      const errors = collectPageErrors(page);
      await page.goto(backend.server.baseUrl);
      await page.locator(DESKTOP_SHELL).waitFor();
      return { page, errors };
    },

    // A LAN panel of the host, connected with the token in its address; the frames it receives.
    async openLanPage(backend: ProcessBackend, token: string = backend.server.readToken()) {
      const context = await newContext(800, 600);
      const page = await context.newPage();
      const received: string[] = [];
      page.on('websocket', (socket) => socket.on('framereceived', (frame) => received.push(String(frame.payload))));
      await page.goto(`${backend.server.baseUrl}/?token=${token}`);
      await page.locator(LAN_PANEL).waitFor();
      return { page, received };
    },
  };
}
