// The Auto-switching view against the program's real commands (tests/programs/tolvex-host behind
// the stand-in bridge) with a LAN panel of the same host open beside it: saved rules switch the
// panel's layout when a key sets a variable or a second WebSocket client reports a browser tab; a
// refused save writes nothing; Reload drops unsaved rules; reordering changes the saved order.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import type { ProcessBackend } from './harness/bridge';
import { useHostEditor } from './harness/hostEditor';
import { layoutStore } from './harness/layouts';
import { waitFor } from './harness/wait';
import { smartLayoutRule } from '../test-support/smartLayoutTable';

const rule = (id: string, layoutId: string, appMatcher: string) => smartLayoutRule(id, layoutId, { appMatcher, matchType: 'equals' });

// "Main" with a key that sets LAMP, and two more layouts whose keys name them.
function seededStore() {
  const store = layoutStore(2, 1, [{ label: 'Lamp', action: { type: 'set_variable', name: 'LAMP', value: 'on' } }, { label: 'Quiet' }]);
  const main = store.layouts[0];
  for (const [id, name] of [['lamp', 'Lamp Scene'], ['docs', 'Docs']]) {
    store.layouts.push({ id, name, layout: { ...main.layout, columns: 1, buttons: [{ label: `${name} key`, action: { type: 'none' } }] } });
  }
  return store;
}

const session = useHostEditor(seededStore());

const startHost = (smartLayout?: object) =>
  session.startHost(smartLayout ? { 'smart-layout.json': JSON.stringify(smartLayout, null, 2) } : {});

const smartLayoutFile = (backend: ProcessBackend) => readFileSync(join(backend.server.configDir, 'smart-layout.json'), 'utf8');
const savedRuleIds = (backend: ProcessBackend) =>
  (JSON.parse(smartLayoutFile(backend)) as { rules: Array<{ id: string }> }).rules.map((saved) => saved.id);

async function openView(backend: ProcessBackend) {
  const { page, errors } = await session.openEditor(backend, { view: 'Auto Switching' });
  const view = page.getByRole('region', { name: 'Auto Switching' });
  await view.getByText('Active: Main').waitFor();
  return { page, view, errors, cards: view.getByRole('listitem') };
}

// A LAN panel of the host, connected with the token in its address.
async function openLanPage(backend: ProcessBackend) {
  const { page } = await session.openLanPage(backend);
  await page.getByRole('region', { name: 'Button grid' }).waitFor();
  return page;
}

const keyLabels = (lan: Page) => lan.locator('.key-tile').allTextContents();

async function saveAndWait(view: Locator) {
  await view.getByRole('button', { name: 'Save' }).click();
  await view.getByText('Smart layout rules saved.').waitFor();
}

// Another WebSocket client of the host reporting its browser's active tab.
async function reportBrowserTab(backend: ProcessBackend, payload: object) {
  const page = await session.newPage();
  await page.goto(`${backend.server.baseUrl}/manifest.webmanifest`);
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
    { token: backend.server.readToken(), report: payload },
  );
}

