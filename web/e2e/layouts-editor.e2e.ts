// The Layouts view and the button editor in Chromium, over a stand-in table of realistic answers
// (the layout store that set_grid_layouts keeps after the program's main checks, the media library
// that uploads fill) and over the program's real commands (tests/programs/tolvex-host) with a LAN
// panel of the same host beside it: a launch action without a command keeps the user in the
// editor on both. Over the table: typing, sizes, the keyboard, colours and uploads (labels:
// key-labels.e2e.ts);
// over the host: edits reaching the panel and grid-layout.json, layouts made, renamed, resized,
// activated and deleted, a smart-layout switch that an edit keeps, and a key background the panel
// shows. With TOLVEX_E2E_SCREENSHOTS set to a folder, pictures of the manage view and the editor
// (both tabs, a sequence open) in both themes are written there.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import type { GridLayoutStore } from '../src/core/types';
import type { CommandTable } from '../test-support/commandTable';
import { button, createLayoutTable, layoutStoreOf, savedLayout } from '../test-support/layoutTable';
import type { CommandBackend, ProcessBackend } from './harness/bridge';
import { editorBackendsPerFile, type HostSide } from './harness/editorBackends';
import { layoutFiles } from './harness/layouts';
import type { StandInEditorOptions } from './harness/standInEditor';
import { waitFor } from './harness/wait';
import { AUTO_PUSH_DELAY_MS } from '../src/desktop/model/gridPush';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

const SEEDED = layoutStoreOf(
  [
    savedLayout('main', 'Main', 2, 1, [
      button('Mode On', { type: 'set_variable', name: 'MODE', value: 'on' }),
      button('Quiet'),
    ]),
    savedLayout('streaming', 'Streaming', 1, 1, [button('Scene')]),
  ],
  'main',
);

// One rule: while MODE is "on", the "streaming" layout is active.
const SMART_LAYOUT = {
  version: 1,
  enabled: true,
  fallbackLayoutId: 'default',
  rules: [
    {
      id: 'mode-rule',
      appMatcher: 'on',
      layoutId: 'streaming',
      browserTabUrlRegex: '',
      userVariableName: 'MODE',
      enabled: true,
      matchType: 'equals',
      source: 'user_variable',
    },
  ],
};

type Json = Record<string, unknown>;

interface Seed {
  // The stand-in's table (a layout table over SEEDED unless given).
  table?: CommandTable;
  // The host's configuration files besides SEEDED.
  files?: Record<string, string>;
}

const backends = editorBackendsPerFile<Seed, undefined>({
  standIn: (seed) => ({ table: seed.table ?? createLayoutTable({ store: SEEDED }).table, state: undefined }),
  hostFiles: (seed) => ({ ...layoutFiles(SEEDED), ...seed.files }),
});
const [overStandIn, overHost] = backends.map(([, start]) => start);

// The Layouts view over a stand-in table of the test's own.
async function openTable(table: CommandTable, options: StandInEditorOptions = {}) {
  const run = await overStandIn({ table });
  return { ...(await run.openEditor({ view: 'Layouts', ...options })), backend: run.backend };
}

const deck = (page: Page) => page.getByRole('grid', { name: 'Control grid preview' });
const keyEditor = (page: Page) => page.locator('.key-editor');
const pushes = (backend: CommandBackend) => backend.calls.filter((call) => call.name === 'set_grid_layouts');

// A LAN panel of the host, connected with the token in its address.
async function openLanPage(host: HostSide) {
  const { page } = await host.openLanPage(host.backend);
  await page.getByRole('region', { name: 'Button grid' }).waitFor();
  return page;
}

const lanKey = (page: Page, label: string) => page.getByRole('region', { name: 'Button grid' }).locator('.key-tile', { hasText: label });

function savedStore(backend: ProcessBackend): Json {
  return JSON.parse(readFileSync(join(backend.server.configDir, 'grid-layout.json'), 'utf8')) as Json;
}
const savedLayouts = (backend: ProcessBackend) => savedStore(backend).layouts as Array<{ id: string; name: string; layout: Json }>;
const savedButtons = (backend: ProcessBackend, layout = 0) => savedLayouts(backend)[layout].layout.buttons as Json[];

// Waits until the saved file satisfies `probe` (it is rewritten atomically, so a read never sees half).
const fileShows = (probe: () => boolean, message: string) => waitFor(probe, { message });

async function menu(page: Page, entry: string) {
  await page.getByRole('button', { name: 'Layout options' }).click();
  await page.getByRole('menuitem', { name: entry }).click();
}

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

