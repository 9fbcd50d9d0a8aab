// The editor's Assets, Scripts, Variables and Logs views in Chromium, over a stand-in table that
// keeps the media library, the scripts, the variables, the action log and the layout store as
// state, and over the program's real commands (tests/programs/tolvex-host) with a LAN panel of
// the same host beside it: uploads, deleting a file a key shows, a script made, test-run and
// deleted, a variable made, renamed and deleted. Previews come from a real LAN server whose media
// folder holds the files. Over the table alone: searching, sorting, a refused batch, videos that
// load when seen, paging the log; over the host alone: presses from its panel in the Logs view.
// With TOLVEX_E2E_SCREENSHOTS set to a folder, pictures of the four views in both themes are
// written there.
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { GridLayoutStore, MediaAssetInfo, UserScriptsStore, VariablesSnapshot } from '../src/core/types';
import { encodePng } from '../scripts/icons.mjs';
import { createLibraryTable, tableAsset, tableLogEntry, type LibraryTableState } from '../test-support/libraryTable';
import type { CommandBackend, ProcessBackend } from './harness/bridge';
import { editorBackendsPerFile, type HostSide, type StartRun } from './harness/editorBackends';
import { layoutFiles, layoutStore, readActionLog } from './harness/layouts';
import { dropFiles } from './harness/pages';
import { waitFor } from './harness/wait';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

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

const square = (rgb: number[]) => encodePng(4, 4, Buffer.from(Array.from({ length: 16 }, () => [...rgb, 255]).flat()));

// The files of the table's own library, in the LAN server's media folder.
const TABLE_FILES: Record<string, Buffer> = {
  'sunset-strip.png': gradientPng(320, 200, [255, 138, 76], [120, 40, 160]),
  'stage-backdrop.png': gradientPng(320, 200, [18, 194, 160], [16, 52, 110]),
  'Logo.svg': Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 100"><rect width="160" height="100" fill="#1867d8"/><path d="M56 26h48v14H87v36H73V40H56z" fill="#fff"/></svg>',
  ),
};

const KEY_STYLE = { backgroundColor: '', titleHorizontalAlign: 'center', titleVerticalAlign: 'center', titleFontSize: 16 };
const SEEDED = layoutStore(3, 1, [
  { label: 'Lamp', action: { type: 'set_variable', name: 'LAMP', value: 'on' } },
  { label: 'Backdrop', style: { ...KEY_STYLE, backgroundMediaUrl: '/media/backdrop.png' } },
  { label: 'Quiet' },
]);

interface Seed {
  // The table's own library (three files, two scripts, two variables, a log), for the stand-in
  // alone; else a new program's, with SEEDED as its layouts and these media files.
  tableData?: boolean;
  media?: Record<string, Buffer>;
}
const TABLE_DATA: Seed = { tableData: true };

const mediaFolder = (dataDir: string) => {
  const folder = join(dataDir, 'media-assets');
  mkdirSync(folder, { recursive: true });
  return folder;
};

const backends = editorBackendsPerFile<Seed, LibraryTableState>({
  // The table's previews point at the LAN server, and its uploads land in the server's media folder.
  standIn: (seed, server) => {
    const media = mediaFolder(server.dataDir);
    for (const [name, bytes] of Object.entries({ ...TABLE_FILES, ...seed.media })) writeFileSync(join(media, name), bytes);
    const made = createLibraryTable({ localUrl: server.baseUrl, onStored: (asset, bytes) => writeFileSync(join(media, asset.id), bytes) });
    if (!seed.tableData) {
      const assets = Object.entries(seed.media ?? {}).map(([name, bytes]) => tableAsset(name, bytes.length, 1735739000000));
      Object.assign(made.state, { assets, scripts: [], userVariables: [], logEntries: [], store: structuredClone(SEEDED) });
    }
    return made;
  },
  hostFiles: () => layoutFiles(SEEDED),
});
const [overStandIn, overHost] = backends.map(([, start]) => start);

// A run from `seed`, the host's media files written into its folder.
async function startLibrary(start: StartRun<Seed, LibraryTableState>, seed: Seed) {
  const run = await start(seed);
  if (run.host) {
    const media = mediaFolder(run.host.backend.server.dataDir);
    for (const [name, bytes] of Object.entries(seed.media ?? {})) writeFileSync(join(media, name), bytes);
  }
  return run;
}

