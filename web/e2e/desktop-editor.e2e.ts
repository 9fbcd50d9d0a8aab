// The desktop editor in Chromium, over a stand-in table of realistic answers and over the
// program's real commands (tests/programs/tolvex-host) with LAN pages of the same host beside it:
// Home with its URLs and token card, saving and generating a token (on the host: into
// lan-token.txt, a connected panel staying, a new one with the old token refused). Over the table
// also: QR codes (the generator loaded only when a code is drawn), Settings and the keyboard path
// through the sidebar, the theme and the narrow layout; over the host: clearing its real action
// log from Settings. The framework's own commands come from a table, since the host has no
// window. With TOLVEX_E2E_SCREENSHOTS set to a folder, pictures of Home and Settings in both
// themes are written there.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { ServerInfo } from '../src/core/types';
import { createDesktopTable, TABLE_LAN_URL, TABLE_TOKEN, type DesktopTableState } from '../test-support/desktopTable';
import { editorBackendsPerFile, type HostSide } from './harness/editorBackends';
import { layoutFiles, layoutStore, readActionLog } from './harness/layouts';
import type { StandInEditorOptions } from './harness/standInEditor';
import { waitFor } from './harness/wait';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

const SEEDED = layoutStore(2, 1, [
  { label: 'Lamp', action: { type: 'set_variable', name: 'LAMP', value: 'on' } },
  { label: 'Quiet' },
]);

const backends = editorBackendsPerFile<Record<string, never>, DesktopTableState>({
  standIn: () => createDesktopTable(),
  hostFiles: () => layoutFiles(SEEDED),
});
const [overStandIn, overHost] = backends.map(([, start]) => start);

// The editor over a new desktop table.
async function openEditor(options: StandInEditorOptions = {}) {
  const run = await overStandIn({});
  return { ...(await run.openEditor(options)), state: run.state! };
}

const nav = (page: Page) => page.getByRole('navigation', { name: 'Navigation' });
const grid = (page: Page) => page.getByRole('region', { name: 'Button grid' });
const results = (received: string[]) => received.filter((text) => text.includes('"type":"grid/action_result"')).length;
const tokenFile = (host: HostSide) => readFileSync(join(host.backend.server.configDir, 'lan-token.txt'), 'utf8');

async function press(page: Page, received: string[], label: string) {
  const before = results(received);
  const key = page.locator('.key-tile', { hasText: label });
  await key.click();
  await waitFor(() => results(received) > before, { message: `the result of pressing ${label}` });
}