async function openKey(page: Page, layout: string, key: string) {
  await page.locator('.layout-card', { hasText: layout }).click();
  await deck(page).getByRole('button', { name: key }).click();
}

describe.each(backends)('the Layouts view over %s', (_name, start) => {
  it('keeps the user in the editor while a launch action has no command, and lets them go once it has', async () => {
    const run = await start({});
    const savedKey = async () => (await run.read<GridLayoutStore>('get_grid_layouts')).layouts[0].layout.buttons[1];
    const { page } = await run.openEditor({ view: 'Layouts' });
    await openKey(page, 'Main', 'Quiet');
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    await keyEditor(page).getByLabel('Tap action').selectOption('launch_app');
    await page.getByText('Could not save layouts.').waitFor();
    await page.getByRole('button', { name: 'Back to list' }).click();
    await waitFor(() => pushes(run.backend).length === 2, { message: 'the flush' });
    await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Home' }).click();
    await waitFor(() => pushes(run.backend).length === 3, { message: 'the second flush' });
    // The refusal shows again once the second flush is answered, which a loaded machine takes a moment for.
    await page.getByText('Could not save layouts.').waitFor();
    expect(await page.getByRole('region', { name: 'Layout editor' }).isVisible()).toBe(true);
    expect((await savedKey()).action).toEqual({ type: 'none' });
    // The presses outside cleared the selection; the tab stays.
    await deck(page).getByRole('button', { name: 'Quiet' }).click();
    await keyEditor(page).getByLabel('Command / app path').fill('true');
    await waitFor(() => pushes(run.backend).length === 4, { message: 'the push of the fix' });
    await page.getByText('Synced live').waitFor();
    expect((await savedKey()).action).toEqual({ type: 'launch_app', command: 'true', args: [] });
    if (run.host) expect(savedButtons(run.host.backend)[1].action).toEqual({ type: 'launch_app', command: 'true', args: [] });
    await page.getByRole('button', { name: 'Back to list' }).click();
    await page.getByRole('region', { name: 'Saved layouts' }).waitFor();
  });
});

