// The push rules of the layout editor over the fake bridge and the fake clock: the 650 ms debounce,
// the flush before leaving, a refused push that keeps the user in the editor, edits made while a
// push is out, the active layout a push carries, and the last synced time a saved push moves on.
import { act, fireEvent, renderHook, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createDesktopUiStore } from '../../core/desktopUiStore';
import { failWith } from '../../../test-support/desktopTable';
import { elapse, settle, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { installFakeBridge } from '../../../test-support/fakeBridge';
import { renderLayouts } from '../../../test-support/layoutEditor';
import { createLayoutTable } from '../../../test-support/layoutTable';
import { useDesktopModel } from './useDesktopModel';

fakeClockPerTest();

type Json = Record<string, unknown>;

describe('the automatic push', () => {
  it('sends a burst of edits once, 650 ms after the last, with the whole store', async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Main');
    ui.selectKey('Key 1');
    const label = ui.getByLabelText('Label');
    for (const text of ['D', 'De', 'Dec', 'Deck']) {
      typeInto(label, text);
      await elapse(400);
    }
    expect(ui.pushed()).toHaveLength(0);
    await elapse(249);
    expect(ui.pushed()).toHaveLength(0);
    await elapse(1);
    expect(ui.pushed()).toHaveLength(1);
    const store = ui.lastPushed();
    expect((store.layouts as Json[]).map((saved) => saved.id)).toEqual(['main', 'streaming']);
    expect(ui.storeButtons(store)[0]).toMatchObject({ label: 'Deck', action: { type: 'none' } });
    expect(ui.state.store).toEqual(store);
    // The copy took the answer: nothing is pending, nothing more is sent.
    expect(ui.getByText('Synced live')).toBeTruthy();
    await elapse(5000);
    expect(ui.pushed()).toHaveLength(1);
  });

  it('shows the sync line while the push is out', async () => {
    const ui = await renderLayouts();
    const held = ui.holdPushes();
    await ui.openLayout('Main');
    ui.selectKey('Key 2');
    typeInto(ui.getByLabelText('Label'), 'Lamp');
    await elapse(650);
    expect(ui.getByText('Syncing live changes...')).toBeTruthy();
    expect((ui.getByRole('button', { name: 'Back to list' }) as HTMLButtonElement).disabled).toBe(true);
    expect((ui.getByRole('button', { name: 'Layout options' }) as HTMLButtonElement).disabled).toBe(true);
    await held.release();
    expect(ui.getByText('Synced live')).toBeTruthy();
  });

  it('sends nothing outside the editor, and flushes before the editor is left', async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Main');
    ui.selectKey('Key 1');
    typeInto(ui.getByLabelText('Label'), 'Now');
    fireEvent.click(ui.getByRole('button', { name: 'Back to list' }));
    await settle();
    expect(ui.pushed()).toHaveLength(1);
    expect(ui.storeButtons(ui.lastPushed())[0].label).toBe('Now');
    expect(ui.getByRole('region', { name: 'Saved layouts' })).toBeTruthy();
    await elapse(2000);
    expect(ui.pushed()).toHaveLength(1);

    // Leaving through the sidebar flushes the same way.
    await ui.openLayout('Main');
    ui.selectKey('Now');
    typeInto(ui.getByLabelText('Label'), 'Later');
    await ui.open('Home');
    expect(ui.pushed()).toHaveLength(2);
    expect(ui.store.getState().activeView).toBe('home');
  });

  it('keeps the user in the editor while the program refuses the edits, and sends the fix', async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Main');
    ui.selectKey('Key 1');
    fireEvent.click(within(ui.panel()).getByRole('tab', { name: 'Function' }));
    fireEvent.change(ui.getByLabelText('Tap action'), { target: { value: 'launch_app' } });
    await elapse(650);
    expect(ui.pushed()).toHaveLength(1);
    // The page's text, then the program's reason; the sync line does not claim the edit is saved.
    expect(ui.getByRole('alert').textContent).toBe('Could not save layouts. Button 1 tap action command cannot be empty.');
    expect(ui.getByText('Changes not saved')).toBeTruthy();
    expect(ui.queryByText('Synced live')).toBeNull();
    // No retry by itself.
    await elapse(5000);
    expect(ui.pushed()).toHaveLength(1);

    // Neither the back button nor the sidebar leaves while the flush fails.
    fireEvent.click(ui.getByRole('button', { name: 'Back to list' }));
    await settle();
    expect(ui.pushed()).toHaveLength(2);
    expect(ui.getByRole('region', { name: 'Layout editor' })).toBeTruthy();
    await ui.open('Home');
    expect(ui.pushed()).toHaveLength(3);
    expect(ui.store.getState().activeView).toBe('layouts');
    expect(ui.getByRole('region', { name: 'Layout editor' })).toBeTruthy();

    // The next edit clears the line and is sent as usual; until that push goes through the refused
    // changes are still unsaved.
    typeInto(ui.getByLabelText('Command / app path'), '/usr/bin/code');
    expect(ui.queryByRole('alert')).toBeNull();
    expect(ui.getByText('Changes not saved')).toBeTruthy();
    await elapse(650);
    expect(ui.pushed()).toHaveLength(4);
    expect(ui.getByText('Synced live')).toBeTruthy();
    expect(ui.storeButtons(ui.lastPushed())[0].action).toEqual({ type: 'launch_app', command: '/usr/bin/code', args: [] });
    fireEvent.click(ui.getByRole('button', { name: 'Back to list' }));
    await settle();
    expect(ui.pushed()).toHaveLength(4);
    expect(ui.getByRole('region', { name: 'Saved layouts' })).toBeTruthy();
  });

  it('never lets an answer overwrite an edit made while its push was out', async () => {
    const ui = await renderLayouts();
    const held = ui.holdPushes();
    await ui.openLayout('Main');
    ui.selectKey('Key 1');
    const label = () => ui.getByLabelText('Label') as HTMLInputElement;
    typeInto(label(), 'A');
    await elapse(650);
    expect(held.waiting).toBe(1);
    typeInto(label(), 'AB');
    // No second push while the first is out.
    await elapse(2000);
    expect(ui.pushed()).toHaveLength(1);
    await held.release();
    expect(label().value).toBe('AB');
    expect(ui.deck().textContent).toContain('AB');
    // The copy stayed pending and goes out 650 ms after the answer.
    await elapse(649);
    expect(ui.pushed()).toHaveLength(1);
    await elapse(1);
    expect(ui.pushed()).toHaveLength(2);
    expect(ui.storeButtons(ui.lastPushed())[0].label).toBe('AB');
    await held.release();
    expect(ui.state.store).toEqual(ui.lastPushed());
  });

  it('leaving while a push is out waits for it and sends what came after', async () => {
    const ui = await renderLayouts();
    const held = ui.holdPushes();
    await ui.openLayout('Main');
    ui.selectKey('Key 1');
    typeInto(ui.getByLabelText('Label'), 'A');
    await elapse(650);
    typeInto(ui.getByLabelText('Label'), 'AB');
    await ui.open('Home');
    expect(ui.store.getState().activeView).toBe('layouts');
    await held.release();
    expect(ui.pushed()).toHaveLength(2);
    await held.release();
    expect(ui.store.getState().activeView).toBe('home');
    expect(ui.storeButtons(ui.state.store)[0].label).toBe('AB');
  });
});

