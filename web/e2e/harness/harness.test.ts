// @vitest-environment node
// The browser-test harness on its own: the launcher and the process backend against a stand-in
// command host (a real child process).
import { existsSync, writeFileSync, chmodSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { launchProcessBackend, type ProcessBackend } from './bridge';
import { launchServer } from './launcher';

const FAKE_HOST = fileURLToPath(new URL('../fixtures/fake-host.mjs', import.meta.url));
const startFakeHost = () => launchProcessBackend({ program: process.execPath, args: [FAKE_HOST] });

let backends: ProcessBackend[] = [];
afterEach(async () => {
  await Promise.all(backends.map((backend) => backend.stop()));
  backends = [];
});

async function fakeHost() {
  const backend = await startFakeHost();
  backends.push(backend);
  return backend;
}

describe('launcher', () => {
  it('gives each program a free port and its own temporary home and XDG folders', async () => {
    const [first, second] = await Promise.all([fakeHost(), fakeHost()]);
    expect(first.server.port).not.toBe(second.server.port);
    const outcome = await first.invoke('environment', {});
    expect(outcome).toEqual({
      ok: true,
      value: {
        HOME: first.server.home,
        XDG_CONFIG_HOME: expect.stringContaining('tolvex-e2e-'),
        XDG_DATA_HOME: expect.stringContaining('tolvex-e2e-'),
      },
    });
    expect(first.server.configDir).toBe(join((outcome as { value: { XDG_CONFIG_HOME: string } }).value.XDG_CONFIG_HOME, 'app.tolvex.desktop'));
    expect(first.server.stderr()).toContain(`tolvex LAN server URL: http://127.0.0.1:${first.server.port} (local)`);
  });

  it('stops the program and removes its folders', async () => {
    const backend = await startFakeHost();
    await backend.stop();
    expect(await backend.server.exited).toMatchObject({ signal: null });
    expect(existsSync(backend.server.home)).toBe(false);
  });

  it('reports a program that ends before it listens, with its standard error', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tolvex-harness-'));
    const program = join(folder, 'fails');
    writeFileSync(program, '#!/bin/sh\necho "Failed to setup app: no luck" >&2\nexit 101\n');
    chmodSync(program, 0o755);
    try {
      await expect(launchServer({ program, readyTimeoutMs: 5000 })).rejects.toThrow(
        /exit status 101[\s\S]*Failed to setup app: no luck/,
      );
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('process backend', () => {
  it('carries values, arguments and plain error texts', async () => {
    const backend = await fakeHost();
    expect(await backend.invoke('app.version', {})).toEqual({ ok: true, value: '1.0.9' });
    expect(await backend.invoke('echo_args', { store: { layouts: [] }, text: 'é "q"\n' })).toEqual({
      ok: true,
      value: { store: { layouts: [] }, text: 'é "q"\n' },
    });
    expect(await backend.invoke('fail', {})).toEqual({
      ok: false,
      error: 'Token must be exactly 6 characters using A-Z and 0-9 only',
    });
    expect(await backend.invoke('nothing_here', {})).toEqual({ ok: false, error: 'Command nothing_here not found' });
    expect(backend.calls.map((call) => call.name)).toEqual(['app.version', 'echo_args', 'fail', 'nothing_here']);
  });

  it('matches replies that come out of order to their requests', async () => {
    const backend = await fakeHost();
    const slow = backend.invoke('slow', {});
    expect(await backend.invoke('release', {})).toEqual({ ok: true, value: 'released' });
    expect(await slow).toEqual({ ok: true, value: 'slow answer' });
  });

  it('fails the calls still waiting when the host ends', async () => {
    const backend = await fakeHost();
    const slow = backend.invoke('slow', {});
    await expect(backend.invoke('crash', {})).rejects.toThrow(/ended \(3\)/);
    await expect(slow).rejects.toThrow(/ended \(3\)/);
    await expect(backend.invoke('app.version', {})).rejects.toThrow('the command host has ended');
  });
});
