import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../../test-support/fakeBridge';
import { failureText, invokeCommand } from './commands';
import { isDesktopRuntime } from './runtime';

describe('isDesktopRuntime', () => {
  afterEach(() => delete window.__tolvexBridge);

  it('is asked afresh at every call', () => {
    expect(isDesktopRuntime()).toBe(false);
    const bridge = installFakeBridge();
    expect(isDesktopRuntime()).toBe(true);
    bridge.remove();
    expect(isDesktopRuntime()).toBe(false);
  });
});

describe('invokeCommand', () => {
  afterEach(() => delete window.__tolvexBridge);

  it('sends the arguments, or an empty object, and gives the result as produced', async () => {
    const bridge = installFakeBridge({
      get_server_info: { port: 3875, token: 'AB12CD', localUrl: 'http://127.0.0.1:3875', networkUrl: null },
      set_server_token: ({ token }) => ({ token }),
    });
    await expect(invokeCommand('get_server_info')).resolves.toEqual({
      port: 3875,
      token: 'AB12CD',
      localUrl: 'http://127.0.0.1:3875',
      networkUrl: null,
    });
    await expect(invokeCommand('set_server_token', { token: 'ZZ99ZZ' })).resolves.toEqual({ token: 'ZZ99ZZ' });
    expect(bridge.calls).toEqual([
      { name: 'get_server_info', args: {} },
      { name: 'set_server_token', args: { token: 'ZZ99ZZ' } },
    ]);
  });

  it('rejects with the plain error text unchanged', async () => {
    installFakeBridge({
      set_server_token: () => {
        throw new Error('Token must be exactly 6 characters using A-Z and 0-9 only');
      },
    });
    const failure = await invokeCommand('set_server_token', { token: 'x' }).catch((error: unknown) => error);
    expect(failure).toBe('Token must be exactly 6 characters using A-Z and 0-9 only');
    await expect(invokeCommand('clear_action_logs')).rejects.toBe('Command clear_action_logs not found');
  });

  it('lets calls run side by side, each answered on its own', async () => {
    let releaseSlow: (value: string) => void = () => undefined;
    installFakeBridge({
      pick_launch_command: () => new Promise<string>((resolve) => (releaseSlow = resolve)),
      'app.version': '1.0.9',
    });
    const slow = invokeCommand('pick_launch_command');
    await expect(invokeCommand('app.version')).resolves.toBe('1.0.9');
    releaseSlow('/usr/bin/env');
    await expect(slow).resolves.toBe('/usr/bin/env');
  });

  it('fails with an error object when the page has no bridge', async () => {
    await expect(invokeCommand('get_server_info')).rejects.toThrow('The desktop command bridge is not available.');
  });

  it('turns a bridge that throws at once into a rejection', async () => {
    window.__tolvexBridge = {
      invoke: () => {
        throw 'broken bridge';
      },
    };
    await expect(invokeCommand('get_server_info')).rejects.toBe('broken bridge');
  });
});

describe('failureText', () => {
  it("shows an error object's message, else the operation's own text", () => {
    expect(failureText(new Error('Could not read file.'), 'Could not upload selected assets.')).toBe('Could not read file.');
    expect(failureText('disk full', 'Could not save layouts.')).toBe('Could not save layouts.');
  });
});