describe('the active layout a push carries', () => {
  it("is the program's own, so an automatic switch made meanwhile is not undone", async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Main');
    // Smart layout switches the program to "streaming" behind the page's back.
    ui.state.store = { ...ui.state.store, activeLayoutId: 'streaming' };
    ui.selectKey('Key 1');
    typeInto(ui.getByLabelText('Label'), 'Edited');
    await elapse(650);
    expect(ui.lastPushed().activeLayoutId).toBe('streaming');
    expect(ui.storeButtons(ui.lastPushed())[0].label).toBe('Edited');
    // The editor now shows the switch.
    fireEvent.click(ui.getByRole('button', { name: 'Back to list' }));
    await settle();
    expect(ui.container.querySelector('.layout-manage__active')?.textContent).toBe('Active layout: Streaming');
  });

  it('is the chosen one after "Set As Active", which sends pending edits in the same call', async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Streaming');
    ui.selectKey('Key 1');
    typeInto(ui.getByLabelText('Label'), 'Scene');
    ui.state.store = { ...ui.state.store, activeLayoutId: 'main' };
    fireEvent.click(ui.getByRole('button', { name: 'Layout options' }));
    fireEvent.click(ui.getByRole('menuitem', { name: 'Set As Active' }));
    const dialog = ui.getByRole('dialog', { name: 'Set active layout' });
    expect(dialog.textContent).toContain('Make Streaming the active layout for connected clients?');
    const reads = ui.count('get_grid_layouts');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' }));
    await settle();
    // The choice is the user's: the program's active layout is not read first.
    expect(ui.count('get_grid_layouts')).toBe(reads);
    expect(ui.pushed()).toHaveLength(1);
    expect(ui.lastPushed().activeLayoutId).toBe('streaming');
    expect(ui.storeButtons(ui.lastPushed(), 1)[0].label).toBe('Scene');
    expect(ui.getByText('"Streaming" is now active for connected clients.')).toBeTruthy();
    expect(ui.queryByRole('dialog')).toBeNull();
    // Nothing is pending any more.
    await elapse(2000);
    expect(ui.pushed()).toHaveLength(1);
  });

  it("keeps the copy's choice when the program's active layout was deleted here", async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Main');
    fireEvent.click(ui.getByRole('button', { name: 'Layout options' }));
    fireEvent.click(ui.getByRole('menuitem', { name: 'Delete' }));
    fireEvent.click(within(ui.getByRole('dialog', { name: 'Delete layout' })).getByRole('button', { name: 'Delete' }));
    await elapse(650);
    expect(ui.lastPushed().activeLayoutId).toBe('streaming');
    expect(ui.getByText('Layout removed.')).toBeTruthy();
  });
});

