import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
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
    const bridge = installFakeBridge({ 'app.version': '1.0.9' });
    render(<AppRoot />);
    expect(await screen.findByText('Version 1.0.9')).toBeTruthy();
    expect(screen.queryByRole('main', { name: 'Tolvex panel' })).toBeNull();
    expect(bridge.calls).toEqual([{ name: 'app.version', args: {} }]);
  });

  it('shows the version as Unknown when the framework cannot tell it', async () => {
    installFakeBridge({});
    render(<AppRoot />);
    expect(await screen.findByRole('main', { name: 'Tolvex Desktop' })).toBeTruthy();
    expect(await screen.findByText('Version Unknown')).toBeTruthy();
  });
});