describe.each(backends)('the desktop editor over %s', (_name, start) => {
  it('shows the URLs and the token on Home', async () => {
    const run = await start({});
    const info = await run.read<ServerInfo>('get_server_info');
    const { page, errors } = await run.openEditor();
    await page.getByText(`Active token: ${info.token}`).waitFor();
    expect(info.token).toMatch(/^[A-Z0-9]{6}$/);
    // A LAN row appears only when the machine has a LAN address.
    expect(await page.locator('.url-row__url').allTextContents()).toEqual([info.localUrl, ...(info.networkUrl ? [info.networkUrl] : [])]);
    expect(info.localUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    if (run.host) expect(info.localUrl).toBe(`http://127.0.0.1:${run.host.backend.server.port}`);
    expect(await page.getByLabel('Custom token').inputValue()).toBe(info.token);
    await page.locator('.runtime-corner', { hasText: 'Accepting connections' }).waitFor();
    expect(await page.locator('.runtime-corner').textContent()).toContain('Active layout: Main');
    expect(errors).toEqual([]);
  });

  it('saves a typed token and generates one, says so, and puts each in force', async () => {
    const run = await start({});
    const oldToken = (await run.read<ServerInfo>('get_server_info')).token;
    const connected = run.host && (await run.host.openLanPage(run.host.backend, oldToken));
    if (connected) await grid(connected.page).waitFor();

    const { page } = await run.openEditor();
    await page.getByText(`Active token: ${oldToken}`).waitFor();
    const newToken = oldToken === 'AB12CD' ? 'CD34EF' : 'AB12CD';
    const field = page.getByLabel('Custom token');
    await field.fill('');
    await field.pressSequentially(`${newToken.slice(0, 2).toLowerCase()}-${newToken.slice(2, 5).toLowerCase()}`);
    expect(await field.inputValue()).toBe(newToken.slice(0, 5));
    expect(await page.getByRole('button', { name: 'Save Token' }).isDisabled()).toBe(true);
    await field.pressSequentially(`${newToken.slice(5)}9`);
    expect(await field.inputValue()).toBe(newToken);
    await page.getByRole('button', { name: 'Save Token' }).click();
    await page.getByText('Token updated.').waitFor();
    await page.getByText(`Active token: ${newToken}`).waitFor();
    expect((await run.read<ServerInfo>('get_server_info')).token).toBe(newToken);

    if (run.host && connected) {
      expect(tokenFile(run.host)).toBe(newToken);
      // The panel that authenticated with the old token is ended: back on its token card.
      await connected.page.getByRole('alert').filter({ hasText: 'Invalid token' }).waitFor();
      expect(await grid(connected.page).count()).toBe(0);
      const late = await run.host.openLanPage(run.host.backend, oldToken);
      await late.page.getByRole('alert').filter({ hasText: 'Invalid token' }).waitFor();
      expect(await grid(late.page).count()).toBe(0);
      const fresh = await run.host.openLanPage(run.host.backend, newToken);
      await grid(fresh.page).waitFor();
    }

    // "Generate Token" puts a random one in force.
    await page.getByRole('button', { name: 'Generate Token' }).click();
    await page.getByText('New token generated.').waitFor();
    const generated = (await run.read<ServerInfo>('get_server_info')).token;
    expect(generated).toMatch(/^[A-Z0-9]{6}$/);
    expect(generated).not.toBe(newToken);
    expect(await page.locator('.token-card__active').textContent()).toBe(`Active token: ${generated}`);
    if (run.host) expect(tokenFile(run.host)).toBe(generated);
  });
});

describe('the desktop editor over a stand-in table', () => {
  it('saves a typed token on Enter in its field, as "Save Token" does, and never generates one', async () => {
    const run = await overStandIn({});
    const { page, errors } = await run.openEditor();
    await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
    const tokenCalls = () => run.backend.calls.filter((call) => call.name.includes('token')).map((call) => [call.name, call.args]);
    const field = page.getByLabel('Custom token');
    // The active token, then too short a one: Enter does nothing ("Generate Token" is not pressed).
    await field.press('Enter');
    await field.fill('AB12');
    await field.press('Enter');
    await field.pressSequentially('cd');
    await field.press('Enter');
    await page.getByText('Token updated.').waitFor();
    await page.getByText('Active token: AB12CD').waitFor();
    // Each Enter went before the next key: only the last one sent anything.
    expect(tokenCalls()).toEqual([['set_server_token', { token: 'AB12CD' }]]);
    expect(run.state!.token).toBe('AB12CD');
    expect(errors).toEqual([]);
  });

  it('draws the LAN connect link as a QR code on demand, the generator loaded only then', async () => {
    const { page, errors, scripts } = await openEditor();
    await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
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

  it('reaches every entry from the keyboard and works Settings with it', async () => {
    const { page, state } = await openEditor();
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
    const { page } = await openEditor({ context: { colorScheme }, storedTheme: stored });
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
    const { page } = await openEditor({ context: { viewport: { width: 860, height: 820 } } });
    const sidebar = await page.locator('.desktop-sidebar').boundingBox();
    const content = await page.locator('.desktop-content').boundingBox();
    expect(sidebar!.y + sidebar!.height).toBeLessThanOrEqual(content!.y + 1);
    const entries = await nav(page).getByRole('button').evaluateAll((buttons) => buttons.map((button) => button.getBoundingClientRect().width));
    expect(Math.min(...entries)).toBeGreaterThanOrEqual(120);
  });

  it.skipIf(!SCREENSHOT_DIR)('pictures of Home and Settings in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const { page } = await openEditor({ context: { colorScheme: theme } });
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

describe('the desktop editor over tolvex-host', () => {
  it("empties the real action log from Settings' Clear Logs", async () => {
    const run = await overHost({});
    const backend = run.host!.backend;
    const lan = await run.host!.openLanPage(backend, backend.server.readToken());
    await grid(lan.page).waitFor();
    await press(lan.page, lan.received, 'Lamp');
    await press(lan.page, lan.received, 'Quiet');
    const logFile = join(backend.server.configDir, 'action-logs.jsonl');

    // A click is a release and then a tap: Settings, refreshing its statistics every 3 s, ends up
    // showing every line the presses left.
    const { page } = await run.openEditor();
    await nav(page).getByRole('button', { name: 'Settings' }).click();
    await waitFor(
      async () => {
        const lines = readActionLog(backend.server).length;
        return lines >= 2 && (await page.getByText(/^Total entries: /).textContent()) === `Total entries: ${lines}`;
      },
      { message: 'Settings showing the number of log lines' },
    );
    expect(await page.getByText(/^Storage used: /).textContent()).not.toBe('Storage used: 0 B');
    await page.getByRole('button', { name: 'Clear Logs' }).click();
    await page.getByText('Logs cleared.').waitFor();
    await page.getByText('Total entries: 0').waitFor();
    expect(await page.getByText(/^Storage used: /).textContent()).toBe('Storage used: 0 B');
    expect(statSync(logFile).size).toBe(0);
    expect(readActionLog(backend.server)).toEqual([]);
    expect(await page.getByRole('button', { name: 'Clear Logs' }).isDisabled()).toBe(true);
  });
});