const nav = (page: Page) => page.getByRole('navigation', { name: 'Navigation' });
const open = (page: Page, entry: string) => nav(page).getByRole('button', { name: entry }).click();
const names = (backend: CommandBackend) => backend.calls.map((call) => call.name);
// The commands from the last call of `name` on, without the status refresh's, which comes every
// 3 s and may fall between any two others on a loaded machine.
const callsFrom = (backend: CommandBackend, name: string) =>
  names(backend)
    .slice(names(backend).lastIndexOf(name))
    .filter((call) => call !== 'get_server_info' && call !== 'get_server_dashboard');
const dropZone = (page: Page) => page.getByRole('region', { name: 'Drop zone' });
const cardNames = (page: Page) => page.locator('.asset-card__name').allTextContents();
const hostMedia = (backend: ProcessBackend) => join(backend.server.dataDir, 'media-assets');
const readJson = (backend: ProcessBackend, name: string) => JSON.parse(readFileSync(join(backend.server.configDir, name), 'utf8'));
const layoutUpdates = (received: string[]) => received.filter((text) => text.includes('"type":"grid/layout"')).length;

async function openLanPage(host: HostSide) {
  const lan = await host.openLanPage(host.backend);
  await lan.page.getByRole('region', { name: 'Button grid' }).waitFor();
  return lan;
}

// Answers the page's confirmation boxes: the first `declined` of them with "Cancel", the rest with
// "OK"; the questions, in order.
function answerConfirmations(page: Page, declined = 0) {
  const questions: string[] = [];
  page.on('dialog', (dialog) => {
    questions.push(dialog.message());
    void (questions.length <= declined ? dialog.dismiss() : dialog.accept());
  });
  return questions;
}

const storeKey = (store: GridLayoutStore, index: number) => store.layouts[0].layout.buttons[index];