describe('the Auto-switching view against tolvex-host', () => {
  it("saves a Variable rule that switches the LAN panel's layout when a key sets the variable", async () => {
    const backend = await startHost();
    await backend.invoke('upsert_user_variable', { name: 'LAMP', value: 'off', previousName: null });
    const lan = await openLanPage(backend);
    expect(await keyLabels(lan)).toEqual(['Lamp', 'Quiet']);

    const { view, cards, errors } = await openView(backend);
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const card = cards.first();
    await card.getByLabel('IF').selectOption('variable');
    await card.getByLabel('User Variable').selectOption('LAMP');
    await card.getByLabel('IS').fill('on');
    await card.getByLabel('THEN').selectOption('Lamp Scene');
    await saveAndWait(view);
    // LAMP is still "off": nothing switched yet.
    await view.getByText('Active: Main').waitFor();
    expect(JSON.parse(smartLayoutFile(backend))).toMatchObject({
      enabled: true,
      fallbackLayoutId: 'default',
      rules: [{ appMatcher: 'on', layoutId: 'lamp', source: 'user_variable', userVariableName: 'LAMP', matchType: 'equals' }],
    });

    await lan.locator('.key-tile', { hasText: 'Lamp' }).click();
    await waitFor(async () => (await keyLabels(lan)).join() === 'Lamp Scene key', { message: 'the panel showing the Lamp Scene layout' });
    expect(JSON.parse(readFileSync(join(backend.server.configDir, 'grid-layout.json'), 'utf8')).activeLayoutId).toBe('lamp');
    expect(errors).toEqual([]);
  });

  it('saves a Chrome rule with a tab-URL pattern that switches when another client reports a matching tab', async () => {
    const backend = await startHost();
    const lan = await openLanPage(backend);
    const { view, cards } = await openView(backend);
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const card = cards.first();
    await card.getByLabel('IF').selectOption('chrome');
    await card.getByLabel('Match Mode').selectOption('Contains');
    await card.getByLabel('IS').fill('work');
    await card.getByLabel('Chrome Scope').selectOption('Profile + tab URL regex');
    await card.getByLabel('Tab URL Regex').fill('^https://docs\\.example\\.org/');
    await card.getByLabel('THEN').selectOption('Docs');
    await saveAndWait(view);

    expect(await keyLabels(lan)).toEqual(['Lamp', 'Quiet']);
    await reportBrowserTab(backend, { profile: { id: 'p-1', name: 'Work Profile' }, tab: { title: 'Guide', url: 'https://docs.example.org/guide' } });
    await waitFor(async () => (await keyLabels(lan)).join() === 'Docs key', { message: 'the panel showing the Docs layout' });
    // The editor shows the switch once it re-reads the store, after its next save (the switch
    // flipped twice only makes the draft dirty, so that Save is offered).
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await saveAndWait(view);
    await view.getByText('Active: Docs').waitFor();
  });

  it('keeps a refused draft as typed and writes nothing; Reload drops the unsaved rules', async () => {
    const backend = await startHost({ version: 1, enabled: true, fallbackLayoutId: 'default', rules: [rule('kept', 'docs', 'Slack')] });
    const before = smartLayoutFile(backend);
    const { view, cards } = await openView(backend);
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const added = cards.nth(1);
    await added.getByLabel('Match Mode').selectOption('Regex');
    await added.getByLabel('IS').fill('code(');
    await view.getByRole('button', { name: 'Save' }).click();
    await view.getByRole('alert').filter({ hasText: 'Could not save smart layout settings.' }).waitFor();
    expect(await view.getByText(/regex is invalid/).count()).toBe(0);
    expect(await added.getByLabel('IS').inputValue()).toBe('code(');
    expect(await view.getByText('Pending unsaved changes').isVisible()).toBe(true);
    expect(smartLayoutFile(backend)).toBe(before);

    await view.getByRole('button', { name: 'Reload' }).click();
    await view.getByText('All rules saved').waitFor();
    expect(await cards.count()).toBe(1);
    expect(await cards.first().getByLabel('IS').inputValue()).toBe('Slack');
    expect(await view.getByRole('alert').count()).toBe(0);
  });

  it('saves the order made by dragging a handle and with the arrow keys', async () => {
    const backend = await startHost({
      version: 1,
      enabled: true,
      fallbackLayoutId: 'default',
      rules: [rule('first', 'lamp', 'Slack'), rule('second', 'docs', 'Writer')],
    });
    const { page, view, cards } = await openView(backend);
    for (const card of await cards.all()) await card.getByRole('button', { name: 'Collapse to summary' }).click();
    await cards.nth(0).getByRole('button', { name: 'Drag rule 1 to reorder' }).dragTo(cards.nth(1));
    await view.getByText('Rule moved to position 2.').waitFor();
    await saveAndWait(view);
    expect(savedRuleIds(backend)).toEqual(['second', 'first']);

    await cards.nth(0).getByRole('button', { name: 'Drag rule 1 to reorder' }).focus();
    await page.keyboard.press('ArrowDown');
    await view.getByText('Rule moved to position 2.').waitFor();
    await saveAndWait(view);
    expect(savedRuleIds(backend)).toEqual(['first', 'second']);
  });
});
