import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createDesktopUiStore } from '../../core/desktopUiStore';
import { createDesktopTable, failWith, STARTUP_COMMANDS, TABLE_TOKEN } from '../../../test-support/desktopTable';
import { elapse, renderShell, settle, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { installFakeBridge } from '../../../test-support/fakeBridge';
import { useDesktopModel } from './useDesktopModel';

fakeClockPerTest();

describe('useDesktopModel', () => {
  // Each view's timers (the status every 3000 ms; Settings' statistics, the variables and the log
  // page besides) over replies that do not change.
  it.each(['home', 'settings', 'variables', 'logs', 'layouts'] as const)(
    'renders nothing again on %s for refreshes whose replies did not change, while the last synced time moves on',
    async (view) => {
      installFakeBridge(createDesktopTable().table);
      const store = createDesktopUiStore('light');
      store.getState().setActiveView(view);
      let renders = 0;
      const { result } = renderHook(() => {
        renders += 1;
        return useDesktopModel(store);
      });
      await settle();
      await elapse(3000);
      const clock = result.current.homeViewProps.lastSynced;
      const syncedAt = clock.lastSyncedAt();
      expect(syncedAt).not.toBe('Waiting for first sync');
      for (let refresh = 1; refresh <= 3; refresh += 1) {
        const rendersBefore = renders;
        await elapse(3000);
        expect(renders - rendersBefore, `refresh ${refresh}`).toBe(0);
      }
      vi.setSystemTime(Date.now() + 5000);
      await elapse(3000);
      expect(clock.lastSyncedAt()).not.toBe(syncedAt);
    },
  );

  it('has exactly the keys of the model', async () => {
    installFakeBridge(createDesktopTable().table);
    const { result } = renderHook(() => useDesktopModel(createDesktopUiStore('light')));
    await settle();
    expect(Object.keys(result.current)).toEqual([
      'activeView',
      'sidebarModel',
      'homeViewProps',
      'settingsViewProps',
      'alertModel',
      'qrModalProps',
      'layoutViewModel',
      'assetsViewProps',
      'scriptsViewProps',
      'variablesViewProps',
      'logsViewProps',
      'createLayoutModalProps',
      'variableModalProps',
      'assetUrlPickerModalProps',
    ]);
    expect(Object.keys(result.current.sidebarModel).sort()).toEqual(
      [
        'activeView',
        'layoutSubview',
        'requestViewChange',
        'openLayoutsManageFromSidebar',
        'openAutoSwitchingFromSidebar',
        'toggleThemeMode',
        'themeActionLabel',
        'showSidebarRuntime',
        'running',
        'clientCount',
        'activeLayoutName',
      ].sort(),
    );
    expect(Object.keys(result.current.homeViewProps)).toHaveLength(15);
    expect(Object.keys(result.current.settingsViewProps)).toHaveLength(19);
    expect(Object.keys(result.current.alertModel)).toEqual(['hasErrors', 'serverError', 'refreshError', 'startupError']);
    expect(Object.keys(result.current.qrModalProps)).toEqual(['target', 'isCreatingQr', 'qrImageDataUrl', 'qrError', 'closeQr']);
  });

  it('starts the nine loads and the version query at once, and applies each reply', async () => {
    const { table } = createDesktopTable();
    const { bridge } = await renderShell(table);
    const startup = bridge.calls.slice(0, 11);
    expect(startup.map((call) => call.name).sort()).toEqual([...STARTUP_COMMANDS].sort());
    expect(startup.find((call) => call.name === 'get_action_logs_page')?.args).toEqual({ page: 1, pageSize: 100 });
    // Nothing else until a timer or the user asks; no update check at start.
    expect(bridge.calls).toHaveLength(11);
  });

  it('reports each start-up failure where its view shows it, and goes on with the others', async () => {
    const { table } = createDesktopTable({
      get_grid_layouts: failWith('refused'),
      list_media_assets: failWith('refused'),
      get_user_scripts_store: failWith('refused'),
      get_variables_snapshot: failWith('refused'),
      get_smart_layout_config: failWith('refused'),
      get_action_logs_page: failWith('refused'),
      get_action_logs_stats: failWith('refused'),
    });
    installFakeBridge(table);
    const { result } = renderHook(() => useDesktopModel(createDesktopUiStore('light')));
    await settle();
    const model = result.current;
    expect(model.layoutViewModel.gridError).toBe('Could not load saved layouts.');
    expect(model.assetsViewProps.assetError).toBe('Could not load assets.');
    expect(model.scriptsViewProps.scriptsError).toBe('Could not load scripts.');
    expect(model.variablesViewProps.variablesError).toBe('Could not load variables.');
    expect(model.layoutViewModel.smartLayoutError).toBe('Could not load smart layout settings.');
    expect(model.logsViewProps.logsError).toBe('Could not load logs.');
    expect(model.settingsViewProps.actionLogStats).toBeNull();
    // None of these reach the alert section; the status and the version still arrived.
    expect(model.alertModel.hasErrors).toBe(false);
    expect(model.homeViewProps.serverInfo?.token).toBe(TABLE_TOKEN);
    expect(model.settingsViewProps.appVersion).toBe('1.0.9');
  });

  it('runs each timer only while its view shows, and starts it afresh on return', async () => {
    const { count, open } = await renderShell(createDesktopTable().table);
    const counts = () => ({
      status: count('get_server_info'),
      stats: count('get_action_logs_stats'),
      logs: count('get_action_logs_page'),
      variables: count('get_variables_snapshot'),
    });
    expect(counts()).toEqual({ status: 1, stats: 1, logs: 1, variables: 1 });

    // Home: only the status, every 3000 ms.
    await elapse(2999);
    expect(counts().status).toBe(1);
    await elapse(1);
    expect(counts()).toEqual({ status: 2, stats: 1, logs: 1, variables: 1 });

    // Settings: the statistics at once, then every 3000 ms.
    await open('Settings');
    expect(counts().stats).toBe(2);
    await elapse(3000);
    expect(counts()).toMatchObject({ stats: 3, logs: 1, variables: 1 });

    // Logs: the page and the statistics at once, then every 1500 ms; Settings' timer has stopped.
    await open('Logs');
    expect(counts()).toMatchObject({ stats: 4, logs: 2 });
    await elapse(1500);
    expect(counts()).toMatchObject({ stats: 5, logs: 3 });

    // Variables: nothing at once, then every 3000 ms; the Logs timer has stopped.
    await open('Variables');
    expect(counts()).toMatchObject({ stats: 5, logs: 3, variables: 1 });
    await elapse(3000);
    expect(counts()).toMatchObject({ stats: 5, logs: 3, variables: 2 });

    // Home again: no view timer runs.
    await open('Home');
    const before = counts();
    await elapse(6000);
    expect(counts()).toEqual({ ...before, status: before.status + 2 });

    // Settings again: started afresh, with a run at once.
    await open('Settings');
    expect(counts().stats).toBe(before.stats + 1);
  });

  it('keeps the last status when a refresh fails, and the next success removes the line', async () => {
    const { table, state } = createDesktopTable();
    const { container, getByRole, queryByRole, getByText } = await renderShell(table);
    const working = table.get_server_dashboard;
    table.get_server_dashboard = failWith('Runtime is gone');
    await elapse(3000);
    // The program's plain failure text is not shown: the fixed text is.
    expect(getByRole('alert', { name: 'Alerts' }).textContent).toBe('Unable to refresh server status.');
    // The URLs, the token and the dashboard stay as they were.
    expect(getByText('http://127.0.0.1:3875')).toBeTruthy();
    expect(container.querySelector('.token-card__active')?.textContent).toBe(`Active token: ${state.token}`);
    expect(container.querySelector('.runtime-corner__state')?.textContent).toBe('Accepting connections');
    table.get_server_dashboard = working;
    await elapse(3000);
    expect(queryByRole('alert', { name: 'Alerts' })).toBeNull();
  });

  it("shows a page-side failure's own message", async () => {
    const { getByRole } = await renderShell(createDesktopTable().table);
    delete window.__tolvexBridge;
    await elapse(3000);
    expect(getByRole('alert', { name: 'Alerts' }).textContent).toBe('The desktop command bridge is not available.');
  });

  it('lets a slow refresh be overtaken: the reply that arrives last wins', async () => {
    const { table } = createDesktopTable();
    const replies: Array<(value: unknown) => void> = [];
    let slow = false;
    const dashboard = (clients: number) => ({ websocketServerRunning: true, websocketClientCount: clients, lastServerError: null });
    table.get_server_dashboard = () => (slow ? new Promise((resolve) => replies.push(resolve)) : dashboard(2));
    const { container } = await renderShell(table);
    const clients = () => container.querySelector('.runtime-corner')?.textContent;
    slow = true;
    await elapse(3000);
    await elapse(3000);
    expect(replies).toHaveLength(2);
    replies[1](dashboard(5));
    await settle();
    expect(clients()).toContain('Active connections: 5');
    replies[0](dashboard(1));
    await settle();
    expect(clients()).toContain('Active connections: 1');
  });

  it('fills an emptied token field with the active token at the next refresh', async () => {
    const { getByLabelText } = await renderShell(createDesktopTable().table);
    const field = getByLabelText('Custom token') as HTMLInputElement;
    expect(field.value).toBe(TABLE_TOKEN);
    typeInto(field, '');
    expect(field.value).toBe('');
    await elapse(3000);
    expect(field.value).toBe(TABLE_TOKEN);
    // A field with text in it is left alone.
    typeInto(field, 'ab');
    await elapse(3000);
    expect(field.value).toBe('AB');
  });

  it('drops a version reply that arrives after the shell is gone', async () => {
    let answer: (version: string) => void = () => undefined;
    installFakeBridge({ ...createDesktopTable().table, 'app.version': () => new Promise((resolve) => (answer = resolve)) });
    const errors = vi.spyOn(console, 'error');
    const { result, unmount } = renderHook(() => useDesktopModel(createDesktopUiStore('light')));
    await settle();
    const last = result.current;
    unmount();
    await act(async () => answer('1.0.9'));
    expect(last.settingsViewProps.appVersion).toBe('Unknown');
    expect(errors).not.toHaveBeenCalled();
  });
});
