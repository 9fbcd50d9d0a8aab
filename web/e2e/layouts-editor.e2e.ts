// The Layouts view and the button editor in Chromium behind the stand-in bridge over a table of
// realistic answers (the layout store that set_grid_layouts keeps after the program's main checks,
// the media library that uploads fill). With TOLVEX_E2E_SCREENSHOTS set to a folder, pictures of
// the manage view and the editor (both tabs, a sequence open) in both themes are written there.
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, BrowserContextOptions, Page } from 'playwright-core';
import { button, createLayoutTable, largeStore, layoutStoreOf, savedLayout } from '../test-support/layoutTable';
import { createTableBackend, installStandInBridge, type CommandBackend } from './harness/bridge';
import { collectPageErrors, launchBrowser } from './harness/browser';
import { launchLanServer, type RunningServer } from './harness/launcher';
import { DESKTOP_SHELL } from './harness/pages';
import { waitFor } from './harness/wait';

const WINDOW: BrowserContextOptions = { viewport: { width: 1120, height: 820 } };
const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

let browser: Browser;
let server: RunningServer;
let context: BrowserContext;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), launchLanServer()]);
});
afterAll(async () => {
  await Promise.all([browser?.close(), server?.stop()]);
});
afterEach(async () => {
  await context?.close();
});

async function openEditor(backend: CommandBackend, options: BrowserContextOptions = WINDOW) {
  context = await browser.newContext(options);
  await installStandInBridge(context, backend);
  const page = await context.newPage();
  const errors = collectPageErrors(page);
  await page.goto(server.baseUrl);
  await page.locator(DESKTOP_SHELL).waitFor();
  await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Layouts' }).click();
  return { page, errors };
}

const deck = (page: Page) => page.getByRole('grid', { name: 'Control grid preview' });
const keyEditor = (page: Page) => page.locator('.key-editor');
const pushes = (backend: CommandBackend) => backend.calls.filter((call) => call.name === 'set_grid_layouts');

const SHOWCASE = layoutStoreOf([
  savedLayout('main', 'Studio Deck', 4, 3, [
    button('Mic Mute', { type: 'set_variable', name: 'MIC', value: 'off' }, { style: { backgroundColor: '#b4334f' } }),
    button('Scene A', { type: 'multi_action', steps: [
      { delayMs: 0, action: { type: 'launch_app', command: '/usr/bin/obs', args: ['--scene', 'A'] } },
      { delayMs: 250, action: { type: 'brightness_set', value: 70 } },
      { delayMs: 500, action: { type: 'open_url', url: 'https://tolvex.app' } },
    ] }),
    button('Scene B', { type: 'none' }, { style: { backgroundColor: '#2a6f4e', titleVerticalAlign: 'bottom' } }),
    button('Lights', { type: 'multi_action_switch', onSteps: [{ delayMs: 0, action: { type: 'brightness_set', value: 100 } }], offSteps: [{ delayMs: 0, action: { type: 'brightness_set', value: 20 } }], initialStateOn: false }),
    button('Brighter', { type: 'brightness_adjust', delta: 10 }),
    button('Dimmer', { type: 'brightness_adjust', delta: -10 }),
    button('Docs', { type: 'open_url', url: 'https://tolvex.app/docs' }),
    button('Deploy', { type: 'run_script', scriptId: 'script-deploy' }),
    button('Terminal', { type: 'launch_app', command: 'gnome-terminal', args: [] }),
    button('Break', { type: 'none' }, { style: { titleHorizontalAlign: 'left', titleVerticalAlign: 'top', titleFontSize: 20 } }),
    button('Music', { type: 'none' }),
    button('Lock', { type: 'none' }, { style: { backgroundColor: '#3b3f8f' } }),
  ]),
  savedLayout('streaming', 'Streaming', 3, 2),
  savedLayout('review', 'Code Review', 5, 3),
]);

describe.skipIf(!SCREENSHOT_DIR)('pictures of the Layouts view', () => {
  it('the manage view and the editor with a key selected, both tabs and a sequence, in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const { table } = createLayoutTable({ store: SHOWCASE });
      const { page } = await openEditor(createTableBackend(table), { ...WINDOW, colorScheme: theme });
      await page.locator('.layout-card').first().waitFor();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `layouts-manage-${theme}.png`) });
      await page.locator('.layout-card', { hasText: 'Studio Deck' }).click();
      await deck(page).getByRole('button', { name: 'Mic Mute' }).click();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `layouts-editor-design-${theme}.png`) });
      await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `layouts-editor-function-${theme}.png`) });
      await deck(page).getByRole('button', { name: 'Scene A' }).click();
      await keyEditor(page).getByRole('region', { name: 'Sequence Steps' }).scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `layouts-editor-sequence-${theme}.png`) });
      await context.close();
    }
  });
});
