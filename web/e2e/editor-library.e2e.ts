// The editor's Assets, Scripts, Variables and Logs views in Chromium behind the stand-in bridge,
// over a table that keeps the media library, the scripts, the variables, the action log and the
// layout store as state. Previews come from a real LAN server whose media folder holds the
// table's files. With TOLVEX_E2E_SCREENSHOTS set to a folder, pictures of the four views in both
// themes are written there.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { encodePng } from '../scripts/icons.mjs';
import { createLibraryTable, tableAsset, tableLogEntry, type LibraryTableOptions } from '../test-support/libraryTable';
import { createTableBackend, type CommandBackend } from './harness/bridge';
import { dropFiles } from './harness/pages';
import { useStandInEditor } from './harness/standInEditor';
import { waitFor } from './harness/wait';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

const session = useStandInEditor();
let mediaDir: string;

// A picture with a diagonal gradient between two colours, as PNG bytes.
function gradientPng(width: number, height: number, from: number[], to: number[]): Buffer {
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const t = (x / width + y / height) / 2;
      const channel = (i: number) => Math.round(from[i] + (to[i] - from[i]) * t);
      pixels.set([channel(0), channel(1), channel(2), 0xff], (y * width + x) * 4);
    }
  }
  return encodePng(width, height, pixels);
}

const SEEDED_FILES: Record<string, Buffer> = {
  'sunset-strip.png': gradientPng(320, 200, [255, 138, 76], [120, 40, 160]),
  'stage-backdrop.png': gradientPng(320, 200, [18, 194, 160], [16, 52, 110]),
  'Logo.svg': Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 100"><rect width="160" height="100" fill="#1867d8"/><path d="M56 26h48v14H87v36H73V40H56z" fill="#fff"/></svg>',
  ),
};

beforeAll(() => {
  mediaDir = join(session.server.dataDir, 'media-assets');
  mkdirSync(mediaDir, { recursive: true });
  for (const [name, bytes] of Object.entries(SEEDED_FILES)) writeFileSync(join(mediaDir, name), bytes);
});

// The table's previews point at the LAN server, and its uploads land in the server's media folder.
function library(options: LibraryTableOptions = {}) {
  return createLibraryTable({
    localUrl: session.server.baseUrl,
    onStored: (asset, bytes) => writeFileSync(join(mediaDir, asset.id), bytes),
    ...options,
  });
}

const openEditor = (backend: CommandBackend, colorScheme: 'light' | 'dark' = 'light') =>
  session.openEditor(backend, { context: { colorScheme } });

const nav = (page: Page) => page.getByRole('navigation', { name: 'Navigation' });
const open = (page: Page, entry: string) => nav(page).getByRole('button', { name: entry }).click();
const names = (backend: CommandBackend) => backend.calls.map((call) => call.name);

const dropZone = (page: Page) => page.getByRole('region', { name: 'Drop zone' });