describe('the active layout the program switched by itself', () => {
  // What the window shows as active, in every place that shows it.
  const shownActive = (ui: Awaited<ReturnType<typeof renderLayouts>>) => ({
    sidebar: [...ui.container.querySelectorAll('.runtime-corner__fact')].find((fact) => fact.textContent?.startsWith('Active layout'))
      ?.querySelector('strong')?.textContent,
    manage: ui.container.querySelector('.layout-manage__active')?.textContent,
    badge: ui.container.querySelector('.layout-card__pill')?.closest('.layout-card')?.querySelector('.layout-card__name')?.textContent,
  });

  it('shows within a status period on the cards and the sidebar, and "Set As Active" offers the old one', async () => {
    const ui = await renderLayouts();
    expect(shownActive(ui)).toEqual({ sidebar: 'Main', manage: 'Active layout: Main', badge: 'Main' });
    // A smart-layout rule switches the program to "streaming".
    ui.state.store = { ...ui.state.store, activeLayoutId: 'streaming' };
    await elapse(3000);
    expect(shownActive(ui)).toEqual({ sidebar: 'Streaming', manage: 'Active layout: Streaming', badge: 'Streaming' });
    expect(ui.pushed()).toHaveLength(0);
    await ui.open('Auto Switching');
    expect(ui.getByText('Active: Streaming')).toBeTruthy();
    await ui.open('Layouts');
    await ui.openLayout('Main');
    fireEvent.click(ui.getByRole('button', { name: 'Layout options' }));
    expect((ui.getByRole('menuitem', { name: 'Set As Active' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(ui.getByRole('menuitem', { name: 'Set As Active' }));
    fireEvent.click(within(ui.getByRole('dialog', { name: 'Set active layout' })).getByRole('button', { name: 'Confirm' }));
    await settle();
    expect(ui.lastPushed().activeLayoutId).toBe('main');
    expect(ui.getByText('"Main" is now active for connected clients.')).toBeTruthy();
  });

  it('leaves an edit in progress as it is and pending, and the push then carries both', async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Main');
    ui.selectKey('Key 1');
    // Refused, so the edit stays pending for as long as the test needs.
    typeInto(ui.getByLabelText('Label'), ' ');
    await elapse(650);
    expect(ui.pushed()).toHaveLength(1);
    expect(ui.getByText('Changes not saved')).toBeTruthy();
    ui.state.store = { ...ui.state.store, activeLayoutId: 'streaming' };
    await elapse(3000);
    expect(shownActive(ui).sidebar).toBe('Streaming');
    expect((ui.getByLabelText('Label') as HTMLInputElement).value).toBe(' ');
    expect(ui.getByText('Changes not saved')).toBeTruthy();
    expect(ui.pushed()).toHaveLength(1);
    typeInto(ui.getByLabelText('Label'), 'Lamp');
    await elapse(650);
    expect(ui.lastPushed().activeLayoutId).toBe('streaming');
    expect(ui.storeButtons(ui.lastPushed())[0].label).toBe('Lamp');
  });

  it('drops a read that a push overlapped, so the choice the user just made stays shown', async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Streaming');
    // The next read of the program's store answers only when the test lets it.
    const answer = ui.table.get_grid_layouts as () => unknown;
    let release = () => undefined as void;
    ui.table.get_grid_layouts = () =>
      new Promise((resolve) => {
        const stale = answer();
        release = () => resolve(stale);
      });
    await elapse(3000);
    ui.table.get_grid_layouts = answer;
    fireEvent.click(ui.getByRole('button', { name: 'Layout options' }));
    fireEvent.click(ui.getByRole('menuitem', { name: 'Set As Active' }));
    fireEvent.click(within(ui.getByRole('dialog', { name: 'Set active layout' })).getByRole('button', { name: 'Confirm' }));
    await settle();
    expect(ui.state.store.activeLayoutId).toBe('streaming');
    release();
    await settle();
    expect(shownActive(ui).sidebar).toBe('Streaming');
  });
});

describe('the last synced time', () => {
  // Every status refresh fails here, so only the pushes can move the clock.
  it('moves on with each push the program saved, silent or not, and not with a refused one', async () => {
    const { table } = createLayoutTable({ overrides: { get_server_info: failWith('offline') } });
    const bridge = installFakeBridge(table);
    const uiStore = createDesktopUiStore('light');
    uiStore.getState().setActiveView('layouts');
    const { result } = renderHook(() => useDesktopModel(uiStore));
    await settle();
    const model = () => result.current.layoutViewModel;
    const syncedAt = () => result.current.homeViewProps.lastSynced.lastSyncedAt();
    const pushes = () => bridge.calls.filter((call) => call.name === 'set_grid_layouts').length;
    await elapse(3000);
    expect(syncedAt()).toBe('Waiting for first sync');

    act(() => model().openLayoutEditor('main'));
    act(() => model().patchButtonAt('main', 0, (key) => ({ ...key, label: ' ' })));
    await elapse(650);
    expect(pushes()).toBe(1);
    expect(model().gridError).toMatch(/^Could not save layouts\./);
    expect(syncedAt()).toBe('Waiting for first sync');

    act(() => model().patchButtonAt('main', 0, (key) => ({ ...key, label: 'Lamp' })));
    await elapse(650);
    expect(pushes()).toBe(2);
    expect(model().gridError).toBe('');
    const afterSilentPush = syncedAt();
    expect(afterSilentPush).not.toBe('Waiting for first sync');

    vi.setSystemTime(Date.now() + 5000);
    await act(() => model().markLayoutActive('streaming'));
    expect(pushes()).toBe(3);
    expect(model().gridNotice).toBe('"Streaming" is now active for connected clients.');
    expect(syncedAt()).not.toBe(afterSilentPush);
  });
});
