// The desktop editor against the program's real commands (tests/programs/tolvex-host behind the
// stand-in bridge), with LAN pages of the same host beside it. The framework's own commands
// (version, launch at login, updates) come from a table, since the host has no window. One call
// per test file: it registers the file's browser and closes every page and host after each test.
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { Browser, BrowserContext, BrowserContextOptions } from 'playwright-core';
import { launchHostBackend, withTableCommands, type ProcessBackend } from './bridge';
import { launchBrowser } from './browser';
import { layoutFiles } from './layouts';
import { LAN_PANEL } from './pages';
import { WEB_DIST_DIR } from './paths';
import { EDITOR_WINDOW, openEditorPage, type EditorPageOptions } from './standInEditor';

export const FRAMEWORK_COMMANDS = {
  'app.version': '1.0.9',
  'autostart.isEnabled': false,
  'updater.check': null,
};

// `seededStore` is the "grid-layout.json" every host of the file starts from (a new program's when
// left out; startHost's files may give another).
export function hostEditorPerFile(seededStore?: object) {
  let browser: Browser | undefined;
  let host: ProcessBackend | undefined;
  const contexts: BrowserContext[] = [];

  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(() => browser?.close());
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
    await host?.stop();
    host = undefined;
  });

  const newContext = async (options: BrowserContextOptions = EDITOR_WINDOW) => {
    const context = await browser!.newContext(options);
    contexts.push(context);
    return context;
  };
  // A blank page in a context of its own, closed after the test.
  const newPage = async (viewport = EDITOR_WINDOW.viewport) => (await newContext({ viewport })).newPage();

  return {
    // The host with the seeded "grid-layout.json" (and any other configuration files, by name),
    // serving the web build to LAN pages.
    async startHost(files: Record<string, string> = {}): Promise<ProcessBackend> {
      host = await launchHostBackend({
        env: { TOLVEX_WEB_DIST: WEB_DIST_DIR },
        configFiles: { ...(seededStore ? layoutFiles(seededStore) : {}), ...files },
      });
      return host;
    },

    async openEditor(backend: ProcessBackend, options: EditorPageOptions & { context?: BrowserContextOptions } = {}) {
      const context = await newContext({ ...EDITOR_WINDOW, ...options.context });
      return openEditorPage(context, withTableCommands(backend, FRAMEWORK_COMMANDS), backend.server.baseUrl, options);
    },

    // A LAN panel of the host, connected with the token in its address; the frames it receives.
    async openLanPage(backend: ProcessBackend, token: string = backend.server.readToken()) {
      const page = await newPage({ width: 800, height: 600 });
      const received: string[] = [];
      page.on('websocket', (socket) => socket.on('framereceived', (frame) => received.push(String(frame.payload))));
      await page.goto(`${backend.server.baseUrl}/?token=${token}`);
      await page.locator(LAN_PANEL).waitFor();
      return { page, received };
    },

    newPage,
  };
}
