// The desktop editor in Chromium against the program's real commands (tests/programs/tolvex-host
// behind the stand-in bridge), with LAN pages of the same host beside it. The framework's own
// commands (version, launch at login, updates) come from a table, since the host has no window.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHostEditor } from './harness/hostEditor';
import { layoutStore, readActionLog } from './harness/layouts';
import { waitFor } from './harness/wait';

const SEEDED = layoutStore(2, 1, [
  { label: 'Lamp', action: { type: 'set_variable', name: 'LAMP', value: 'on' } },
  { label: 'Quiet' },
]);

const { startHost, openEditor, openLanPage } = useHostEditor(SEEDED);

const grid = (page: Page) => page.getByRole('region', { name: 'Button grid' });
const results = (received: string[]) => received.filter((text) => text.includes('"type":"grid/action_result"')).length;

async function press(page: Page, received: string[], label: string) {
  const before = results(received);
  const key = page.locator('.key-tile', { hasText: label });
  await key.click();
  await waitFor(() => results(received) > before, { message: `the result of pressing ${label}` });
}

const nav = (page: Page) => page.getByRole('navigation', { name: 'Navigation' });

describe('the desktop editor against tolvex-host', () => {
  it("shows the host's real URLs and token on Home", async () => {
    const backend = await startHost();
    const { page, errors } = await openEditor(backend);
    const token = backend.server.readToken();
    await page.getByText(`Active token: ${token}`).waitFor();
    const urls = await page.locator('.url-row__url').allTextContents();
    expect(urls[0]).toBe(`http://127.0.0.1:${backend.server.port}`);
    // A LAN row appears only when the machine has a LAN address.
    const info = (await backend.invoke('get_server_info', {})) as { ok: true; value: { networkUrl: string | null } };
    expect(urls.slice(1)).toEqual(info.value.networkUrl ? [info.value.networkUrl] : []);
    expect(await page.getByLabel('Custom token').inputValue()).toBe(token);
    await page.locator('.runtime-corner', { hasText: 'Accepting connections' }).waitFor();
    expect(await page.locator('.runtime-corner').textContent()).toContain('Active layout: Main');
    expect(errors).toEqual([]);
  });

  it('saves a token into lan-token.txt: a connected panel stays, a new one with the old token is refused', async () => {
    const backend = await startHost();
    const oldToken = backend.server.readToken();
    const connected = await openLanPage(backend, oldToken);
    await grid(connected.page).waitFor();

    const { page } = await openEditor(backend);
    await page.getByText(`Active token: ${oldToken}`).waitFor();
    const newToken = oldToken === 'NEW123' ? 'NEW456' : 'NEW123';
    await page.getByLabel('Custom token').fill(newToken.toLowerCase());
    await page.getByRole('button', { name: 'Save Token' }).click();
    await page.getByText('Token updated.').waitFor();
    await page.getByText(`Active token: ${newToken}`).waitFor();
    expect(readFileSync(join(backend.server.configDir, 'lan-token.txt'), 'utf8')).toBe(newToken);

    // The panel that authenticated before keeps working.
    await press(connected.page, connected.received, 'Lamp');
    expect(await grid(connected.page).isVisible()).toBe(true);

    const late = await openLanPage(backend, oldToken);
    await late.page.getByRole('alert').filter({ hasText: 'Invalid token' }).waitFor();
    expect(await grid(late.page).count()).toBe(0);
    const fresh = await openLanPage(backend, newToken);
    await grid(fresh.page).waitFor();

    // "Generate Token" puts a random one in force and in the file.
    await page.getByRole('button', { name: 'Generate Token' }).click();
    await page.getByText('New token generated.').waitFor();
    const generated = backend.server.readToken();
    expect(generated).toMatch(/^[A-Z0-9]{6}$/);
    await page.getByText(`Active token: ${generated}`).waitFor();
  });

  it("empties the real action log from Settings' Clear Logs", async () => {
    const backend = await startHost();
    const lan = await openLanPage(backend, backend.server.readToken());
    await grid(lan.page).waitFor();
    await press(lan.page, lan.received, 'Lamp');
    await press(lan.page, lan.received, 'Quiet');
    const logFile = join(backend.server.configDir, 'action-logs.jsonl');

    // A click is a release and then a tap: Settings, refreshing its statistics every 3 s, ends up
    // showing every line the presses left.
    const { page } = await openEditor(backend);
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
