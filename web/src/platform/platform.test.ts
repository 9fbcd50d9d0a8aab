import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../../test-support/fakeBridge';
import { disableAutostart, enableAutostart, isAutostartEnabled } from './autostart';
import { checkForUpdate } from './updater';
import { getAppVersion } from './version';

afterEach(() => delete window.__tolvexBridge);

describe('version', () => {
  it("gives the framework's version text", async () => {
    installFakeBridge({ 'app.version': '1.0.9' });
    await expect(getAppVersion()).resolves.toBe('1.0.9');
  });

  it('fails on a reply that is not a text', async () => {
    installFakeBridge({ 'app.version': { version: '1.0.9' } });
    await expect(getAppVersion()).rejects.toThrow('The version reply is not a text.');
  });
});

describe('autostart', () => {
  it('asks, enables and disables through the framework commands', async () => {
    const bridge = installFakeBridge({ 'autostart.isEnabled': true, 'autostart.enable': null, 'autostart.disable': null });
    await expect(isAutostartEnabled()).resolves.toBe(true);
    await enableAutostart();
    await disableAutostart();
    expect(bridge.calls.map((call) => call.name)).toEqual(['autostart.isEnabled', 'autostart.enable', 'autostart.disable']);
  });

  it('passes a failure on as the plain text', async () => {
    installFakeBridge({
      'autostart.enable': () => {
        throw new Error('Permission denied (os error 13)');
      },
      'autostart.isEnabled': 'yes',
    });
    await expect(enableAutostart()).rejects.toBe('Permission denied (os error 13)');
    await expect(isAutostartEnabled()).rejects.toThrow('The launch-at-login reply is not a truth value.');
  });
});

describe('updater', () => {
  it('gives nothing when no newer release exists', async () => {
    installFakeBridge({ 'updater.check': null });
    await expect(checkForUpdate()).resolves.toBeNull();
  });

  it('gives the release found, which installs through the framework', async () => {
    const bridge = installFakeBridge({
      'updater.check': { version: '1.0.10', currentVersion: '1.0.9', date: null, body: 'Fixes' },
      'updater.downloadAndInstall': null,
    });
    const update = await checkForUpdate();
    expect(update).toMatchObject({ version: '1.0.10', currentVersion: '1.0.9', body: 'Fixes' });
    await update?.downloadAndInstall();
    expect(bridge.calls).toEqual([
      { name: 'updater.check', args: {} },
      { name: 'updater.downloadAndInstall', args: {} },
    ]);
  });

  it('fails on a reply without a version', async () => {
    installFakeBridge({ 'updater.check': { available: true } });
    await expect(checkForUpdate()).rejects.toThrow('The update reply is not valid.');
  });
});