describe.each(backends)('the library views over %s', (_name, start) => {
  it('uploads two dropped files one after the other, then reloads the list once, and shows them from the LAN server', async () => {
    const run = await startLibrary(start, {});
    const { page, errors } = await run.openEditor();
    await open(page, 'Assets');
    await page.getByText('Showing 0 of 0 assets.').waitFor();
    const before = run.backend.calls.length;
    await dropFiles(dropZone(page), [
      { name: 'Stage Left.png', type: 'image/png', bytes: gradientPng(64, 40, [20, 200, 160], [10, 60, 120]) },
      { name: 'stage-right.png', type: 'image/png', bytes: gradientPng(64, 40, [250, 210, 60], [200, 60, 60]) },
    ]);
    await page.getByText('2 assets uploaded.').waitFor();
    await page.getByText('Showing 2 of 2 assets.').waitFor();
    const sent = run.backend.calls.slice(before).filter((call) => call.name === 'upload_media_asset' || call.name === 'list_media_assets');
    expect(sent.map((call) => call.name)).toEqual(['upload_media_asset', 'upload_media_asset', 'list_media_assets']);
    expect(sent.slice(0, 2).map(({ args }) => [args.fileName, args.folderPath, String(args.dataUrl).slice(0, 22)])).toEqual([
      ['Stage Left.png', null, 'data:image/png;base64,'],
      ['stage-right.png', null, 'data:image/png;base64,'],
    ]);
    const stored = (await run.read<MediaAssetInfo[]>('list_media_assets')).map((asset) => asset.fileName).sort();
    expect(stored).toEqual([expect.stringMatching(/^stage-left-\d+-\d{4}\.png$/), expect.stringMatching(/^stage-right-\d+-\d{4}\.png$/)]);
    expect((await cardNames(page)).sort()).toEqual(stored);
    if (run.host) expect(readdirSync(hostMedia(run.host.backend)).sort()).toEqual(stored);
    // The new files are served: their previews load from the editor's own LAN server.
    const preview = page.getByRole('img', { name: stored[0] });
    await waitFor(() => preview.evaluate((element: HTMLImageElement) => element.complete && element.naturalWidth === 64), {
      message: 'the preview of the upload',
    });
    expect(await preview.getAttribute('src')).toBe(`${new URL(page.url()).origin}/media/${stored[0]}`);
    expect(errors).toEqual([]);
  });

  it('deletes an asset after confirmation and re-reads the layouts the program cleaned', async () => {
    const run = await startLibrary(start, { media: { 'backdrop.png': square([250, 120, 40]) } });
    const lan = run.host && (await openLanPage(run.host));
    const { page } = await run.openEditor();
    await open(page, 'Assets');
    await page.getByText('Showing 1 of 1 assets.').waitFor();
    const questions = answerConfirmations(page, 1);
    await page.getByRole('button', { name: 'Delete backdrop.png' }).click();
    expect(questions).toEqual(['Delete asset "backdrop.png"? This cannot be undone.']);
    expect(names(run.backend)).not.toContain('delete_media_asset');

    const updates = lan ? layoutUpdates(lan.received) : 0;
    await page.getByRole('button', { name: 'Delete backdrop.png' }).click();
    await page.getByText('Asset deleted.').waitFor();
    await page.getByText('No uploaded assets yet.').waitFor();
    expect(callsFrom(run.backend, 'delete_media_asset').slice(0, 2)).toEqual(['delete_media_asset', 'get_grid_layouts']);
    expect(storeKey(await run.read<GridLayoutStore>('get_grid_layouts'), 1).style.backgroundMediaUrl).toBe('');
    expect(await run.read('list_media_assets')).toEqual([]);
    if (run.host && lan) {
      expect(existsSync(join(hostMedia(run.host.backend), 'backdrop.png'))).toBe(false);
      expect(readJson(run.host.backend, 'grid-layout.json').layouts[0].layout.buttons[1].style.backgroundMediaUrl).toBe('');
      await waitFor(() => layoutUpdates(lan.received) > updates, { message: 'the cleaned layout sent to the panel' });
    }
  });

  it('creates a bash script, test-runs it, and deletes it, unlinking the key that ran it', async () => {
    const run = await startLibrary(start, {});
    const lan = run.host && (await openLanPage(run.host));
    const { page, errors } = await run.openEditor();
    await open(page, 'Scripts');
    await page.getByRole('button', { name: 'New Script' }).click();
    expect(await page.getByLabel('Script Name').inputValue()).toBe('Script 1');
    await page.getByLabel('Script Name').fill('Greet');
    const code = 'echo "hello from bash"\necho "warning" >&2';
    await page.getByLabel('Code').fill(code);
    await page.getByRole('button', { name: 'Create Script' }).click();
    await page.getByText('Script "Greet" created.').waitFor();
    await page.getByRole('button', { name: 'Save Script' }).waitFor();
    const script = (await run.read<UserScriptsStore>('get_user_scripts_store')).scripts.find((entry) => entry.name === 'Greet')!;
    expect(script).toMatchObject({ language: 'bash', code });
    if (run.host) expect(readJson(run.host.backend, 'scripts.json').scripts).toEqual([script]);

    await page.getByRole('button', { name: 'Test Script' }).click();
    const result = page.getByRole('region', { name: 'Test result' });
    await result.getByText('Exit code: 0').waitFor();
    expect(await result.getByLabel('stdout').textContent()).toBe('hello from bash\n');
    expect(await result.getByLabel('stderr').textContent()).toBe('warning\n');
    expect(await result.getByRole('status').textContent()).toBe('Script finished successfully.');
    await page.getByText('Script test completed.').waitFor();

    // A failing run is a result, not a failure of the call.
    await page.getByLabel('Code').fill('exit 4');
    await page.getByRole('button', { name: 'Test Script' }).click();
    await result.getByText('Exit code: 4').waitFor();
    expect(await result.getByRole('alert').textContent()).toBe('Script failed with exit code 4.');

    // A long run shows that it runs, and the window stays usable meanwhile.
    await page.getByLabel('Code').fill('sleep 3; echo done');
    await page.getByRole('button', { name: 'Test Script' }).click();
    const running = page.getByRole('button', { name: 'Running...' });
    await running.waitFor();
    expect(await running.isDisabled()).toBe(true);
    await open(page, 'Variables');
    await page.getByRole('tab', { name: 'User Vars' }).click();
    await page.getByText('No user variables yet. Add one to use in button functions and auto switching.').waitFor();
    await open(page, 'Scripts');
    await result.getByText('Exit code: 0').waitFor({ timeout: 30000 });
    expect(await result.getByLabel('stdout').textContent()).toBe('done\n');

    // A key that runs the script, then the deletion.
    const withScript = layoutStore(3, 1, [
      { label: 'Greet', action: { type: 'run_script', scriptId: script.id } },
      { label: 'Quiet' },
      { label: 'Spare' },
    ]);
    await run.read('set_grid_layouts', { store: withScript });
    const updates = lan ? layoutUpdates(lan.received) : 0;
    answerConfirmations(page);
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Script "Greet" deleted. Linked button actions were cleared.').waitFor();
    expect(callsFrom(run.backend, 'delete_user_script').slice(0, 2)).toEqual(['delete_user_script', 'get_grid_layouts']);
    expect(await page.getByLabel('Script Name').inputValue()).toBe('Script 2');
    expect((await run.read<UserScriptsStore>('get_user_scripts_store')).scripts).toEqual([]);
    expect(storeKey(await run.read<GridLayoutStore>('get_grid_layouts'), 0).action).toEqual({ type: 'none' });
    if (run.host && lan) {
      expect(readJson(run.host.backend, 'scripts.json').scripts).toEqual([]);
      expect(readJson(run.host.backend, 'grid-layout.json').layouts[0].layout.buttons[0].action).toEqual({ type: 'none' });
      await waitFor(() => layoutUpdates(lan.received) > updates, { message: 'the unlinked layout sent to the panel' });
    }
    expect(errors).toEqual([]);
  });

  it('creates, renames and deletes a variable from the keyboard, and refuses a system name', async () => {
    const run = await startLibrary(start, {});
    const { page } = await run.openEditor();
    const userVariables = async () => {
      const kept = (await run.read<VariablesSnapshot>('get_variables_snapshot')).userVariables;
      if (run.host) expect(readJson(run.host.backend, 'variables.json').userVariables).toEqual(kept);
      return kept;
    };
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
    expect(await userVariables()).toEqual([{ name: 'STAGELIGHTS', value: 'warm' }]);

    await page.getByRole('tab', { name: 'System Vars' }).focus();
    await page.keyboard.press('ArrowRight');
    await page.getByRole('button', { name: 'Edit STAGELIGHTS' }).click();
    await dialog.getByLabel('Variable name').fill('LIGHTS');
    await dialog.getByLabel('Variable value').fill('live');
    await page.keyboard.press('Enter');
    await page.getByText('Updated LIGHTS.').waitFor();
    expect(await userVariables()).toEqual([{ name: 'LIGHTS', value: 'live' }]);

    // A system variable's name is refused and the dialog stays.
    await page.getByRole('button', { name: 'Add Variable' }).click();
    await dialog.getByLabel('Variable name').fill('CURRENT_WINDOW_TITLE');
    await dialog.getByRole('button', { name: 'Create Variable' }).click();
    await page.getByText('Could not save variable.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    answerConfirmations(page);
    await page.getByRole('button', { name: 'Delete LIGHTS' }).click();
    await page.getByText('Deleted LIGHTS.').waitFor();
    expect(await page.getByRole('cell', { name: 'LIGHTS', exact: true }).count()).toBe(0);
    expect(await userVariables()).toEqual([]);
    await page.getByText('No user variables yet. Add one to use in button functions and auto switching.').waitFor();
    await page.getByRole('button', { name: 'Add Variable' }).click();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });
});

describe('the library views over the stand-in table: its own library', () => {
  it('shows the library with previews from the LAN server, and searches, filters and sorts it', async () => {
    const run = await overStandIn(TABLE_DATA);
    const { page, errors } = await run.openEditor();
    await open(page, 'Assets');
    await page.getByText('Showing 3 of 3 assets.').waitFor();
    const image = page.getByRole('img', { name: 'sunset-strip.png' });
    await waitFor(() => image.evaluate((element: HTMLImageElement) => element.complete && element.naturalWidth === 320), {
      message: 'the preview loaded from the LAN server',
    });
    expect(await image.getAttribute('src')).toBe(`${new URL(page.url()).origin}/media/sunset-strip.png`);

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

  it('stops a batch at a refused file and says so; the picker uploads the same file twice', async () => {
    const run = await overStandIn(TABLE_DATA);
    const state = run.state!;
    const { page } = await run.openEditor();
    await open(page, 'Assets');
    await page.getByText('Showing 3 of 3 assets.').waitFor();
    await dropFiles(dropZone(page), [
      { name: 'notes.txt', type: 'text/plain', bytes: Buffer.from('not media') },
      { name: 'after.png', type: 'image/png', bytes: gradientPng(8, 8, [0, 0, 0], [255, 255, 255]) },
    ]);
    await page.getByRole('alert').filter({ hasText: 'Could not upload selected assets.' }).waitFor();
    expect(state.assets).toHaveLength(3);
    expect(names(run.backend).filter((name) => name === 'upload_media_asset')).toHaveLength(1);

    const picker = page.getByLabel('Choose files to upload');
    const file = { name: 'badge.png', mimeType: 'image/png', buffer: gradientPng(16, 16, [40, 40, 200], [200, 40, 40]) };
    await picker.setInputFiles(file);
    await page.getByText('1 asset uploaded.').waitFor();
    await picker.setInputFiles(file);
    await page.getByText('Showing 5 of 5 assets.').waitFor();
    expect(state.assets.filter((asset) => asset.id.startsWith('badge-'))).toHaveLength(2);
    expect(await page.getByRole('alert').count()).toBe(0);
  });

  it('gives a video its source only once it comes into view', async () => {
    const run = await overStandIn(TABLE_DATA);
    const state = run.state!;
    state.assets = Array.from({ length: 30 }, (_, i) => tableAsset(`clip-${String(i).padStart(2, '0')}.webm`, 9000000, 1735739000000 - i));
    const { page } = await run.openEditor();
    await open(page, 'Assets');
    await page.getByText('Showing 30 of 30 assets.').waitFor();
    const sources = () =>
      page.locator('.asset-card video').evaluateAll((videos) => videos.map((video) => (video as HTMLVideoElement).getAttribute('src')));
    const first = await sources();
    expect(first[0]).toBe(`${new URL(page.url()).origin}/media/clip-00.webm`);
    expect(first.at(-1)).toBeNull();
    const loaded = first.filter((src) => src !== null).length;
    expect(loaded).toBeLessThan(30);
    await page.locator('.asset-card').last().scrollIntoViewIfNeeded();
    await waitFor(async () => (await sources()).at(-1) !== null, { message: 'the last video to get its source' });
  });
  it('pages through the log and clears it', async () => {
    const run = await overStandIn(TABLE_DATA);
    const state = run.state!;
    state.logEntries = Array.from({ length: 230 }, (_, i) => tableLogEntry(230 - i, i % 3, `Key ${i}`));
    const { page } = await run.openEditor();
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

describe('the library views over tolvex-host: presses from its panel', () => {
  // How soon a press shows is measured by bench/host-latency.bench-e2e.ts; here it must show by
  // itself (the view reloads its page on a timer), however slow the machine.
  it('shows presses from a LAN page without a reload, and Clear empties action-logs.jsonl', async () => {
    const run = await startLibrary(overHost, {});
    const backend = run.host!.backend;
    const lan = await openLanPage(run.host!);
    const { page } = await run.openEditor();
    await open(page, 'Logs');
    await page.getByText('No key activity yet.').waitFor();
    const log = page.getByRole('table', { name: 'Action log' });

    await lan.page.locator('.key-tile', { hasText: 'Lamp' }).click();
    // The click's release is logged at once and its tap 260 ms later: a refresh may show the first
    // alone, so the tap's row is waited for too.
    await log.getByRole('cell', { name: '#1 Lamp' }).first().waitFor({ timeout: 30000 });
    await log.getByRole('cell', { name: 'set_variable' }).first().waitFor({ timeout: 30000 });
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

describe.skipIf(!SCREENSHOT_DIR)('pictures of the four views', () => {
  it('shows each view with data in it, in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const run = await overStandIn(TABLE_DATA);
      const state = run.state!;
      state.assets.push(tableAsset('stage-backdrop.png', 52400, 1735730000000));
      state.scripts[0].code = 'set -e\nobs-cli scene switch "Live"\necho "Stream started on scene Live"';
      state.logEntries = Array.from({ length: 14 }, (_, i) =>
        tableLogEntry(14 - i, i % 3, ['Go Live', 'Mute', 'Scene'][i % 3], {
          trigger: (['tap', 'hold', 'double_tap'] as const)[i % 3],
          actionType: (['open_url', 'run_script', 'set_variable'] as const)[i % 3],
          ok: i % 5 !== 3,
          resultMessage: i % 5 === 3 ? 'Failed to open URL: no handler' : ['Opened https://tolvex.app', 'Script finished successfully.', 'SCENE = intro'][i % 3],
        }),
      );
      const { page } = await run.openEditor({ context: { colorScheme: theme } });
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