describe('the Assets view over a table backend', () => {
  it('shows the library with previews from the LAN server, and searches, filters and sorts it', async () => {
    const { table } = library();
    const { page, errors } = await openEditor(createTableBackend(table));
    await open(page, 'Assets');
    await page.getByText('Showing 3 of 3 assets.').waitFor();
    const image = page.getByRole('img', { name: 'sunset-strip.png' });
    await waitFor(() => image.evaluate((element: HTMLImageElement) => element.complete && element.naturalWidth === 320), {
      message: 'the preview loaded from the LAN server',
    });
    expect(await image.getAttribute('src')).toBe(`${session.server.baseUrl}/media/sunset-strip.png`);

    const cards = () => page.locator('.asset-card__name').allTextContents();
    expect(await cards()).toEqual(['sunset-strip.png', 'Logo.svg', 'intro-loop.webm']);
    await page.getByLabel('Sort assets').selectOption({ label: 'Name A-Z' });
    expect(await cards()).toEqual(['intro-loop.webm', 'Logo.svg', 'sunset-strip.png']);
    await page.getByLabel('Sort assets').selectOption({ label: 'Largest First' });
    expect(await cards()).toEqual(['intro-loop.webm', 'sunset-strip.png', 'Logo.svg']);
    await page.getByLabel('Asset type').selectOption({ label: 'Images' });
    expect(await cards()).toEqual(['sunset-strip.png', 'Logo.svg']);
    await page.getByLabel('Search assets').fill('SVG');
    expect(await cards()).toEqual(['Logo.svg']);
    await page.getByText('Showing 1 of 3 assets.').waitFor();
    await page.getByLabel('Search assets').fill('webm');
    await page.getByText('No assets match the current search/filter.').waitFor();

    // The choices stay while another view shows.
    await open(page, 'Home');
    await open(page, 'Assets');
    expect(await page.getByLabel('Search assets').inputValue()).toBe('webm');
    expect(errors).toEqual([]);
  });

  it('uploads two dropped files one after the other, then reloads the list once', async () => {
    const { table, state } = library();
    const backend = createTableBackend(table);
    const { page } = await openEditor(backend);
    await open(page, 'Assets');
    await page.getByText('Showing 3 of 3 assets.').waitFor();
    const before = backend.calls.length;
    await dropFiles(dropZone(page), [
      { name: 'Stage Left.png', type: 'image/png', bytes: gradientPng(64, 40, [20, 200, 160], [10, 60, 120]) },
      { name: 'stage-right.png', type: 'image/png', bytes: gradientPng(64, 40, [250, 210, 60], [200, 60, 60]) },
    ]);
    await page.getByText('2 assets uploaded.').waitFor();
    await page.getByText('Showing 5 of 5 assets.').waitFor();
    expect(names(backend).slice(before)).toEqual(['upload_media_asset', 'upload_media_asset', 'list_media_assets']);
    const uploads = backend.calls.slice(before, before + 2).map((call) => call.args);
    expect(uploads.map((args) => [args.fileName, args.folderPath, String(args.dataUrl).slice(0, 22)])).toEqual([
      ['Stage Left.png', null, 'data:image/png;base64,'],
      ['stage-right.png', null, 'data:image/png;base64,'],
    ]);
    expect(state.assets.map((asset) => asset.id).filter((id) => id.startsWith('stage-'))).toHaveLength(2);
    // The new files are served: their previews load.
    const stored = state.assets.find((asset) => asset.id.startsWith('stage-left-'))!;
    const preview = page.getByRole('img', { name: stored.fileName });
    await waitFor(() => preview.evaluate((element: HTMLImageElement) => element.naturalWidth === 64));
  });

  it('stops a batch at a refused file and says so; the picker uploads the same file twice', async () => {
    const { table, state } = library();
    const backend = createTableBackend(table);
    const { page } = await openEditor(backend);
    await open(page, 'Assets');
    await page.getByText('Showing 3 of 3 assets.').waitFor();
    await dropFiles(dropZone(page), [
      { name: 'notes.txt', type: 'text/plain', bytes: Buffer.from('not media') },
      { name: 'after.png', type: 'image/png', bytes: gradientPng(8, 8, [0, 0, 0], [255, 255, 255]) },
    ]);
    await page.getByRole('alert').filter({ hasText: 'Could not upload selected assets.' }).waitFor();
    expect(state.assets).toHaveLength(3);
    expect(names(backend).filter((name) => name === 'upload_media_asset')).toHaveLength(1);

    const picker = page.getByLabel('Choose files to upload');
    const file = { name: 'badge.png', mimeType: 'image/png', buffer: gradientPng(16, 16, [40, 40, 200], [200, 40, 40]) };
    await picker.setInputFiles(file);
    await page.getByText('1 asset uploaded.').waitFor();
    await picker.setInputFiles(file);
    await page.getByText('Showing 5 of 5 assets.').waitFor();
    expect(state.assets.filter((asset) => asset.id.startsWith('badge-'))).toHaveLength(2);
    expect(await page.getByRole('alert').count()).toBe(0);
  });

  it('deletes an asset after confirmation and re-reads the layouts the program cleaned', async () => {
    const { table, state } = library();
    const backend = createTableBackend(table);
    const { page } = await openEditor(backend);
    await open(page, 'Assets');
    const questions: string[] = [];
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      void (questions.length === 1 ? dialog.dismiss() : dialog.accept());
    });
    await page.getByRole('button', { name: 'Delete sunset-strip.png' }).click();
    expect(questions).toEqual(['Delete asset "sunset-strip.png"? This cannot be undone.']);
    expect(names(backend)).not.toContain('delete_media_asset');

    await page.getByRole('button', { name: 'Delete sunset-strip.png' }).click();
    await page.getByText('Asset deleted.').waitFor();
    await page.getByText('Showing 2 of 2 assets.').waitFor();
    const after = names(backend).slice(names(backend).indexOf('delete_media_asset'));
    expect(after.slice(0, 2)).toEqual(['delete_media_asset', 'get_grid_layouts']);
    expect(state.store.layouts[0].layout.buttons[0].style?.backgroundMediaUrl).toBe('');
  });

  it('gives a video its source only once it comes into view', async () => {
    const { table, state } = library();
    state.assets = Array.from({ length: 30 }, (_, i) => tableAsset(`clip-${String(i).padStart(2, '0')}.webm`, 9000000, 1735739000000 - i));
    const { page } = await openEditor(createTableBackend(table));
    await open(page, 'Assets');
    await page.getByText('Showing 30 of 30 assets.').waitFor();
    const sources = () =>
      page.locator('.asset-card video').evaluateAll((videos) => videos.map((video) => (video as HTMLVideoElement).getAttribute('src')));
    const first = await sources();
    expect(first[0]).toBe(`${session.server.baseUrl}/media/clip-00.webm`);
    expect(first.at(-1)).toBeNull();
    const loaded = first.filter((src) => src !== null).length;
    expect(loaded).toBeLessThan(30);
    await page.locator('.asset-card').last().scrollIntoViewIfNeeded();
    await waitFor(async () => (await sources()).at(-1) !== null, { message: 'the last video to get its source' });
  });
});

