// Starts a server program (the LAN host, the command host, or a stand-in) on a free port below the
// outgoing range with its own temporary HOME and XDG folders, waits until the program itself
// listens on it, and stops it again. Every started program is also killed when the test process exits.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LAN_PROGRAM, WEB_DIST_DIR } from './paths';
import { waitFor } from './wait';

export const APP_ID = 'app.tolvex.desktop';

export interface LaunchOptions {
  program: string;
  args?: string[];
  // Added to (or, with undefined, removed from) the inherited environment.
  env?: Record<string, string | undefined>;
  // Keep standard input open as a pipe (the command host reads its requests there).
  stdin?: boolean;
  // Files written into the program's configuration directory before it starts, by file name.
  configFiles?: Record<string, string>;
  readyTimeoutMs?: number;
}

export interface RunningServer {
  port: number;
  baseUrl: string;
  home: string;
  // The program's configuration and data directories inside the temporary XDG folders.
  configDir: string;
  dataDir: string;
  child: ChildProcess;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  stdout(): string;
  stderr(): string;
  readToken(): string;
  stop(): Promise<void>;
}

const running = new Set<ChildProcess>();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

// The ports tests give their servers, as [first, last]: below the kernel's range for the local
// ports of outgoing connections (any outgoing connection of the machine may take a port of that
// range between the harness's look and the server's bind), from 10000 up when there is room, else
// from 1024; above the range when it starts too low; null when neither leaves 100 ports.
export function testPortWindow(firstOutgoing: number, lastOutgoing: number): [number, number] | null {
  const candidates: Array<[number, number]> = [
    [10000, firstOutgoing - 1],
    [1024, firstOutgoing - 1],
    [lastOutgoing + 1, 65535],
  ];
  for (const [from, to] of candidates) {
    const first = Math.max(from, 1024);
    const last = Math.min(to, 65535);
    if (last - first + 1 >= 100) return [first, last];
  }
  return null;
}

// testPortWindow for this machine's /proc/sys/net/ipv4/ip_local_port_range.
export function machinePortWindow(): [number, number] | null {
  let range = [32768, 60999];
  try {
    const read = readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/).map(Number);
    if (read.length >= 2 && read.every(Number.isInteger)) range = read;
  } catch {
    // Not Linux, or /proc is not mounted: the kernel's default range.
  }
  return testPortWindow(range[0], range[1]);
}

// Listens on `port` of every address (0: the kernel's pick) and closes again; the port bound, or
// null when it is taken.
function bindable(port: number): Promise<number | null> {
  return new Promise((resolve) => {
    const server = createServer();
    server.unref();
    server.once('error', () => resolve(null));
    server.listen({ port, host: port === 0 ? '127.0.0.1' : '0.0.0.0' }, () => {
      const address = server.address();
      server.close(() => resolve(typeof address === 'object' && address ? address.port : null));
    });
  });
}

// A port of machinePortWindow() that was free a moment ago (the kernel's pick when none is).
export async function freePort(): Promise<number> {
  const window = machinePortWindow();
  for (let attempt = 0; window && attempt < 100; attempt += 1) {
    const port = window[0] + Math.floor(Math.random() * (window[1] - window[0] + 1));
    if ((await bindable(port)) !== null) return port;
  }
  const any = await bindable(0);
  if (any === null) throw new Error('no free port');
  return any;
}

// Whether process `pid` itself listens on TCP `port`, in its own network namespace: a connection
// alone could reach another program that took the port.
export function listensOn(pid: number, port: number): boolean {
  const inodes = new Set<string>();
  for (const table of ['tcp', 'tcp6']) {
    let rows: string[];
    try {
      rows = readFileSync(`/proc/${pid}/net/${table}`, 'utf8').split('\n').slice(1);
    } catch {
      continue;
    }
    for (const row of rows) {
      const fields = row.trim().split(/\s+/);
      // 0A: LISTEN
      if (fields.length > 9 && fields[3] === '0A' && parseInt(fields[1].split(':').pop() ?? '', 16) === port) inodes.add(fields[9]);
    }
  }
  if (inodes.size === 0) return false;
  let fds: string[];
  try {
    fds = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return false;
  }
  return fds.some((fd) => {
    try {
      const link = readlinkSync(`/proc/${pid}/fd/${fd}`);
      return link.startsWith('socket:[') && inodes.has(link.slice(8, -1));
    } catch {
      return false;
    }
  });
}

// The line a LAN server program prints after its URL line when another program holds its port.
const PORT_TAKEN = 'tolvex LAN server failed: Address already in use';

class PortTakenError extends Error {}

