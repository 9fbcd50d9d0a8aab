// Starts a server program (the LAN host, the command host, or a stand-in) on a free loopback port
// with its own temporary HOME and XDG folders, waits until the port accepts connections, and stops
// it again. Every started program is also killed when the test process exits.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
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

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))));
    });
  });
}

function portAccepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect({ port, host: '127.0.0.1' });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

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
    await waitFor(() => portAccepts(port), {
      timeoutMs: options.readyTimeoutMs ?? 30000,
      message: `${options.program} on port ${port}`,
      abortIf: () => hasExited,
    });
  } catch (error) {
    const status = hasExited ? await exited : null;
    await stop();
    const ended = status ? ` (exit status ${status.code ?? status.signal})` : '';
    throw new Error(`${options.program} did not start${ended}: ${String(error)}\n${stderr}`);
  }
  return server;
}

// Starts the program on a free port. A port taken in the meantime by someone else makes the
// program fail to bind; then it is started again on another port.
export async function launchServer(options: LaunchOptions): Promise<RunningServer> {
  let lastError: unknown;
  for (let attempt = 0; attempt < 3; attempt += 1) {
    try {
      return await startOnce(options, await freePort());
    } catch (error) {
      lastError = error;
    }
  }
  throw lastError;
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
