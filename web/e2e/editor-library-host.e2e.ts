// The editor's Assets, Scripts, Variables and Logs views in Chromium against the program's real
// commands (tests/programs/tolvex-host behind the stand-in bridge), with a LAN page of the same
// host beside it. The framework's own commands come from a table, since the host has no window.
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { encodePng } from '../scripts/icons.mjs';
import type { ProcessBackend } from './harness/bridge';
import { useHostEditor } from './harness/hostEditor';
import { layoutStore, readActionLog } from './harness/layouts';
import { dropFiles } from './harness/pages';
import { waitFor } from './harness/wait';

const KEY_STYLE = { backgroundColor: '', titleHorizontalAlign: 'center', titleVerticalAlign: 'center', titleFontSize: 16 };
const SEEDED = layoutStore(3, 1, [
  { label: 'Lamp', action: { type: 'set_variable', name: 'LAMP', value: 'on' } },
  { label: 'Backdrop', style: { ...KEY_STYLE, backgroundMediaUrl: '/media/backdrop.png' } },
  { label: 'Quiet' },
]);

const session = useHostEditor(SEEDED);
const startHost = session.startHost;

// The editor, with every confirmation box accepted.
async function openEditor(backend: ProcessBackend) {
  const opened = await session.openEditor(backend);
  opened.page.on('dialog', (dialog) => void dialog.accept());
  return opened;
}

async function openLanPage(backend: ProcessBackend) {
  const lan = await session.openLanPage(backend);
  await lan.page.getByRole('region', { name: 'Button grid' }).waitFor();
  return lan;
}

const mediaDir = (backend: ProcessBackend) => join(backend.server.dataDir, 'media-assets');
const readJson = (backend: ProcessBackend, name: string) => JSON.parse(readFileSync(join(backend.server.configDir, name), 'utf8'));
const nav = (page: Page) => page.getByRole('navigation', { name: 'Navigation' });
const open = (page: Page, entry: string) => nav(page).getByRole('button', { name: entry }).click();
const layoutUpdates = (received: string[]) => received.filter((text) => text.includes('"type":"grid/layout"')).length;
const dropZone = (page: Page) => page.getByRole('region', { name: 'Drop zone' });

const square = (rgb: number[]) => encodePng(4, 4, Buffer.from(Array.from({ length: 16 }, () => [...rgb, 255]).flat()));

