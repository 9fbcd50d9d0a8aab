// The Auto-switching view in Chromium, over a stand-in table that keeps the smart-layout
// configuration and applies it like the program, and over the program's real commands
// (tests/programs/tolvex-host) with a LAN panel of the same host beside it: saving a Variable and
// a Chrome rule (the layout they choose shows in the editor, and on the host's panel), a refused
// save, Reload, and reordering by drag and drop and from the keyboard. Against the host also: a
// key that sets the variable, and another client reporting a matching tab, switch the panel. With
// TOLVEX_E2E_SCREENSHOTS set to a folder, pictures of the view with three rules of different
// sources are written there in both themes.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import type { SmartLayoutConfig } from '../src/core/types';
import { createSmartLayoutTable, smartLayoutRule as rule, type SmartLayoutTableState } from '../test-support/smartLayoutTable';
import type { ProcessBackend } from './harness/bridge';
import { editorBackendsPerFile, type BackendRun, type HostSide } from './harness/editorBackends';
import { layoutFiles, layoutStore } from './harness/layouts';
import { waitFor } from './harness/wait';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

// "Main" with a key that sets LAMP, and two more layouts whose keys name them.
function seededStore(more: Array<[string, string]> = []) {
  const store = layoutStore(2, 1, [{ label: 'Lamp', action: { type: 'set_variable', name: 'LAMP', value: 'on' } }, { label: 'Quiet' }]);
  const main = store.layouts[0];
  for (const [id, name] of [['streaming', 'Streaming'], ['docs', 'Docs'], ...more]) {
    store.layouts.push({ id, name, layout: { ...main.layout, columns: 1, buttons: [{ label: `${name} key`, action: { type: 'none' } }] } });
  }
  return store;
}

interface Seed {
  config?: SmartLayoutConfig;
  userVariables?: Record<string, string>;
  moreLayouts?: Array<[string, string]>;
}

const withRules = (...rules: SmartLayoutConfig['rules']): SmartLayoutConfig => ({ version: 1, enabled: true, fallbackLayoutId: 'default', rules });

const backends = editorBackendsPerFile<Seed, SmartLayoutTableState>({
  standIn: (seed) => {
    const made = createSmartLayoutTable({ config: seed.config, userVariables: seed.userVariables ?? {} });
    made.state.store = seededStore(seed.moreLayouts);
    return made;
  },
  hostFiles: (seed) => ({
    ...layoutFiles(seededStore(seed.moreLayouts)),
    ...(seed.config ? { 'smart-layout.json': JSON.stringify(seed.config, null, 2) } : {}),
    ...(seed.userVariables
      ? { 'variables.json': JSON.stringify({ version: 1, userVariables: Object.entries(seed.userVariables).map(([name, value]) => ({ name, value })) }) }
      : {}),
  }),
});
const [overStandIn, overHost] = backends.map(([, start]) => start);

async function openView(run: BackendRun<SmartLayoutTableState>, colorScheme: 'light' | 'dark' = 'light') {
  const { page, errors } = await run.openEditor({ context: { colorScheme }, view: 'Auto Switching' });
  const view = page.getByRole('region', { name: 'Auto Switching' });
  await view.getByText('Active: Main').waitFor();
  return { page, view, errors, cards: view.getByRole('listitem') };
}

const matchers = (page: Page) =>
  page
    .getByRole('region', { name: 'Auto Switching' })
    .getByRole('listitem')
    .evaluateAll((items) => items.map((item) => item.querySelector('.smart-rule__summary')?.textContent?.match(/"(.*)"/)?.[1]));

const savedConfig = (run: BackendRun<unknown>) => run.read<SmartLayoutConfig>('get_smart_layout_config');
const smartLayoutFile = (backend: ProcessBackend) => readFileSync(join(backend.server.configDir, 'smart-layout.json'), 'utf8');
const keyLabels = (lan: Page) => lan.locator('.key-tile').allTextContents();

// A LAN panel of the host, connected with the token in its address.
async function openLanPage(host: HostSide) {
  const { page } = await host.openLanPage(host.backend);
  await page.getByRole('region', { name: 'Button grid' }).waitFor();
  return page;
}

async function saveAndWait(view: Locator) {
  await view.getByRole('button', { name: 'Save' }).click();
  await view.getByText('Smart layout rules saved.').waitFor();
}

// The first rule, made a Chrome rule: the profile contains "work" and the tab URL matches.
async function makeChromeRule(view: Locator, cards: Locator) {
  await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
  await view.getByRole('button', { name: 'Add Rule' }).click();
  const card = cards.first();
  await card.getByLabel('IF').selectOption('chrome');
  await card.getByLabel('Match Mode').selectOption('Contains');
  await card.getByLabel('IS').fill('work');
  await card.getByLabel('Chrome Scope').selectOption('Profile + tab URL regex');
  expect(await card.getByLabel('Tab URL Regex').inputValue()).toBe('^https://');
  await card.getByLabel('Tab URL Regex').fill('^https://docs\\.example\\.org/');
  await card.getByLabel('THEN').selectOption('Docs');
  await card.getByText('When Chrome profile contains "work" and tab URL matches regex').waitFor();
}

