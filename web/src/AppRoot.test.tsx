import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { createDesktopTable } from '../test-support/desktopTable';
import { installFakeBridge } from '../test-support/fakeBridge';
import { AppRoot } from './AppRoot';

afterEach(() => delete window.__tolvexBridge);

describe('AppRoot', () => {
  it("mounts the LAN panel on the page's own base URL outside the desktop window", () => {
    render(<AppRoot />);
    const panel = screen.getByRole('main', { name: 'Tolvex panel' });
    expect(panel.querySelector('.token-gate__server')?.textContent).toBe(`Server URL: ${window.location.origin}`);
    expect(screen.queryByRole('main', { name: 'Tolvex Desktop' })).toBeNull();
  });

  it('mounts the desktop editor, loaded on demand, when the bridge exists', async () => {
    const bridge = installFakeBridge(createDesktopTable().table);
    render(<AppRoot />);
    // The editor's chunk loads now, the first time in this test file: the test waits for that load
    // itself, however long the machine takes, and then for the editor it shows.
    expect(screen.queryByRole('main', { name: 'Tolvex Desktop' })).toBeNull();
    await import('./desktop/DesktopShell');
    expect((await screen.findByRole('heading', { level: 1 })).textContent).toBe('Home');
    expect(await screen.findByText('http://127.0.0.1:3875')).toBeTruthy();
    expect(screen.getByRole('main', { name: 'Tolvex Desktop' })).toBeTruthy();
    expect(screen.queryByRole('main', { name: 'Tolvex panel' })).toBeNull();
    expect(bridge.calls.map((call) => call.name)).toContain('app.version');
  });

  it('still shows the editor when the program answers nothing', async () => {
    installFakeBridge({});
    render(<AppRoot />);
    expect(await screen.findByRole('main', { name: 'Tolvex Desktop' })).toBeTruthy();
    expect((await screen.findByRole('alert', { name: 'Alerts' })).textContent).toBe(
      'Unable to refresh server status.Could not load startup preference.',
    );
  });
});
