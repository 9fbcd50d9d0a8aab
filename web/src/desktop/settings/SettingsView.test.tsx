import { fireEvent, renderHook, act, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { CommandTable } from '../../../test-support/commandTable';
import { createDesktopTable, failWith } from '../../../test-support/desktopTable';
import { renderShell, settle, fakeClockPerTest } from '../../../test-support/desktopShell';
import { installFakeBridge } from '../../../test-support/fakeBridge';
import { createDesktopUiStore } from '../../core/desktopUiStore';
import { useDesktopModel } from '../model/useDesktopModel';

fakeClockPerTest();

async function openSettings(overrides: CommandTable = {}) {
  const desktop = createDesktopTable(overrides);
  const shell = await renderShell(desktop.table);
  await shell.open('Settings');
  const card = (title: string) => shell.getByRole('region', { name: title });
  const fact = (title: string, name: string) =>
    within(card(title)).getByText((_text, element) => element?.tagName === 'P' && element.textContent?.startsWith(`${name}:`) === true)
      .textContent;
  return { ...shell, ...desktop, card, fact };
}

describe('Settings', () => {
  it('shows the version, the port and the last sync, and refreshes with the loading flag', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const { getByRole, fact, table, count } = await openSettings();
    expect(getByRole('heading', { level: 1 }).textContent).toBe('Settings');
    expect(fact('Application', 'Current version')).toBe('Current version: 1.0.9');
    expect(fact('Application', 'Runtime port')).toBe('Runtime port: 3875');
    expect(fact('Application', 'Last synced')).not.toBe('Last synced: Waiting for first sync');
    const refresh = getByRole('button', { name: 'Refresh Now' }) as HTMLButtonElement;
    expect(refresh.disabled).toBe(false);
    table.get_server_info = () => new Promise((resolve) => (answer = resolve));
    fireEvent.click(refresh);
    await settle();
    expect(refresh.disabled).toBe(true);
    answer({ port: 4100, token: 'K7Q2ZP', localUrl: 'http://127.0.0.1:4100', networkUrl: null });
    await settle();
    expect(refresh.disabled).toBe(false);
    expect(fact('Application', 'Runtime port')).toBe('Runtime port: 4100');
    expect(count('get_server_info')).toBe(2);
  });

  it('reads Unknown when the version cannot be had', async () => {
    const { fact } = await openSettings({ 'app.version': failWith('Command app.version not found') });
    expect(fact('Application', 'Current version')).toBe('Current version: Unknown');
  });

  it('turns launch at login on and off, reading the state back each time', async () => {
    const { getByRole, card, state, bridge } = await openSettings();
    const box = getByRole('checkbox', { name: 'Launch on System Start Disabled' }) as HTMLInputElement;
    expect(within(card('Launch on System Start')).getByText('Runtime is online and accepting websocket clients.')).toBeTruthy();
    expect(within(card('Launch on System Start')).getByText('Startup launch is opt-in and can be changed any time.')).toBeTruthy();
    fireEvent.click(box);
    expect(box.disabled).toBe(true);
    await settle();
    expect([box.checked, box.disabled, state.autostart]).toEqual([true, false, true]);
    expect(getByRole('checkbox', { name: 'Launch on System Start Enabled' })).toBe(box);
    fireEvent.click(box);
    await settle();
    expect([box.checked, state.autostart]).toEqual([false, false]);
    expect(bridge.calls.map((call) => call.name).filter((name) => name.startsWith('autostart.'))).toEqual([
      'autostart.isEnabled',
      'autostart.enable',
      'autostart.isEnabled',
      'autostart.disable',
      'autostart.isEnabled',
    ]);
  });

  it('keeps the checkbox off and shows the alert when enabling fails', async () => {
    const { getByRole, queryByRole } = await openSettings({
      'autostart.enable': failWith('Permission denied (os error 13)'),
    });
    const box = getByRole('checkbox') as HTMLInputElement;
    fireEvent.click(box);
    await settle();
    expect([box.checked, box.disabled]).toEqual([false, false]);
    expect(getByRole('alert', { name: 'Alerts' }).textContent).toBe('Could not update startup preference.');
    // The next successful change clears it.
    installFakeBridge(createDesktopTable().table);
    fireEvent.click(box);
    await settle();
    expect(box.checked).toBe(true);
    expect(queryByRole('alert', { name: 'Alerts' })).toBeNull();
  });

  it('shows a failed read of the startup preference in the alert section', async () => {
    const { getByRole } = await openSettings({ 'autostart.isEnabled': failWith('no session bus') });
    expect(getByRole('alert', { name: 'Alerts' }).textContent).toBe('Could not load startup preference.');
    expect((getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
  });

  it.each<[string, CommandTable, string[], string]>([
    ['no newer release', { 'updater.check': null }, ['You are already on the latest version.'], ''],
    [
      'a release that installs',
      { 'updater.check': { version: '1.0.10', currentVersion: '1.0.9' }, 'updater.downloadAndInstall': null },
      ['Update 1.0.10 found. Downloading and installing...', 'Update 1.0.10 installed. Restart Tolvex to finish applying it.'],
      '',
    ],
    ['a failed check', { 'updater.check': failWith('error sending request') }, [], 'Could not complete update check.'],
    [
      'a failed installation',
      { 'updater.check': { version: '1.0.10' }, 'updater.downloadAndInstall': failWith('signature mismatch') },
      ['Update 1.0.10 found. Downloading and installing...'],
      'Could not complete update check.',
    ],
  ])('update check: %s', async (_case, overrides, notices, error) => {
    const gates: Array<() => void> = [];
    const gated = (entry: unknown) => (args: Record<string, unknown>) =>
      new Promise((resolve, reject) =>
        gates.push(() => {
          try {
            resolve(typeof entry === 'function' ? entry(args) : entry);
          } catch (failure) {
            reject(failure);
          }
        }),
      );
    const { getByRole, card } = await openSettings({
      'updater.check': gated(overrides['updater.check']),
      'updater.downloadAndInstall': gated(overrides['updater.downloadAndInstall'] ?? null),
    });
    const application = card('Application');
    const notice = () => within(application).queryByRole('status')?.textContent ?? '';
    fireEvent.click(getByRole('button', { name: 'Check for Updates' }));
    await settle();
    const busyButton = within(application).getByRole('button', { name: 'Checking Updates...' }) as HTMLButtonElement;
    expect(busyButton.disabled).toBe(true);
    expect(notice()).toBe('Checking for updates...');
    const seen: string[] = [];
    while (gates.length > 0) {
      gates.shift()!();
      await settle();
      if (notice() !== '') seen.push(notice());
    }
    expect(seen.filter((text, index) => text !== seen[index - 1])).toEqual(notices);
    expect(within(application).queryByRole('alert')?.textContent ?? '').toBe(error);
    if (error !== '') expect(notice()).toBe('');
    expect((within(application).getByRole('button', { name: 'Check for Updates' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('clears the log: statistics to zero, the Logs view on page 1 of 1, the button off', async () => {
    const { getByRole, card, fact, bridge } = await openSettings();
    expect(fact('Log Storage', 'Total entries')).toBe('Total entries: 3');
    expect(fact('Log Storage', 'Storage used')).toBe('Storage used: 636 B');
    const clear = getByRole('button', { name: 'Clear Logs' }) as HTMLButtonElement;
    fireEvent.click(clear);
    expect(within(card('Log Storage')).getByRole('button', { name: 'Clearing...' })).toBe(clear);
    expect(clear.disabled).toBe(true);
    await settle();
    expect(fact('Log Storage', 'Total entries')).toBe('Total entries: 0');
    expect(fact('Log Storage', 'Storage used')).toBe('Storage used: 0 B');
    expect(within(card('Log Storage')).getByRole('status').textContent).toBe('Logs cleared.');
    expect([clear.textContent, clear.disabled]).toEqual(['Clear Logs', true]);
    expect(bridge.calls.filter((call) => call.name === 'clear_action_logs')).toHaveLength(1);
  });

  it('shows the fixed text when clearing fails and keeps the statistics', async () => {
    const { getByRole, card, fact } = await openSettings({ clear_action_logs: failWith('disk I/O error') });
    fireEvent.click(getByRole('button', { name: 'Clear Logs' }));
    await settle();
    expect(within(card('Log Storage')).getByRole('alert').textContent).toBe('Could not clear logs.');
    expect(within(card('Log Storage')).queryByRole('status')).toBeNull();
    expect(fact('Log Storage', 'Total entries')).toBe('Total entries: 3');
  });

  it('empties the Logs view when the log is cleared', async () => {
    installFakeBridge(createDesktopTable().table);
    const { result } = renderHook(() => useDesktopModel(createDesktopUiStore('light')));
    await settle();
    expect(result.current.logsViewProps).toMatchObject({ logsPage: 1, logsTotalPages: 1, logsTotalCount: 3 });
    expect(result.current.logsViewProps.actionLogs).toHaveLength(3);
    await act(() => result.current.settingsViewProps.clearActionLogs());
    expect(result.current.logsViewProps).toMatchObject({
      actionLogs: [],
      logsPage: 1,
      logsTotalPages: 1,
      logsTotalCount: 0,
      logsNotice: 'Logs cleared.',
    });
    expect(result.current.settingsViewProps.actionLogStats).toEqual({ totalCount: 0, storageBytes: 0 });
  });
});
