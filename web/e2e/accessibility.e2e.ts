// The accessibility check (axe-core) over every view of the editor, the button editor and the
// phone pages, in Chromium: each text meets WCAG AA contrast in both themes, and no other rule is
// broken. Also the LAN token's face, which tells 0 from O and 1 from I, wherever the token shows.
// With TOLVEX_E2E_SCREENSHOTS set to a folder, every checked page is pictured there.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { createDesktopTable, TABLE_TOKEN } from '../test-support/desktopTable';
import { createLibraryTable, tableLogEntry } from '../test-support/libraryTable';
import { button, createLayoutTable, layoutStoreOf, savedLayout } from '../test-support/layoutTable';
import { smartLayoutRule } from '../test-support/smartLayoutTable';
import { accessibilityViolations } from './harness/axe';
import { createTableBackend } from './harness/bridge';
import { launchBrowser } from './harness/browser';
import { launchLanServer, type RunningServer } from './harness/launcher';
import { layoutFiles } from './harness/layouts';
import { LAN_PANEL } from './harness/pages';
import { standInEditorPerFile } from './harness/standInEditor';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;
const THEMES = ['light', 'dark'] as const;

const session = standInEditorPerFile();

const nav = (page: Page) => page.getByRole('navigation', { name: 'Navigation' });

async function check(page: Page, name: string) {
  if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `a11y-${name}.png`), animations: 'disabled' });
  expect.soft(await accessibilityViolations(page), name).toEqual([]);
}

// The library's views with data in them, and two rules on the Auto-switching view.
function libraryBackend() {
  const { table, state } = createLibraryTable({
    localUrl: session.server.baseUrl,
    overrides: {
      get_smart_layout_config: {
        version: 1,
        enabled: true,
        fallbackLayoutId: 'default',
        rules: [
          smartLayoutRule('rule-code', 'main', { appMatcher: 'code', matchType: 'equals' }),
          smartLayoutRule('rule-stage', 'main', { appMatcher: 'live', source: 'user_variable', userVariableName: 'PROJECT_NAME', enabled: false }),
        ],
      },
    },
  });
  state.logEntries.push(tableLogEntry(4, 2, 'Scene', { ok: false, resultMessage: 'Failed to open URL: no handler' }));
  return createTableBackend(table);
}

describe.each(THEMES)('the editor in the %s theme', (theme) => {
  it('passes on all eight views', async () => {
    const { page } = await session.openEditor(libraryBackend(), { storedTheme: theme });
    await page.getByText('Active token:').waitFor();
    await check(page, `home-${theme}`);
    await page.getByRole('button', { name: 'Show QR: Local' }).click();
    await page.getByRole('dialog').getByRole('img').waitFor();
    await check(page, `qr-${theme}`);
    await page.keyboard.press('Escape');

    const views: Array<[entry: string, ready: string]> = [
      ['Layouts', 'Active layout:'],
      ['Auto Switching', 'Sentence Logic'],
      ['Assets', 'Showing'],
      ['Scripts', 'Saved Scripts'],
      ['Variables', 'System Variables'],
      ['Logs', 'Total logs:'],
      ['Settings', 'Current version:'],
    ];
    for (const [entry, ready] of views) {
      await nav(page).getByRole('button', { name: entry, exact: true }).click();
      await page.getByText(ready).first().waitFor();
      await check(page, `${entry.toLowerCase().replace(' ', '-')}-${theme}`);
    }
    await nav(page).getByRole('button', { name: 'Variables' }).click();
    await page.getByRole('tab', { name: 'User Vars' }).click();
    await check(page, `user-variables-${theme}`);
    await page.getByRole('button', { name: 'Add Variable' }).click();
    await check(page, `variable-dialog-${theme}`);
  });

  it('passes on the button editor, both tabs, a sequence open and a refused push', async () => {
    const store = layoutStoreOf([
      savedLayout('main', 'Studio Deck', 3, 2, [
        button('Mic Mute', { type: 'set_variable', name: 'MIC', value: 'off' }, { style: { backgroundColor: '#b4334f' } }),
        button('Scene A', { type: 'multi_action', steps: [{ delayMs: 0, action: { type: 'brightness_set', value: 70 } }, { delayMs: 250, action: { type: 'open_url', url: 'https://tolvex.app' } }] }),
        button('Docs', { type: 'open_url', url: 'https://tolvex.app/docs' }),
        button('Terminal', { type: 'launch_app', command: 'gnome-terminal', args: ['--tab'] }),
        button('Brighter', { type: 'brightness_adjust', delta: 10 }),
        button('Lock', { type: 'none' }, { style: { backgroundColor: '#3b3f8f' } }),
      ]),
      savedLayout('streaming', 'Streaming', 2, 1),
    ]);
    const { page } = await session.openEditor(createTableBackend(createLayoutTable({ store }).table), { storedTheme: theme, view: 'Layouts' });
    await page.locator('.layout-card').first().waitFor();
    await check(page, `layout-cards-${theme}`);
    await page.locator('.layout-card', { hasText: 'Studio Deck' }).click();
    const deck = page.getByRole('grid', { name: 'Control grid preview' });
    await deck.getByRole('button', { name: 'Scene A' }).click();
    await check(page, `key-design-${theme}`);
    await page.locator('.key-editor').getByRole('tab', { name: 'Function' }).click();
    await check(page, `key-sequence-${theme}`);
    await page.locator('.key-editor').getByLabel('Tap action').selectOption('launch_app');
    await page.getByText('Changes not saved').waitFor();
    await check(page, `key-refused-${theme}`);
    await page.getByRole('button', { name: 'Layout options' }).click();
    await check(page, `layout-menu-${theme}`);
    // The highlighted entries, the plain one and the dangerous one, on their own backgrounds.
    await page.keyboard.press('ArrowDown');
    await check(page, `layout-menu-focused-${theme}`);
    await page.keyboard.press('End');
    await check(page, `layout-menu-focused-delete-${theme}`);
  });
});