describe('the library views against tolvex-host', () => {
  it('uploads two dropped files into the media folder and lists them', async () => {
    const backend = await startHost();
    const { page, errors } = await openEditor(backend);
    await open(page, 'Assets');
    await page.getByText('Showing 0 of 0 assets.').waitFor();
    await dropFiles(dropZone(page), [
      { name: 'Stage Left.png', type: 'image/png', bytes: square([20, 200, 160]) },
      { name: 'clip.webm', type: 'video/webm', bytes: Buffer.from([0x1a, 0x45, 0xdf, 0xa3, 0x9f]) },
    ]);
    await page.getByText('2 assets uploaded.').waitFor();
    await page.getByText('Showing 2 of 2 assets.').waitFor();
    const stored = readdirSync(mediaDir(backend)).sort();
    expect(stored).toHaveLength(2);
    expect(stored[0]).toMatch(/^clip-\d+-\d{4}\.webm$/);
    expect(stored[1]).toMatch(/^stage-left-\d+-\d{4}\.png$/);
    expect(await page.locator('.asset-card__name').allTextContents()).toEqual(expect.arrayContaining(stored));
    // The preview comes from the host's own LAN server.
    const preview = page.getByRole('img', { name: stored[1] });
    await waitFor(() => preview.evaluate((element: HTMLImageElement) => element.complete && element.naturalWidth === 4));
    expect(await preview.getAttribute('src')).toBe(`${backend.server.baseUrl}/media/${stored[1]}`);
    expect(errors).toEqual([]);
  });

  it("deletes an asset that a key uses: the key's background is cleared in grid-layout.json", async () => {
    const backend = await startHost();
    mkdirSync(mediaDir(backend), { recursive: true });
    writeFileSync(join(mediaDir(backend), 'backdrop.png'), square([250, 120, 40]));
    const lan = await openLanPage(backend);
    const { page } = await openEditor(backend);
    await open(page, 'Assets');
    await page.getByText('Showing 1 of 1 assets.').waitFor();
    const before = layoutUpdates(lan.received);
    await page.getByRole('button', { name: 'Delete backdrop.png' }).click();
    await page.getByText('Asset deleted.').waitFor();
    await page.getByText('No uploaded assets yet.').waitFor();
    expect(existsSync(join(mediaDir(backend), 'backdrop.png'))).toBe(false);
    const saved = readJson(backend, 'grid-layout.json');
    expect(saved.layouts[0].layout.buttons[1].style.backgroundMediaUrl).toBe('');
    await waitFor(() => layoutUpdates(lan.received) > before, { message: 'the cleaned layout sent to the panel' });
  });

  it('creates a bash script, test-runs it, and deletes it: the key that ran it is unlinked', async () => {
    const backend = await startHost();
    const lan = await openLanPage(backend);
    const { page } = await openEditor(backend);
    await open(page, 'Scripts');
    await page.getByRole('button', { name: 'New Script' }).click();
    await page.getByLabel('Script Name').fill('Greet');
    await page.getByLabel('Code').fill('echo "hello from bash"\necho "warning" >&2');
    await page.getByRole('button', { name: 'Create Script' }).click();
    await page.getByText('Script "Greet" created.').waitFor();
    const script = readJson(backend, 'scripts.json').scripts.find((entry: { name: string }) => entry.name === 'Greet');
    expect(script).toMatchObject({ language: 'bash', code: 'echo "hello from bash"\necho "warning" >&2' });

    await page.getByRole('button', { name: 'Test Script' }).click();
    const result = page.getByRole('region', { name: 'Test result' });
    await result.getByText('Exit code: 0').waitFor();
    expect(await result.getByLabel('stdout').textContent()).toBe('hello from bash\n');
    expect(await result.getByLabel('stderr').textContent()).toBe('warning\n');
    expect(await result.getByRole('status').textContent()).toBe('Script finished successfully.');

    // A failing run is a result, not a failure of the call.
    await page.getByLabel('Code').fill('exit 4');
    await page.getByRole('button', { name: 'Test Script' }).click();
    await result.getByText('Exit code: 4').waitFor();
    expect(await result.getByRole('alert').textContent()).toBe('Script failed with exit code 4.');

    // A long run shows that it runs, and the page stays usable meanwhile.
    await page.getByLabel('Code').fill('sleep 2; echo done');
    await page.getByRole('button', { name: 'Test Script' }).click();
    await page.getByRole('button', { name: 'Running...' }).waitFor();
    await open(page, 'Logs');
    await page.getByRole('heading', { level: 1, name: 'Logs' }).waitFor();
    await open(page, 'Scripts');
    await result.getByText('Exit code: 0').waitFor({ timeout: 15000 });
    expect(await result.getByLabel('stdout').textContent()).toBe('done\n');

    // A key that runs the script, then the deletion.
    const withScript = layoutStore(3, 1, [
      { label: 'Greet', action: { type: 'run_script', scriptId: script.id } },
      { label: 'Quiet' },
      { label: 'Spare' },
    ]);
    expect(await backend.invoke('set_grid_layouts', { store: withScript })).toMatchObject({ ok: true });
    const before = layoutUpdates(lan.received);
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Script "Greet" deleted. Linked button actions were cleared.').waitFor();
    expect(readJson(backend, 'scripts.json').scripts.map((entry: { id: string }) => entry.id)).not.toContain(script.id);
    expect(readJson(backend, 'grid-layout.json').layouts[0].layout.buttons[0].action).toEqual({ type: 'none' });
    await waitFor(() => layoutUpdates(lan.received) > before, { message: 'the unlinked layout sent to the panel' });
  });

  it('creates, renames and deletes a variable in variables.json', async () => {
    const backend = await startHost();
    const { page } = await openEditor(backend);
    const userVariables = () => readJson(backend, 'variables.json').userVariables;
    await open(page, 'Variables');
    await page.getByRole('tab', { name: 'User Vars' }).click();
    await page.getByRole('button', { name: 'Add Variable' }).click();
    const dialog = page.getByRole('dialog', { name: 'Variable editor' });
    await dialog.getByLabel('Variable name').pressSequentially('stage mode');
    await dialog.getByLabel('Variable value').fill('rehearsal');
    await dialog.getByRole('button', { name: 'Create Variable' }).click();
    await page.getByText('Created STAGEMODE.').waitFor();
    expect(userVariables()).toEqual([{ name: 'STAGEMODE', value: 'rehearsal' }]);

    await page.getByRole('button', { name: 'Edit STAGEMODE' }).click();
    await dialog.getByLabel('Variable name').fill('MODE');
    await dialog.getByLabel('Variable value').fill('live');
    await page.keyboard.press('Enter');
    await page.getByText('Updated MODE.').waitFor();
    expect(userVariables()).toEqual([{ name: 'MODE', value: 'live' }]);

    // A system variable's name is refused and the dialog stays.
    await page.getByRole('button', { name: 'Add Variable' }).click();
    await dialog.getByLabel('Variable name').fill('CURRENT_WINDOW_TITLE');
    await dialog.getByRole('button', { name: 'Create Variable' }).click();
    await page.getByText('Could not save variable.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    await page.getByRole('button', { name: 'Delete MODE' }).click();
    await page.getByText('Deleted MODE.').waitFor();
    expect(userVariables()).toEqual([]);
    await page.getByText('No user variables yet. Add one to use in button functions and auto switching.').waitFor();
  });

  // How soon a press shows is measured by bench/host-latency.bench-e2e.ts; here it must show by
  // itself (the view reloads its page on a timer), however slow the machine.
  it('shows presses from a LAN page without a reload, and Clear empties action-logs.jsonl', async () => {
    const backend = await startHost();
    const lan = await openLanPage(backend);
    const { page } = await openEditor(backend);
    await open(page, 'Logs');
    await page.getByText('No key activity yet.').waitFor();
    const log = page.getByRole('table', { name: 'Action log' });

    await lan.page.locator('.key-tile', { hasText: 'Lamp' }).click();
    await log.getByRole('cell', { name: '#1 Lamp' }).first().waitFor({ timeout: 30000 });
    expect(await log.getByRole('cell', { name: 'set_variable' }).count()).toBeGreaterThan(0);
    await waitFor(async () => (await page.getByText(/^Total logs: /).textContent()) === `Total logs: ${readActionLog(backend.server).length}`, {
      message: 'the total to match the log file',
    });

    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByText('Logs cleared.').waitFor();
    await page.getByText('No key activity yet.').waitFor();
    expect(statSync(join(backend.server.configDir, 'action-logs.jsonl')).size).toBe(0);
    expect(await page.getByRole('button', { name: 'Clear' }).isDisabled()).toBe(true);
  });
});