function temporaryHome() {
  const root = mkdtempSync(join(tmpdir(), 'tolvex-e2e-'));
  const folders = {
    root,
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
  };
  for (const folder of [folders.HOME, folders.XDG_CONFIG_HOME, folders.XDG_DATA_HOME, folders.XDG_CACHE_HOME]) {
    mkdirSync(folder, { recursive: true });
  }
  return folders;
}

async function startOnce(options: LaunchOptions, port: number): Promise<RunningServer> {
  if (!existsSync(options.program)) throw new Error(`${options.program} does not exist: build it first`);
  const folders = temporaryHome();
  const configDir = join(folders.XDG_CONFIG_HOME, APP_ID);
  mkdirSync(configDir, { recursive: true });
  for (const [name, text] of Object.entries(options.configFiles ?? {})) writeFileSync(join(configDir, name), text);
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: folders.HOME,
    XDG_CONFIG_HOME: folders.XDG_CONFIG_HOME,
    XDG_DATA_HOME: folders.XDG_DATA_HOME,
    XDG_CACHE_HOME: folders.XDG_CACHE_HOME,
    TOLVEX_PORT: String(port),
  };
  for (const [key, value] of Object.entries(options.env ?? {})) {
    if (value === undefined) delete env[key];
    else env[key] = value;
  }
  const child = spawn(options.program, options.args ?? [], {
    env,
    cwd: folders.HOME,
    stdio: [options.stdin ? 'pipe' : 'ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  let stdout = '';
  let stderr = '';
  child.stdout?.setEncoding('utf8').on('data', (text: string) => (stdout += text));
  child.stderr?.setEncoding('utf8').on('data', (text: string) => (stderr += text));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) => {
    child.once('error', (error) => {
      stderr += String(error);
      resolve({ code: null, signal: null });
    });
    child.once('exit', (code, signal) => resolve({ code, signal }));
  }).finally(() => running.delete(child));
  let hasExited = false;
  void exited.then(() => (hasExited = true));
  // A process can end before everything it wrote has been read: its standard error is whole only
  // once the pipe has closed.
  const stderrClosed = new Promise<void>((resolve) => {
    if (!child.stderr) resolve();
    else child.stderr.once('close', () => resolve());
  });

  const stop = async () => {
    if (!hasExited) {
      child.kill('SIGTERM');
      const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(killer);
    }
    rmSync(folders.root, { recursive: true, force: true });
  };

  const server: RunningServer = {
    port,
    baseUrl: `http://127.0.0.1:${port}`,
    home: folders.HOME,
    configDir,
    dataDir: join(folders.XDG_DATA_HOME, APP_ID),
    child,
    exited,
    stdout: () => stdout,
    stderr: () => stderr,
    readToken: () => readFileSync(join(configDir, 'lan-token.txt'), 'utf8').trim(),
    stop,
  };

  try {
    // The URL line comes before the bind: the program's own listening socket is the sign.
    await waitFor(() => child.pid !== undefined && listensOn(child.pid, port), {
      timeoutMs: options.readyTimeoutMs ?? 30000,
      message: `${options.program} on port ${port}`,
      abortIf: () => hasExited || stderr.includes(PORT_TAKEN),
    });
  } catch (error) {
    const status = hasExited ? await exited : null;
    // A program that said its port was taken and ended at once may still have that line in the
    // pipe; a program that left a child of its own holding the pipe is not waited for long.
    if (hasExited) await Promise.race([stderrClosed, new Promise((resolve) => setTimeout(resolve, 10000))]);
    await stop();
    if (stderr.includes(PORT_TAKEN)) throw new PortTakenError(`port ${port} was taken:\n${stderr}`);
    const ended = status ? ` (exit status ${status.code ?? status.signal})` : '';
    throw new Error(`${options.program} did not start${ended}: ${String(error)}\n${stderr}`);
  }
  return server;
}

const PORT_ATTEMPTS = 5;

// Starts the program on a free port. Another program may bind that port between freePort's look
// and the program's own bind: the program then says so, and it is started again on another port.
export async function launchServer(options: LaunchOptions): Promise<RunningServer> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await startOnce(options, await freePort());
    } catch (error) {
      if (!(error instanceof PortTakenError) || attempt === PORT_ATTEMPTS) throw error;
    }
  }
}

// The LAN side serving a web build (by default web/dist).
export function launchLanServer(
  options: { webDir?: string; env?: LaunchOptions['env']; configFiles?: LaunchOptions['configFiles'] } = {},
): Promise<RunningServer> {
  return launchServer({
    program: LAN_PROGRAM,
    args: ['--web-dir', options.webDir ?? WEB_DIST_DIR],
    env: options.env,
    configFiles: options.configFiles,
  });
}
