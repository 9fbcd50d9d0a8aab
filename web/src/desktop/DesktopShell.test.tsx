import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createDesktopTable, failWith } from '../../test-support/desktopTable';
import { elapse, renderShell, settle, fakeClockPerTest } from '../../test-support/desktopShell';

fakeClockPerTest();

const dashboard = (running: boolean, lastServerError: string | null) => ({
  websocketServerRunning: running,
  websocketClientCount: running ? 1 : 0,
  lastServerError,
});

describe('the alert section', () => {
  it('lists the server error, the refresh error and the startup error in this order', async () => {
    const { table } = createDesktopTable({
      get_server_dashboard: dashboard(false, 'Address already in use (os error 98)'),
      'autostart.isEnabled': failWith('no session bus'),
    });
    const { getByRole, queryByRole, container } = await renderShell(table);
    const lines = () =>
      Array.from(getByRole('alert', { name: 'Alerts' }).querySelectorAll('p')).map((line) => line.textContent);
    expect(lines()).toEqual(['Server error: Address already in use (os error 98)', 'Could not load startup preference.']);
    expect(container.querySelector('.runtime-corner')?.className).toContain('runtime-corner--offline');

    table.get_server_info = failWith('gone');
    await elapse(3000);
    // The dashboard stays as it was, so its error stays too.
    expect(lines()).toEqual([
      'Server error: Address already in use (os error 98)',
      'Unable to refresh server status.',
      'Could not load startup preference.',
    ]);

    table.get_server_info = createDesktopTable().table.get_server_info;
    table.get_server_dashboard = dashboard(true, null);
    await elapse(3000);
    expect(lines()).toEqual(['Could not load startup preference.']);
    expect(container.querySelector('.runtime-corner')?.className).toContain('runtime-corner--online');
    expect(queryByRole('alert', { name: 'Alerts' })).not.toBeNull();
  });

  it("is absent while those three are empty, even when another view shows an error of its own", async () => {
    const { table } = createDesktopTable({
      get_grid_layouts: failWith('refused'),
    });
    const { queryByRole, container } = await renderShell(table);
    expect(queryByRole('alert', { name: 'Alerts' })).toBeNull();
    expect(container.querySelector('.alert-section')).toBeNull();
  });
});

describe('the sidebar', () => {
  const entries = ['Home', 'Layouts', 'Auto Switching', 'Assets', 'Scripts', 'Variables', 'Logs', 'Settings'];

  it('lists the entries in order, marks the shown view and moves between entries with the arrow keys', async () => {
    const { getByRole, open } = await renderShell(createDesktopTable().table);
    const nav = getByRole('navigation', { name: 'Navigation' });
    const buttons = within(nav).getAllByRole('button');
    expect(buttons.map((button) => button.textContent)).toEqual(entries);
    const marked = () => within(nav).getAllByRole('button').filter((button) => button.getAttribute('aria-current') === 'page');
    expect(marked().map((button) => button.textContent)).toEqual(['Home']);

    buttons[0].focus();
    fireEvent.keyDown(buttons[0], { key: 'ArrowDown' });
    expect(document.activeElement).toBe(buttons[1]);
    fireEvent.keyDown(buttons[1], { key: 'End' });
    expect(document.activeElement).toBe(buttons[7]);
    fireEvent.keyDown(buttons[7], { key: 'ArrowDown' });
    expect(document.activeElement).toBe(buttons[0]);
    fireEvent.keyDown(buttons[0], { key: 'ArrowUp' });
    expect(document.activeElement).toBe(buttons[7]);
    fireEvent.keyDown(buttons[7], { key: 'Home' });
    expect(document.activeElement).toBe(buttons[0]);

    for (const [entry, heading] of [
      ['Assets', 'Assets'],
      ['Scripts', 'Scripts'],
      ['Variables', 'Variables'],
      ['Logs', 'Logs'],
      ['Settings', 'Settings'],
      ['Layouts', 'Layouts'],
      ['Home', 'Home'],
    ]) {
      await open(entry);
      expect(getByRole('heading', { level: 1 }).textContent).toBe(heading);
      expect(marked().map((button) => button.textContent)).toEqual([entry]);
    }
  });

  it('opens the auto-switching subview from its entry and hides the runtime corner there', async () => {
    const { getByRole, open, container, store } = await renderShell(createDesktopTable().table);
    const nav = getByRole('navigation', { name: 'Navigation' });
    const marked = () => within(nav).getAllByRole('button').filter((button) => button.getAttribute('aria-current') === 'page');
    const corner = () => container.querySelector('.runtime-corner');
    expect(corner()?.textContent).toBe('Accepting connectionsActive connections: 2Active layout: Main');

    await open('Auto Switching');
    expect(store.getState().activeView).toBe('layouts');
    expect(getByRole('region', { name: 'Auto Switching' })).toBeTruthy();
    expect(marked().map((button) => button.textContent)).toEqual(['Auto Switching']);
    expect(corner()).toBeNull();

    await open('Layouts');
    expect(marked().map((button) => button.textContent)).toEqual(['Layouts']);
    expect(corner()).not.toBeNull();

    await open('Auto Switching');
    await open('Home');
    expect(corner()).not.toBeNull();
    // Back in through "Layouts": the manage subview, not the last one.
    await open('Layouts');
    expect(marked().map((button) => button.textContent)).toEqual(['Layouts']);
  });

  it('keeps Auto Switching open when the layout store is read only after it was opened', async () => {
    const { table } = createDesktopTable();
    const answer = table.get_grid_layouts as () => unknown;
    let release = () => {};
    table.get_grid_layouts = () => new Promise((done) => (release = () => done(answer())));
    const { queryByRole, open } = await renderShell(table);
    await open('Auto Switching');
    release();
    await settle();
    expect(queryByRole('region', { name: 'Auto Switching' })).not.toBeNull();
  });

  it('shows "--" as the active layout when the store names no layout', async () => {
    const { table } = createDesktopTable();
    const store = (table.get_grid_layouts as () => Record<string, unknown>)();
    table.get_grid_layouts = { ...store, activeLayoutId: 'gone' };
    const { container } = await renderShell(table);
    expect(container.querySelector('.runtime-corner')?.textContent).toContain('Active layout: --');
  });
});

describe('the theme', () => {
  it('applies the mode to the document, stores it, and switches it from the sidebar', async () => {
    const { getByRole } = await renderShell(createDesktopTable().table, 'light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(window.localStorage.getItem('tolvex_desktop_theme')).toBe('light');
    fireEvent.click(getByRole('button', { name: 'Switch to Dark Mode' }));
    await settle();
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(window.localStorage.getItem('tolvex_desktop_theme')).toBe('dark');
    expect(getByRole('button', { name: 'Switch to Light Mode' })).toBeTruthy();
  });
});
