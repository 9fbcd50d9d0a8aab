// The desktop editor in Chromium behind the stand-in bridge over a command backend (a table, or a
// child process), served by a real LAN server of the web build. `standInEditorPerFile` is one call per
// test file: it registers the file's browser and server, and closes the editor's browser context
// after each test. `openEditorPage` is the part that the host tests (hostEditor.ts) share.
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { Browser, BrowserContext, BrowserContextOptions, Page } from 'playwright-core';
import { installStandInBridge, type CommandBackend } from './bridge';
import { collectPageErrors, launchBrowser } from './browser';
import { launchLanServer, type RunningServer } from './launcher';
import { DESKTOP_SHELL } from './pages';

// The desktop window's own size.
export const EDITOR_WINDOW: BrowserContextOptions = { viewport: { width: 1120, height: 820 } };

export interface EditorPageOptions {
  // "tolvex_desktop_theme" in local storage before the page's scripts run.
  storedTheme?: string;
  // The sidebar entry to open once the editor shows.
  view?: string;
  // The page's timers and clocks under the test's control (`page.clock`), from before it loads.
  ownClock?: boolean;
}

export interface EditorPage {
  page: Page;
  // The page's uncaught and console errors.
  errors: string[];
  // The paths of the scripts the page loaded, in order.
  scripts: string[];
}

// Opens `url` in `context` with the stand-in bridge over `backend` and waits for the editor.
export async function openEditorPage(
  context: BrowserContext,
  backend: CommandBackend,
  url: string,
  options: EditorPageOptions = {},
): Promise<EditorPage> {
  if (options.storedTheme !== undefined) {
    await context.addInitScript((theme: string) => window.localStorage.setItem('tolvex_desktop_theme', theme), options.storedTheme);
  }
  await installStandInBridge(context, backend);
  if (options.ownClock) await context.clock.install();
  const page = await context.newPage();
  const errors = collectPageErrors(page);
  const scripts: string[] = [];
  page.on('request', (request) => {
    if (request.resourceType() === 'script') scripts.push(new URL(request.url()).pathname);
  });
  await page.goto(url);
  await page.locator(DESKTOP_SHELL).waitFor();
  if (options.view !== undefined) {
    await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: options.view }).click();
  }
  return { page, errors, scripts };
}

export interface StandInEditorOptions extends EditorPageOptions {
  // Merged over the desktop window's size.
  context?: BrowserContextOptions;
  // Where the editor is loaded from; the LAN server's own address by default.
  baseUrl?: string;
}

export function standInEditorPerFile() {
  let browser: Browser | undefined;
  let server: RunningServer | undefined;
  let context: BrowserContext | undefined;

  const closeEditor = async () => {
    await context?.close();
    context = undefined;
  };

  beforeAll(async () => {
    [browser, server] = await Promise.all([launchBrowser(), launchLanServer()]);
  });
  afterAll(async () => {
    await Promise.all([browser?.close(), server?.stop()]);
  });
  afterEach(closeEditor);

  return {
    // The LAN server that serves the web build (and the media folder under its data folder).
    get server(): RunningServer {
      return server!;
    },

    // The editor in a browser context of its own, which replaces the one opened before.
    async openEditor(backend: CommandBackend, options: StandInEditorOptions = {}): Promise<EditorPage> {
      await closeEditor();
      context = await browser!.newContext({ ...EDITOR_WINDOW, ...options.context });
      return openEditorPage(context, backend, options.baseUrl ?? server!.baseUrl, options);
    },

    closeEditor,
  };
}