describe('the Scripts, Variables and Logs views over a table backend', () => {
  it('creates a bash script, test-runs it, and deletes it, unlinking its button', async () => {
    let finishRun: () => void = () => undefined;
    const { table, state } = library();
    const run = table.run_user_script as (args: Record<string, unknown>) => unknown;
    // The run takes as long as the test wants.
    table.run_user_script = (args) => new Promise((resolve) => (finishRun = () => resolve(run(args))));
    const backend = createTableBackend(table);
    const { page, errors } = await openEditor(backend);
    await open(page, 'Scripts');
    await page.getByRole('button', { name: 'New Script' }).click();
    expect(await page.getByLabel('Script Name').inputValue()).toBe('Script 3');
    await page.getByLabel('Script Name').fill('Greet');
    await page.getByLabel('Code').fill('echo hello');
    await page.getByRole('button', { name: 'Create Script' }).click();
    await page.getByText('Script "Greet" created.').waitFor();
    await page.getByRole('button', { name: 'Save Script' }).waitFor();

    await page.getByRole('button', { name: 'Test Script' }).click();
    const running = page.getByRole('button', { name: 'Running...' });
    await running.waitFor();
    expect(await running.isDisabled()).toBe(true);
    // The window stays usable while the script runs.
    await open(page, 'Variables');
    await page.getByRole('tab', { name: 'User Vars' }).click();
    await page.getByRole('cell', { name: 'PROJECT_NAME', exact: true }).waitFor();
    await open(page, 'Scripts');
    finishRun();
    const result = page.getByRole('region', { name: 'Test result' });
    await result.getByText('Exit code: 0').waitFor();
    expect(await result.getByLabel('stdout').textContent()).toBe('hello\n');
    await page.getByText('Script test completed.').waitFor();

    page.on('dialog', (dialog) => void dialog.accept());
    await page.getByRole('button', { name: 'Start Stream bash' }).click();
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Script "Start Stream" deleted. Linked button actions were cleared.').waitFor();
    expect(state.store.layouts[0].layout.buttons[1].action).toEqual({ type: 'none' });
    expect(names(backend).slice(-2)).toEqual(['delete_user_script', 'get_grid_layouts']);
    expect(await page.getByLabel('Script Name').inputValue()).toBe('Script 4');
    expect(errors).toEqual([]);
  });

  it('creates, renames and deletes a variable from the keyboard', async () => {
    const { table, state } = library();
    const { page } = await openEditor(createTableBackend(table));
    await open(page, 'Variables');
    await page.getByRole('button', { name: 'Add Variable' }).click();
    const dialog = page.getByRole('dialog', { name: 'Variable editor' });
    // The name field has the focus.
    await page.keyboard.type('stage lights');
    expect(await dialog.getByLabel('Variable name').inputValue()).toBe('STAGELIGHTS');
    await page.keyboard.press('Tab');
    await page.keyboard.type('warm');
    await page.keyboard.press('Enter');
    await page.getByText('Created STAGELIGHTS.').waitFor();
    expect(state.userVariables).toContainEqual({ name: 'STAGELIGHTS', value: 'warm' });

    await page.getByRole('tab', { name: 'System Vars' }).focus();
    await page.keyboard.press('ArrowRight');
    await page.getByRole('button', { name: 'Edit STAGELIGHTS' }).click();
    await dialog.getByLabel('Variable name').fill('LIGHTS');
    await page.keyboard.press('Enter');
    await page.getByText('Updated LIGHTS.').waitFor();
    expect(state.userVariables.map((entry) => entry.name).sort()).toEqual(['LIGHTS', 'PROJECT_NAME', 'SCENE']);

    page.on('dialog', (confirm) => void confirm.accept());
    await page.getByRole('button', { name: 'Delete LIGHTS' }).click();
    await page.getByText('Deleted LIGHTS.').waitFor();
    expect(await page.getByRole('cell', { name: 'LIGHTS', exact: true }).count()).toBe(0);
    await page.getByRole('button', { name: 'Add Variable' }).click();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('pages through the log and clears it', async () => {
    const { table, state } = library();
    state.logEntries = Array.from({ length: 230 }, (_, i) => tableLogEntry(230 - i, i % 3, `Key ${i}`));
    const { page } = await openEditor(createTableBackend(table));
    await open(page, 'Logs');
    const log = page.getByRole('table', { name: 'Action log' });
    await page.getByText('Page 1 / 3').waitFor();
    expect(await log.getByRole('row').count()).toBe(101);
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByText('Page 2 / 3').waitFor();
    expect(await log.getByRole('row').nth(1).getByRole('cell').nth(2).textContent()).toBe('#2 Key 100');
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByText('Page 3 / 3').waitFor();
    expect(await page.getByRole('button', { name: 'Next' }).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByText('Logs cleared.').waitFor();
    await page.getByText('No key activity yet.').waitFor();
    await page.getByText('Page 1 / 1').waitFor();
    expect(state.logEntries).toEqual([]);
  });
});

describe.skipIf(!SCREENSHOT_DIR)('pictures of the four views', () => {
  it('shows each view with data in it, in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const { table, state } = library();
      state.assets.push(tableAsset('stage-backdrop.png', 52400, 1735730000000));
      state.scripts[0].code = 'set -e\nobs-cli scene switch "Live"\necho "stream started at $(date +%H:%M)"';
      state.logEntries = Array.from({ length: 14 }, (_, i) =>
        tableLogEntry(14 - i, i % 3, ['Go Live', 'Mute', 'Scene'][i % 3], {
          trigger: (['tap', 'hold', 'double_tap'] as const)[i % 3],
          actionType: (['open_url', 'run_script', 'set_variable'] as const)[i % 3],
          ok: i % 5 !== 3,
          resultMessage: i % 5 === 3 ? 'Failed to open URL: no handler' : ['Opened https://tolvex.app', 'Script finished successfully.', 'SCENE = intro'][i % 3],
        }),
      );
      const { page } = await openEditor(createTableBackend(table), theme);
      await open(page, 'Assets');
      await page.getByText('Showing 4 of 4 assets.').waitFor();
      await waitFor(() => page.getByRole('img', { name: 'Logo.svg' }).evaluate((element: HTMLImageElement) => element.complete));
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `editor-assets-${theme}.png`), animations: 'disabled' });

      await open(page, 'Scripts');
      await page.getByRole('button', { name: /Start Stream/ }).click();
      await page.getByRole('button', { name: 'Test Script' }).click();
      await page.getByText('Script test completed.').waitFor();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `editor-scripts-${theme}.png`), animations: 'disabled' });

      await open(page, 'Variables');
      await page.getByRole('tab', { name: 'User Vars' }).click();
      expect(await page.getByRole('tab', { name: 'User Vars' }).getAttribute('aria-selected')).toBe('true');
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `editor-variables-${theme}.png`), animations: 'disabled' });
      await page.getByRole('button', { name: 'Edit PROJECT_NAME' }).click();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `editor-variable-dialog-${theme}.png`), animations: 'disabled' });
      await page.keyboard.press('Escape');

      await open(page, 'Logs');
      await page.getByText('Total logs: 14').waitFor();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `editor-logs-${theme}.png`), animations: 'disabled' });
    }
  });
});