const CHROME_RULE = {
  appMatcher: 'work',
  layoutId: 'docs',
  enabled: true,
  matchType: 'contains',
  source: 'browser_profile_name',
  browserTabUrlRegex: '^https://docs\\.example\\.org/',
  userVariableName: '',
};
const GUIDE_TAB = { profileId: 'p-1', profileName: 'Work Profile', title: 'Guide', url: 'https://docs.example.org/guide' };

// Another WebSocket client of the host reporting its browser's active tab.
async function reportBrowserTab(host: HostSide, tab: typeof GUIDE_TAB) {
  const page = await host.newPage();
  await page.goto(`${host.backend.server.baseUrl}/manifest.webmanifest`);
  await page.evaluate(
    ({ token, report }) =>
      new Promise<void>((resolve, reject) => {
        const socket = new WebSocket(`${location.origin.replace(/^http/, 'ws')}/ws`);
        socket.onopen = () => socket.send(JSON.stringify({ type: 'auth', token }));
        socket.onerror = () => reject(new Error('the socket failed'));
        socket.onmessage = (event) => {
          if (JSON.parse(String(event.data)).type !== 'grid/layout') return;
          socket.send(JSON.stringify({ type: 'browser/tab_active', payload: report }));
          resolve();
        };
      }),
    { token: host.backend.server.readToken(), report: { profile: { id: tab.profileId, name: tab.profileName }, tab: { title: tab.title, url: tab.url } } },
  );
}

describe.each(backends)('the Auto-switching view over %s', (_name, start) => {
  it('saves a Variable rule, and the re-read store shows the layout it chose', async () => {
    const run = await start({ userVariables: { LAMP: 'on', MODE: 'work' } });
    const lan = run.host && (await openLanPage(run.host));
    const { page, view, cards, errors } = await openView(run);
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const card = cards.first();
    await card.getByLabel('IF').selectOption('variable');
    await card.getByLabel('User Variable').selectOption('LAMP');
    await card.getByLabel('IS').fill('ON');
    await card.getByLabel('THEN').selectOption('Streaming');
    await card.getByText('When variable LAMP equals "ON"').waitFor();
    await saveAndWait(view);
    await view.getByText('Active: Streaming').waitFor();
    await view.getByText('All rules saved').waitFor();
    expect(await savedConfig(run)).toEqual({
      version: 1,
      enabled: true,
      fallbackLayoutId: 'default',
      rules: [
        {
          id: expect.any(String),
          appMatcher: 'ON',
          layoutId: 'streaming',
          enabled: true,
          matchType: 'equals',
          source: 'user_variable',
          browserTabUrlRegex: '',
          userVariableName: 'LAMP',
        },
      ],
    });
    if (lan) await waitFor(async () => (await keyLabels(lan)).join() === 'Streaming key', { message: 'the panel showing the Streaming layout' });
    // The sidebar's runtime corner, back outside the subview, follows the fresh store.
    await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Home' }).click();
    await page.locator('.runtime-corner', { hasText: 'Active layout: Streaming' }).waitFor();
    expect(errors).toEqual([]);
  });

  it('saves a Chrome rule with a tab-URL pattern that the reported tab matches', async () => {
    const run = await start({});
    const lan = run.host && (await openLanPage(run.host));
    if (run.host) await reportBrowserTab(run.host, GUIDE_TAB);
    else run.state!.browserTab = GUIDE_TAB;
    const { view, cards } = await openView(run);
    await makeChromeRule(view, cards);
    await saveAndWait(view);
    await view.getByText('Active: Docs').waitFor();
    expect((await savedConfig(run)).rules).toEqual([{ id: expect.any(String), ...CHROME_RULE }]);
    if (lan) await waitFor(async () => (await keyLabels(lan)).join() === 'Docs key', { message: 'the panel showing the Docs layout' });
  });

  it('keeps a refused draft as typed and writes nothing; Reload then drops it', async () => {
    const saved = rule('kept', 'docs', { appMatcher: 'Slack' });
    const run = await start({ config: withRules(saved) });
    const written = () => (run.host ? smartLayoutFile(run.host.backend) : run.state!.saves);
    const before = written();
    const { page, view, cards } = await openView(run);
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const added = cards.nth(1);
    await added.getByLabel('Match Mode').selectOption('Regex');
    await added.getByLabel('IS').fill('code(');
    await view.getByRole('button', { name: 'Save' }).click();
    await view.getByRole('alert').filter({ hasText: 'Could not save smart layout settings.' }).waitFor();
    expect(await view.getByText(/regex is invalid/).count()).toBe(0);
    expect(await matchers(page)).toEqual(['Slack', 'code(']);
    expect(await added.getByLabel('IS').inputValue()).toBe('code(');
    expect(await view.getByText('Pending unsaved changes').isVisible()).toBe(true);
    expect(written()).toEqual(before);
    expect((await savedConfig(run)).rules).toEqual([saved]);

    await view.getByRole('button', { name: 'Reload' }).click();
    await view.getByText('All rules saved').waitFor();
    expect(await matchers(page)).toEqual(['Slack']);
    expect(await cards.first().getByLabel('IS').inputValue()).toBe('Slack');
    expect(await view.getByRole('alert').count()).toBe(0);
  });

  it('saves the order made by dragging a handle and with the arrow keys', async () => {
    const run = await start({ config: withRules(rule('first', 'streaming'), rule('second', 'docs')) });
    const savedIds = async () => (await savedConfig(run)).rules.map((saved) => saved.id);
    const { page, view, cards } = await openView(run);
    // Collapsed, both rules fit in the window, as a drag needs.
    for (const card of await cards.all()) await card.getByRole('button', { name: 'Collapse to summary' }).click();
    await cards.nth(0).getByRole('button', { name: 'Drag rule 1 to reorder' }).dragTo(cards.nth(1));
    await view.getByText('Rule moved to position 2.').waitFor();
    expect(await matchers(page)).toEqual(['second-matcher', 'first-matcher']);
    await saveAndWait(view);
    expect(await savedIds()).toEqual(['second', 'first']);

    const handle = cards.nth(1).getByRole('button', { name: 'Drag rule 2 to reorder' });
    await handle.focus();
    await page.keyboard.press('ArrowUp');
    await view.getByText('Rule moved to position 1.').waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Drag rule 1 to reorder');
    await saveAndWait(view);
    expect(await savedIds()).toEqual(['first', 'second']);
  });
});

