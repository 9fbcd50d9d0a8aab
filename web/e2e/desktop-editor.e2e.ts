// The desktop editor in Chromium behind the stand-in bridge over a table of realistic answers:
// Home with its URLs, token card and QR codes (the generator loaded only when a code is drawn),
// Settings, the keyboard path through the sidebar, and the theme. With TOLVEX_E2E_SCREENSHOTS set
// to a folder, pictures of Home and Settings in both themes are written there.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createDesktopTable, TABLE_LAN_URL, TABLE_TOKEN } from '../test-support/desktopTable';
import { createTableBackend } from './harness/bridge';
import { useStandInEditor } from './harness/standInEditor';
import { waitFor } from './harness/wait';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

const session = useStandInEditor();
const openEditor = session.openEditor;

const nav = (page: Page) => page.getByRole('navigation', { name: 'Navigation' });

describe('the desktop editor with a table backend', () => {
  it('shows the URLs and the token on Home, and draws a connect link as a QR code on demand', async () => {
    const backend = createTableBackend(createDesktopTable().table);
    const { page, errors, scripts } = await openEditor(backend);
    await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
    expect(await page.locator('.url-row__url').allTextContents()).toEqual(['http://127.0.0.1:3875', TABLE_LAN_URL]);
    expect(await page.getByLabel('Custom token').inputValue()).toBe(TABLE_TOKEN);

    const before = scripts.length;
    await page.getByRole('button', { name: 'Show QR: LAN' }).click();
    const dialog = page.getByRole('dialog', { name: 'LAN connection QR code' });
    const image = dialog.getByRole('img', { name: 'LAN tokenized connection QR' });
    await image.waitFor();
    await waitFor(() => image.evaluate((element: HTMLImageElement) => element.complete && element.naturalWidth));
    expect(await image.evaluate((element: HTMLImageElement) => [element.naturalWidth, element.naturalHeight])).toEqual([320, 320]);
    expect(await dialog.locator('code').textContent()).toBe(`${TABLE_LAN_URL}/?token=${TABLE_TOKEN}`);
    // The generator came in its own chunk, only now.
    expect(scripts.length).toBeGreaterThan(before);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
  });

  it('saves a token, generates one and says so', async () => {
    const { table, state } = createDesktopTable();
    const { page } = await openEditor(createTableBackend(table));
    await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
    const field = page.getByLabel('Custom token');
    await field.fill('');
    await field.pressSequentially('ab-12c');
    expect(await field.inputValue()).toBe('AB12C');
    expect(await page.getByRole('button', { name: 'Save Token' }).isDisabled()).toBe(true);
    await field.pressSequentially('d9');
    expect(await field.inputValue()).toBe('AB12CD');
    await page.getByRole('button', { name: 'Save Token' }).click();
    await page.getByText('Token updated.').waitFor();
    await page.getByText('Active token: AB12CD').waitFor();
    await page.getByRole('button', { name: 'Generate Token' }).click();
    await page.getByText('New token generated.').waitFor();
    expect(await page.locator('.token-card__active').textContent()).toBe(`Active token: ${state.token}`);
  });

  it('reaches every entry from the keyboard and works Settings with it', async () => {
    const { table, state } = createDesktopTable();
    const { page } = await openEditor(createTableBackend(table));
    await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
    await nav(page).getByRole('button', { name: 'Home' }).focus();
    await page.keyboard.press('End');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Settings');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    expect(await nav(page).locator('[aria-current="page"]').textContent()).toBe('Settings');
    await page.getByText('Current version: 1.0.9').waitFor();
    await page.getByText('Total entries: 3').waitFor();

    await page.getByRole('checkbox', { name: 'Launch on System Start Disabled' }).focus();
    await page.keyboard.press('Space');
    await page.getByRole('checkbox', { name: 'Launch on System Start Enabled' }).waitFor();
    expect(state.autostart).toBe(true);

    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await page.getByText('You are already on the latest version.').waitFor();
    await page.getByRole('button', { name: 'Clear Logs' }).click();
    await page.getByText('Logs cleared.').waitFor();
    expect(await page.getByText('Total entries: 0').isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: 'Clear Logs' }).isDisabled()).toBe(true);
  });

  it.each<[string, 'light' | 'dark', string | undefined, string]>([
    ['a stored "dark" wins over a light preference', 'light', 'dark', 'dark'],
    ['a stored "light" wins over a dark preference', 'dark', 'light', 'light'],
    ['another stored value falls back to the preference', 'dark', 'blue', 'dark'],
    ['nothing stored follows the preference', 'light', undefined, 'light'],
  ])('theme: %s', async (_case, colorScheme, stored, expected) => {
    const { page } = await openEditor(createTableBackend(createDesktopTable().table), { context: { colorScheme }, storedTheme: stored });
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(expected);
    const cardBorder = await page.evaluate(() => getComputedStyle(document.querySelector('.card')!).borderColor);
    expect(cardBorder).toBe(expected === 'dark' ? 'rgb(39, 70, 104)' : 'rgb(200, 215, 236)');
    await page.getByRole('button', { name: expected === 'dark' ? 'Switch to Light Mode' : 'Switch to Dark Mode' }).click();
    expect(await page.evaluate(() => [document.documentElement.dataset.theme, localStorage.getItem('tolvex_desktop_theme')])).toEqual([
      expected === 'dark' ? 'light' : 'dark',
      expected === 'dark' ? 'light' : 'dark',
    ]);
  });

  it('becomes one column at 860 px, the sidebar a card above the content', async () => {
    const { page } = await openEditor(createTableBackend(createDesktopTable().table), { context: { viewport: { width: 860, height: 820 } } });
    const sidebar = await page.locator('.desktop-sidebar').boundingBox();
    const content = await page.locator('.desktop-content').boundingBox();
    expect(sidebar!.y + sidebar!.height).toBeLessThanOrEqual(content!.y + 1);
    const entries = await nav(page).getByRole('button').evaluateAll((buttons) => buttons.map((button) => button.getBoundingClientRect().width));
    expect(Math.min(...entries)).toBeGreaterThanOrEqual(120);
  });

  it.skipIf(!SCREENSHOT_DIR)('pictures of Home and Settings in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const { page } = await openEditor(createTableBackend(createDesktopTable().table), { context: { colorScheme: theme } });
      await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `editor-home-${theme}.png`) });
      await nav(page).getByRole('button', { name: 'Settings' }).click();
      await page.getByText('Total entries: 3').waitFor();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `editor-settings-${theme}.png`) });
      await nav(page).getByRole('button', { name: 'Home' }).click();
      await page.getByRole('button', { name: 'Show QR: LAN' }).click();
      await page.getByRole('img', { name: 'LAN tokenized connection QR' }).waitFor();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `editor-qr-${theme}.png`), animations: 'disabled' });
    }
  });
});
