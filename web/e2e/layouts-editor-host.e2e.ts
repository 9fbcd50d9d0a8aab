// The Layouts view and the button editor against the program's real commands (tests/programs/
// tolvex-host behind the stand-in bridge), with a LAN page of the same host open beside it: edits
// reach the panel and grid-layout.json, a refused push keeps the editor open, an automatic layout
// switch is not undone by the next edit, and an uploaded asset becomes a key background the panel
// shows.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { button, layoutStoreOf, savedLayout } from '../test-support/layoutTable';
import type { ProcessBackend } from './harness/bridge';
import { useHostEditor } from './harness/hostEditor';
import { waitFor } from './harness/wait';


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

const session = useHostEditor(SEEDED);
const startHost = session.startHost;

async function openEditor(backend: ProcessBackend) {
  const opened = await session.openEditor(backend);
  await opened.page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Layouts' }).click();
  return opened;
}

async function openLanPage(backend: ProcessBackend) {
  const { page } = await session.openLanPage(backend);
  await page.getByRole('region', { name: 'Button grid' }).waitFor();
  return page;
}

const lanKey = (page: Page, label: string) => page.getByRole('region', { name: 'Button grid' }).locator('.key-tile', { hasText: label });
const deck = (page: Page) => page.getByRole('grid', { name: 'Control grid preview' });
const keyEditor = (page: Page) => page.locator('.key-editor');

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

describe('the layout editor against tolvex-host', () => {
  // How soon the label arrives is measured by bench/host-latency.bench-e2e.ts; here it must arrive
  // without another action, however slow the machine.
  it('brings an edited label to the LAN page by itself, and into grid-layout.json', async () => {
    const backend = await startHost();
    const lan = await openLanPage(backend);
    const { page, errors } = await openEditor(backend);
    await page.locator('.layout-card', { hasText: 'Main' }).click();
    await deck(page).getByRole('button', { name: 'Quiet' }).click();
    await keyEditor(page).getByLabel('Label').fill('Desk Lamp');
    await waitFor(() => lanKey(lan, 'Desk Lamp').count(), { timeoutMs: 30000, message: 'the new label on the LAN page' });
    expect(savedButtons(backend)[1].label).toBe('Desk Lamp');
    expect(errors).toEqual([]);
  });

  it('creates, renames, resizes, activates and deletes layouts, each into the file', async () => {
    const backend = await startHost();
    const lan = await openLanPage(backend);
    const { page } = await openEditor(backend);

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

  it('shows "Could not save layouts." for a launch action without a command and keeps the editor open until it has one', async () => {
    const backend = await startHost();
    const { page } = await openEditor(backend);
    await page.locator('.layout-card', { hasText: 'Main' }).click();
    await deck(page).getByRole('button', { name: 'Quiet' }).click();
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    await keyEditor(page).getByLabel('Tap action').selectOption('launch_app');
    await page.getByText('Could not save layouts.').waitFor();
    await page.getByRole('button', { name: 'Back to list' }).click();
    await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Home' }).click();
    await page.getByText('Could not save layouts.').waitFor();
    expect(await page.getByRole('region', { name: 'Layout editor' }).isVisible()).toBe(true);
    expect(savedButtons(backend)[1].action).toEqual({ type: 'none' });

    await deck(page).getByRole('button', { name: 'Quiet' }).click();
    await keyEditor(page).getByLabel('Command / app path').fill('true');
    await fileShows(() => (savedButtons(backend)[1].action as Json).type === 'launch_app', 'the fixed action saved');
    expect(savedButtons(backend)[1].action).toEqual({ type: 'launch_app', command: 'true', args: [] });
    await page.getByRole('button', { name: 'Back to list' }).click();
    await page.getByRole('region', { name: 'Saved layouts' }).waitFor();
  });

  it('does not undo a smart-layout switch made meanwhile from the LAN page', async () => {
    const backend = await startHost({ 'smart-layout.json': JSON.stringify(SMART_LAYOUT, null, 2) });
    const lan = await openLanPage(backend);
    const { page } = await openEditor(backend);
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
    const backend = await startHost();
    const lan = await openLanPage(backend);
    const { page } = await openEditor(backend);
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

const ONE_PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