describe('the Layouts view over a stand-in table', () => {
  it('sends a label typed letter by letter once, after the last letter, and the deck shows every letter', async () => {
    const { table, state } = createLayoutTable();
    const { page, errors, backend } = await openTable(table, { ownClock: true });
    await openKey(page, 'Main', 'Key 1');
    const label = keyEditor(page).getByLabel('Label');
    // The letters come 200 ms apart on the page's own clock, whatever the machine's speed: each
    // is within the push's delay of the one before, and all of them together are not.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await label.fill('');
    for (const letter of 'Studio') {
      await page.clock.runFor(200);
      await label.press(letter);
    }
    expect(await deck(page).getByRole('button', { name: 'Studio' }).count()).toBe(1);
    await page.clock.runFor(AUTO_PUSH_DELAY_MS);
    await waitFor(() => pushes(backend).length === 1, { message: 'the push' });
    await page.clock.resume();
    await page.getByText('Synced live').waitFor();
    expect(pushes(backend)).toHaveLength(1);
    const saved = (state.store.layouts as Array<{ layout: { buttons: Array<{ label: string }> } }>)[0].layout.buttons;
    expect(saved[0].label).toBe('Studio');
    expect(errors).toEqual([]);
  });

  it('refuses a grid size that a number field cannot read', async () => {
    const { page } = await openTable(createLayoutTable().table);
    await page.locator('.layout-card', { hasText: 'Main' }).click();
    await page.getByRole('button', { name: 'Layout options' }).click();
    await page.getByRole('menuitem', { name: 'Change Grid Size' }).click();
    const dialog = page.getByRole('dialog', { name: 'Change grid size' });
    await dialog.getByLabel('Columns').fill('');
    await dialog.getByLabel('Columns').pressSequentially('1e999');
    await dialog.getByRole('button', { name: 'Apply Size' }).click();
    await dialog.getByText('Columns and rows must be valid numbers.').waitFor();
    await dialog.getByLabel('Columns').fill('3');
    await dialog.getByRole('button', { name: 'Apply Size' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await deck(page).getByRole('button').count()).toBe(6);
  });

  it('is worked from the keyboard: a card, a key, the options menu and a dialog', async () => {
    const { page, backend } = await openTable(createLayoutTable().table);
    await page.locator('.layout-card', { hasText: 'Streaming' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 2, name: 'Streaming' }).waitFor();
    await deck(page).getByRole('button', { name: 'Key 2' }).focus();
    await page.keyboard.press('Space');
    await keyEditor(page).getByRole('heading', { name: 'Button 2' }).waitFor();
    await page.getByRole('button', { name: 'Layout options' }).focus();
    await page.keyboard.press('ArrowDown');
    await waitFor(() => page.evaluate(() => document.activeElement?.textContent === 'Rename'), { message: 'the first entry focused' });
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Rename layout' });
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Live');
    await dialog.getByRole('button', { name: 'Save Name' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 2, name: 'Live' }).waitFor();
    // The new name goes out by itself 650 ms later, and the options are disabled while it is on its
    // way: a click checked against an enabled button could land on a disabled one. Once it is sent
    // and answered, nothing more is pending.
    const options = page.getByRole('button', { name: 'Layout options' });
    await waitFor(() => pushes(backend).some((call) => JSON.stringify(call.args.store).includes('"name":"Live"')), {
      message: 'the new name sent',
    });
    await waitFor(() => options.isEnabled(), { message: 'the push answered' });
    await options.click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete layout' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  });

  it('sets a key colour through the colour field, and uploads an asset into an open-URL action', async () => {
    const { table, state } = createLayoutTable();
    const { page } = await openTable(table);
    await openKey(page, 'Main', 'Key 1');
    await keyEditor(page).locator('input[type="color"]').fill('#ff8800');
    await keyEditor(page).getByText('Color #ff8800').waitFor();
    const face = () => deck(page).getByRole('button', { name: 'Key 1' }).evaluate((key) => getComputedStyle(key).backgroundColor);
    // The key fades to its colour.
    await waitFor(async () => (await face()) === 'rgb(255, 136, 0)', { message: 'the key in its colour' });
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    await keyEditor(page).getByLabel('Tap action').selectOption('open_url');
    await keyEditor(page).locator('input[type="file"]').setInputFiles({ name: 'shot.png', mimeType: 'image/png', buffer: Buffer.from([137, 80, 78, 71]) });
    await waitFor(async () => (await keyEditor(page).getByLabel('URL').inputValue()) === 'http://127.0.0.1:3875/media/shot-1735740000000-1001.png', {
      message: 'the uploaded address',
    });
    expect(state.assets.map((asset) => asset.fileName)).toEqual(['shot-1735740000000-1001.png']);
    await waitFor(() => {
      const key = (state.store.layouts as Array<{ layout: { buttons: Array<{ action: { url?: string } }> } }>)[0].layout.buttons[0];
      return key.action.url === 'http://127.0.0.1:3875/media/shot-1735740000000-1001.png';
    }, { message: 'the address saved' });
  });
});

describe('the Layouts view over tolvex-host, with its LAN panel', () => {
  // How soon the label arrives is measured by bench/host-latency.bench-e2e.ts; here it must arrive
  // without another action, however slow the machine.
  it('brings an edited label to the LAN page by itself, and into grid-layout.json', async () => {
    const run = await overHost({});
    const backend = run.host!.backend;
    const lan = await openLanPage(run.host!);
    const { page, errors } = await run.openEditor({ view: 'Layouts' });
    await page.locator('.layout-card', { hasText: 'Main' }).click();
    await deck(page).getByRole('button', { name: 'Quiet' }).click();
    await keyEditor(page).getByLabel('Label').fill('Desk Lamp');
    await waitFor(() => lanKey(lan, 'Desk Lamp').count(), { timeoutMs: 30000, message: 'the new label on the LAN page' });
    expect(savedButtons(backend)[1].label).toBe('Desk Lamp');
    expect(errors).toEqual([]);
  });

  it('creates, renames, resizes, activates and deletes layouts, each into the file', async () => {
    const run = await overHost({});
    const backend = run.host!.backend;
    const lan = await openLanPage(run.host!);
    const { page } = await run.openEditor({ view: 'Layouts' });

    await page.getByRole('button', { name: 'New Layout' }).click();
    await page.getByRole('dialog', { name: 'Create layout' }).getByLabel('Layout name').fill('Live');
    await page.getByRole('button', { name: 'Create' }).click();
    await page.getByText('New layout created.').waitFor();
    await fileShows(() => savedLayouts(backend).length === 3, 'the new layout saved');
    const created = savedLayouts(backend)[2];
    expect(created.name).toBe('Live');
    expect(created.layout).toEqual(savedLayouts(backend)[0].layout);
    expect(savedStore(backend).activeLayoutId).toBe('main');

    await menu(page, 'Rename');
    await page.getByRole('dialog', { name: 'Rename layout' }).getByLabel('Layout name').fill('Live Show');
    await page.getByRole('button', { name: 'Save Name' }).click();
    await fileShows(() => savedLayouts(backend)[2].name === 'Live Show', 'the new name saved');
    expect(savedLayouts(backend)[2].id).toBe(created.id);

    await menu(page, 'Change Grid Size');
    const size = page.getByRole('dialog', { name: 'Change grid size' });
    await size.getByLabel('Columns').fill('3');
    await size.getByLabel('Rows').fill('2');
    await size.getByRole('button', { name: 'Apply Size' }).click();
    await fileShows(() => (savedButtons(backend, 2) ?? []).length === 6, 'the new size saved');
    expect(savedLayouts(backend)[2].layout).toMatchObject({ columns: 3, rows: 2 });
    expect(savedButtons(backend, 2).map((key) => key.label)).toEqual(['Mode On', 'Quiet', 'Button 3', 'Button 4', 'Button 5', 'Button 6']);

    await menu(page, 'Set As Active');
    await page.getByRole('dialog', { name: 'Set active layout' }).getByRole('button', { name: 'Confirm' }).click();
    await page.getByText('"Live Show" is now active for connected clients.').waitFor();
    expect(savedStore(backend).activeLayoutId).toBe(created.id);
    await lanKey(lan, 'Button 6').waitFor();

    await menu(page, 'Delete');
    await page.getByRole('dialog', { name: 'Delete layout' }).getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Layout removed.').waitFor();
    await fileShows(() => savedLayouts(backend).length === 2, 'the deletion saved');
    expect(savedStore(backend).activeLayoutId).toBe('main');
    await page.getByRole('heading', { level: 2, name: 'Main' }).waitFor();
    await lanKey(lan, 'Mode On').waitFor();
  });

  it('does not undo a smart-layout switch made meanwhile from the LAN page', async () => {
    const run = await overHost({ files: { 'smart-layout.json': JSON.stringify(SMART_LAYOUT, null, 2) } });
    const backend = run.host!.backend;
    const lan = await openLanPage(run.host!);
    const { page } = await run.openEditor({ view: 'Layouts' });
    await page.locator('.layout-card', { hasText: 'Main' }).click();

    // MODE=on from the panel: the program switches to "streaming" by itself.
    await lanKey(lan, 'Mode On').click();
    await lanKey(lan, 'Scene').waitFor();
    await fileShows(() => savedStore(backend).activeLayoutId === 'streaming', 'the automatic switch saved');

    await deck(page).getByRole('button', { name: 'Quiet' }).click();
    await keyEditor(page).getByLabel('Label').fill('Still Quiet');
    await fileShows(() => savedButtons(backend)[1].label === 'Still Quiet', 'the edit saved');
    expect(savedStore(backend).activeLayoutId).toBe('streaming');
    expect(await lanKey(lan, 'Scene').isVisible()).toBe(true);
  });

  it('uploads an asset as a key background that the LAN page shows', async () => {
    const run = await overHost({});
    const backend = run.host!.backend;
    const lan = await openLanPage(run.host!);
    const { page } = await run.openEditor({ view: 'Layouts' });
    await page.locator('.layout-card', { hasText: 'Main' }).click();
    await deck(page).getByRole('button', { name: 'Quiet' }).click();
    const background = keyEditor(page).getByRole('group', { name: 'Button background' });
    await background.getByRole('button', { name: 'Set Background' }).click();
    await background.getByRole('menuitem', { name: 'Media' }).click();
    const picker = page.getByRole('dialog', { name: 'Button Background Media' });
    await picker.locator('input[type="file"]').setInputFiles({ name: 'dot.png', mimeType: 'image/png', buffer: ONE_PIXEL_PNG });
    await picker.waitFor({ state: 'detached' });
    await fileShows(() => String((savedButtons(backend)[1].style as Json)?.backgroundMediaUrl ?? '').startsWith('/media/'), 'the background saved');
    const media = String((savedButtons(backend)[1].style as Json).backgroundMediaUrl);
    await waitFor(
      async () => (await lanKey(lan, 'Quiet').evaluate((key) => getComputedStyle(key).backgroundImage)).includes(media),
      { message: 'the background on the LAN page' },
    );
    const response = await lan.request.get(`${backend.server.baseUrl}${media}`);
    expect(response.status()).toBe(200);
    expect(response.headers()['content-type']).toBe('image/png');
  });
});


describe.skipIf(!SCREENSHOT_DIR)('pictures of the Layouts view', () => {
  it('the manage view and the editor with a key selected, both tabs and a sequence, in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const { page } = await openTable(createLayoutTable({ store: SHOWCASE }).table, { context: { colorScheme: theme } });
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
    }
  });
});

const ONE_PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
