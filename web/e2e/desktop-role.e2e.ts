// The desktop role in Chromium behind the stand-in bridge: the page picks the editor, loads it and
// the command bridge on demand, and reaches each backend (a fixed table, a child process speaking
// the command host's protocol, and tolvex-host itself).
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { lanInitialScripts } from '../scripts/size-budget.mjs';
import {
  createTableBackend,
  launchHostBackend,
  launchProcessBackend,
  type CommandBackend,
  type ProcessBackend,
} from './harness/bridge';
import { workerState } from './harness/pages';
import { WEB_DIST_DIR } from './harness/paths';
import { standInEditorPerFile } from './harness/standInEditor';
import { createDesktopTable, STARTUP_COMMANDS, TABLE_TOKEN } from '../test-support/desktopTable';

const FAKE_HOST = fileURLToPath(new URL('./fixtures/fake-host.mjs', import.meta.url));

const session = standInEditorPerFile();
let processBackend: ProcessBackend | undefined;

// The page goes before the backend it talks to.
afterEach(async () => {
  await session.closeEditor();
  await processBackend?.stop();
  processBackend = undefined;
});

const openDesktopRole = (backend: CommandBackend, baseUrl?: string) => session.openEditor(backend, { baseUrl });

// Every outcome of a call made from the page itself: the value, or the rejection and its kind.
function invokeFromPage(page: Page, name: string, args?: unknown) {
  return page.evaluate(
    ([commandName, commandArgs]) =>
      window.__tolvexBridge!.invoke(commandName as string, commandArgs as Record<string, unknown>).then(
        (value) => ({ value }),
        (error: unknown) => ({ error, isText: typeof error === 'string' }),
      ),
    [name, args] as const,
  );
}

describe('desktop role with a table backend', () => {
  it('mounts the editor, loaded with the bridge module on demand, and makes its start-up loads', async () => {
    const backend = createTableBackend(createDesktopTable().table);
    const { page, errors, scripts } = await openDesktopRole(backend);
    await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
    expect(new Set(backend.calls.slice(0, STARTUP_COMMANDS.length).map((call) => call.name))).toEqual(new Set(STARTUP_COMMANDS));
    // The LAN panel's scripts, then the chunks that only the desktop role loads.
    const initial = await lanInitialScripts(WEB_DIST_DIR);
    expect(scripts.slice(0, initial.length)).toEqual(initial);
    expect(scripts.length).toBeGreaterThan(initial.length);
    expect(errors).toEqual([]);
  });

  it('resolves with JSON results and rejects with the plain error text', async () => {
    const backend = createTableBackend({
      'app.version': '1.0.9',
      set_server_token: ({ token }) => {
        if (token !== 'AB12CD') throw new Error('Token must be exactly 6 characters using A-Z and 0-9 only');
        return { port: 3875, token, localUrl: 'http://127.0.0.1:3875', networkUrl: null };
      },
    });
    const { page } = await openDesktopRole(backend);
    expect(await invokeFromPage(page, 'set_server_token', { token: 'AB12CD' })).toEqual({
      value: { port: 3875, token: 'AB12CD', localUrl: 'http://127.0.0.1:3875', networkUrl: null },
    });
    expect(await invokeFromPage(page, 'set_server_token', { token: 'x' })).toEqual({
      error: 'Token must be exactly 6 characters using A-Z and 0-9 only',
      isText: true,
    });
    expect(await invokeFromPage(page, 'get_action_logs')).toEqual({ error: 'Command get_action_logs not found', isText: true });
    expect(backend.calls.map((call) => call.args)).toContainEqual({ token: 'x' });
  });

  it('shows the editor when nothing is answered, registers no worker, and has no bridge in frames', async () => {
    const backend = createTableBackend({});
    const { page } = await openDesktopRole(backend);
    await page.getByText('Unable to refresh server status.').waitFor();
    expect(await workerState(page)).toMatchObject({ registrations: 0, caches: [] });
    const inFrame = await page.evaluate(async () => {
      const frame = document.createElement('iframe');
      frame.src = '/manifest.webmanifest';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.append(frame);
      await loaded;
      return '__tolvexBridge' in (frame.contentWindow as Window);
    });
    expect(inFrame).toBe(false);
  });
});

describe('desktop role with a process backend', () => {
  it('reaches a child process through the line protocol, replies matched out of order', async () => {
    processBackend = await launchProcessBackend({ program: process.execPath, args: [FAKE_HOST] });
    const { page, errors } = await openDesktopRole(processBackend);
    // The host answers only a few commands, so the status refresh fails.
    await page.getByText('Unable to refresh server status.').waitFor();
    const [slow, release] = await page.evaluate(() => {
      const bridge = window.__tolvexBridge!;
      const slowCall = bridge.invoke('slow', {});
      return Promise.all([slowCall, bridge.invoke('release', {})]);
    });
    expect([slow, release]).toEqual(['slow answer', 'released']);
    expect(await invokeFromPage(page, 'fail')).toEqual({
      error: 'Token must be exactly 6 characters using A-Z and 0-9 only',
      isText: true,
    });
    const names = processBackend.calls.map((call) => call.name);
    expect(names).toContain('app.version');
    expect(names.filter((name) => ['slow', 'release', 'fail'].includes(name))).toEqual(['slow', 'release', 'fail']);
    expect(errors).toEqual([]);
  });

  it('reaches the real commands of tolvex-host', async () => {
    processBackend = await launchHostBackend({ env: { TOLVEX_WEB_DIST: WEB_DIST_DIR } });
    const host = processBackend.server;
    const { page } = await openDesktopRole(processBackend, host.baseUrl);
    const reply = await invokeFromPage(page, 'get_server_info');
    expect(reply).toEqual({
      value: {
        port: host.port,
        token: host.readToken(),
        localUrl: `http://127.0.0.1:${host.port}`,
        networkUrl: expect.toSatisfy((url: unknown) => url === null || typeof url === 'string'),
      },
    });
  });
});
