// @vitest-environment node
// The browser-test harness on its own: the launcher and the process backend against a stand-in
// command host (a real child process).
import { existsSync, writeFileSync, chmodSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { launchProcessBackend, type ProcessBackend } from './bridge';
import { freePort, launchServer, listensOn, machinePortWindow, testPortWindow } from './launcher';
import { waitFor } from './wait';

const FAKE_HOST = fileURLToPath(new URL('../fixtures/fake-host.mjs', import.meta.url));
const startFakeHost = () => launchProcessBackend({ program: process.execPath, args: [FAKE_HOST] });

let backends: ProcessBackend[] = [];
afterEach(async () => {
  await Promise.all(backends.map((backend) => backend.stop()));
  backends = [];
});

// What a program prints reaches the harness through a pipe, which may be read after its port already
// shows it listening: a test waits for the line.
const printed = (server: { stderr(): string }, line: string) =>
  waitFor(() => server.stderr().includes(line), { message: `the line ${JSON.stringify(line)}` });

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
    await printed(first.server, `tolvex LAN server URL: http://127.0.0.1:${first.server.port} (local)`);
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
      await expect(launchServer({ program })).rejects.toThrow(
        /exit status 101[\s\S]*Failed to setup app: no luck/,
      );
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('ports', () => {
  it.each([
    [32768, 60999, [10000, 32767]], // the kernel's default
    [15000, 65000, [10000, 14999]],
    [10050, 65535, [1024, 10049]], // too little room from 10000
    [1024, 60000, [60001, 65535]], // the whole low part is outgoing
    [1024, 65500, null], // 35 ports above: too few
  ])('outgoing ports from %i to %i leave %j to the tests', (first, last, window) => {
    expect(testPortWindow(first, last)).toEqual(window);
  });

  it('hands out ports of this machine\'s window', async () => {
    const window = machinePortWindow();
    if (!window) return;
    for (let i = 0; i < 20; i += 1) {
      const port = await freePort();
      expect(port).toBeGreaterThanOrEqual(window[0]);
      expect(port).toBeLessThanOrEqual(window[1]);
    }
  });

  it('tells the program that listens on a port from one that only reaches it', async () => {
    const server = createServer();
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address() as AddressInfo;
    try {
      expect(listensOn(process.pid, port)).toBe(true);
      const backend = await fakeHost();
      expect(listensOn(backend.server.child.pid!, port)).toBe(false);
      expect(listensOn(backend.server.child.pid!, backend.server.port)).toBe(true);
    } finally {
      server.close();
    }
  });

  it('starts a program whose port was taken again on another port', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tolvex-harness-'));
    const first = join(folder, 'first-port');
    const program = join(folder, 'taken-once.mjs');
    // Its first start finds the port taken, as a LAN server program reports it; the next listens.
    // Any start also finds it taken when another program took it meanwhile, and says so the same way.
    writeFileSync(
      program,
      `import { existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
const port = Number(process.env.TOLVEX_PORT);
const taken = () => {
  process.stderr.write('tolvex LAN server failed: Address already in use (os error 98)\\n');
  process.exit(1);
};
process.stderr.write('tolvex LAN server URL: http://127.0.0.1:' + port + ' (local)\\n');
if (!existsSync(${JSON.stringify(first)})) {
  writeFileSync(${JSON.stringify(first)}, String(port));
  taken();
}
const server = createServer((socket) => socket.end());
server.once('error', taken);
server.listen(port);
process.on('SIGTERM', () => server.close(() => process.exit(0)));
`,
    );
    try {
      // Two starts of Node.js, each as long as the machine takes: the launcher's own deadline.
      const server = await launchServer({ program: process.execPath, args: [program] });
      try {
        expect(server.port).not.toBe(Number(readFileSync(first, 'utf8')));
        await printed(server, `tolvex LAN server URL: http://127.0.0.1:${server.port} (local)\n`);
        // Only this start's line: nothing of the start that found its port taken.
        expect(server.stderr()).toBe(`tolvex LAN server URL: http://127.0.0.1:${server.port} (local)\n`);
      } finally {
        await server.stop();
      }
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