describe('the phone pages', () => {
  let browser: Browser;
  let server: RunningServer;

  beforeAll(async () => {
    const store = layoutStoreOf([
      savedLayout('main', 'Main', 3, 2, [
        button('Mute'),
        button('Scene A', { type: 'none' }, { style: { backgroundColor: '#2a6f4e' } }),
        button('Brighter'),
        button('Dimmer'),
        button('Docs'),
        button('Lock', { type: 'none' }, { style: { backgroundColor: '#3b3f8f' } }),
      ]),
    ]);
    [browser, server] = await Promise.all([launchBrowser(), launchLanServer({ configFiles: layoutFiles(store) })]);
  });
  afterAll(async () => {
    await Promise.all([browser?.close(), server?.stop()]);
  });

  it('pass on the token screen, with an error, and on the grid', async () => {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    try {
      const page = await context.newPage();
      await page.goto(server.baseUrl);
      await page.getByLabel('Connection token').waitFor();
      await check(page, 'token-gate');
      await page.getByLabel('Connection token').fill('ABC12');
      await page.getByRole('button', { name: 'Connect' }).click();
      await page.getByText('Token must be exactly 6 characters using A-Z and 0-9.').waitFor();
      await check(page, 'token-gate-error');
      await page.getByLabel('Connection token').fill(server.readToken());
      await page.getByRole('button', { name: 'Connect' }).click();
      await page.locator(LAN_PANEL).waitFor();
      await page.getByRole('button', { name: 'Scene A' }).waitFor();
      await check(page, 'lan-grid');
    } finally {
      await context.close();
    }
  });
});

// The face the token is drawn in, and whether the page has it loaded.
function tokenFace(page: Page, selector: string) {
  return page.locator(selector).evaluate(async (element) => {
    await document.fonts.ready;
    const style = getComputedStyle(element);
    const font = `${style.fontWeight} ${style.fontSize} "Atkinson Hyperlegible Mono"`;
    return { family: style.fontFamily.split(',')[0].trim(), loaded: document.fonts.check(font, '0O1I') };
  });
}

describe('the token face', () => {
  it('draws the token on Home, under the QR code and in the phone field in a face with a slashed zero', async () => {
    const { page } = await session.openEditor(createTableBackend(createDesktopTable().table));
    await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
    const expected = { family: '"Atkinson Hyperlegible Mono"', loaded: true };
    expect(await tokenFace(page, '.token-card__active strong')).toEqual(expected);
    expect(await tokenFace(page, '.token-card__field input')).toEqual(expected);
    await page.getByRole('button', { name: 'Show QR: LAN' }).click();
    expect(await tokenFace(page, '.qr-dialog__url')).toEqual(expected);
    if (SCREENSHOT_DIR) await page.locator('.qr-dialog__url').screenshot({ path: join(SCREENSHOT_DIR, 'token-face-qr.png') });
    await page.keyboard.press('Escape');
    if (SCREENSHOT_DIR) await page.locator('.token-card').screenshot({ path: join(SCREENSHOT_DIR, 'token-face-home.png') });

    // A phone: a context of its own, without the desktop window's bridge.
    const phoneContext = await page.context().browser()!.newContext({ viewport: { width: 390, height: 844 }, isMobile: true });
    try {
      const phone = await phoneContext.newPage();
      await phone.goto(session.server.baseUrl);
      await phone.getByLabel('Connection token').fill('O0I1L7');
      expect(await tokenFace(phone, '#gate-token')).toEqual(expected);
      if (SCREENSHOT_DIR) await phone.locator('#gate-token').screenshot({ path: join(SCREENSHOT_DIR, 'token-face-phone.png') });
    } finally {
      await phoneContext.close();
    }
  });
});