describe('the Auto-switching view over tolvex-host: switches the program makes by itself', () => {
  it("switches the LAN panel's layout when a key sets the variable of a saved rule", async () => {
    const run = await overHost({ userVariables: { LAMP: 'off' } });
    const lan = await openLanPage(run.host!);
    expect(await keyLabels(lan)).toEqual(['Lamp', 'Quiet']);
    const { view, cards, errors } = await openView(run);
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const card = cards.first();
    await card.getByLabel('IF').selectOption('variable');
    await card.getByLabel('User Variable').selectOption('LAMP');
    await card.getByLabel('IS').fill('on');
    await card.getByLabel('THEN').selectOption('Streaming');
    await saveAndWait(view);
    // LAMP is still "off": nothing switched yet.
    await view.getByText('Active: Main').waitFor();
    expect(JSON.parse(smartLayoutFile(run.host!.backend))).toMatchObject({
      enabled: true,
      fallbackLayoutId: 'default',
      rules: [{ appMatcher: 'on', layoutId: 'streaming', source: 'user_variable', userVariableName: 'LAMP', matchType: 'equals' }],
    });

    await lan.locator('.key-tile', { hasText: 'Lamp' }).click();
    await waitFor(async () => (await keyLabels(lan)).join() === 'Streaming key', { message: 'the panel showing the Streaming layout' });
    expect(JSON.parse(readFileSync(join(run.host!.backend.server.configDir, 'grid-layout.json'), 'utf8')).activeLayoutId).toBe('streaming');
    expect(errors).toEqual([]);
  });

  it('switches when another client reports a matching tab after the rule is saved', async () => {
    const run = await overHost({});
    const lan = await openLanPage(run.host!);
    const { view, cards } = await openView(run);
    await makeChromeRule(view, cards);
    await saveAndWait(view);
    expect(await keyLabels(lan)).toEqual(['Lamp', 'Quiet']);
    await reportBrowserTab(run.host!, GUIDE_TAB);
    await waitFor(async () => (await keyLabels(lan)).join() === 'Docs key', { message: 'the panel showing the Docs layout' });
    // The editor shows the switch once it re-reads the store, after its next save (the switch
    // flipped twice only makes the draft dirty, so that Save is offered).
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await saveAndWait(view);
    await view.getByText('Active: Docs').waitFor();
  });
});

describe.skipIf(!SCREENSHOT_DIR)('the Auto-switching view over a stand-in table: pictures', () => {
  it('of three rules of different sources in both themes', async () => {
    const rules = [
      rule('code', 'main', { appMatcher: '^code(?:\\.exe)?$' }),
      rule('docs', 'streaming', { source: 'browser_profile_name', appMatcher: 'Work', browserTabUrlRegex: '^https://docs\\.example\\.org/' }),
      rule('live', 'studio', { source: 'user_variable', userVariableName: 'ON_AIR', appMatcher: 'yes', matchType: 'equals', enabled: false }),
    ];
    for (const theme of ['light', 'dark'] as const) {
      const run = await overStandIn({ config: withRules(...rules), userVariables: { ON_AIR: 'no' }, moreLayouts: [['studio', 'Studio']] });
      const { page, view, cards } = await openView(run, theme);
      await cards.nth(2).waitFor();
      await view.getByRole('button', { name: 'Collapse to summary' }).first().click();
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await page.mouse.move(0, 0);
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `auto-switching-${theme}.png`), animations: 'disabled' });
      await cards.nth(2).scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `auto-switching-${theme}-end.png`), animations: 'disabled' });
    }
  });
});
