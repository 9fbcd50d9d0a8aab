// The desktop role in Chromium: a stand-in for the desktop window's bridge object, injected into
// every page of a browser context before its scripts run. Each `invoke` is forwarded to a backend:
// a fixed table (`createTableBackend`), or a child process speaking the command host's line
// protocol (`launchProcessBackend`, `launchHostBackend` for tests/programs/tolvex-host).
// Like the real bridge it exists in the main frame only, resolves with the command's JSON result
// and rejects with the plain error text.
import { createInterface } from 'node:readline';
import type { BrowserContext } from 'playwright-core';
import type {
  CommandArgsObject,
  CommandBackend,
  CommandCall,
  CommandOutcome,
} from '../../test-support/commandTable';
import { launchServer, type LaunchOptions, type RunningServer } from './launcher';
import { HOST_PROGRAM } from './paths';

import { createTableBackend, type CommandTable } from '../../test-support/commandTable';

export { createTableBackend, type CommandBackend, type CommandTable } from '../../test-support/commandTable';

const BINDING = '__tolvexStandInInvoke';

export async function installStandInBridge(context: BrowserContext, backend: CommandBackend): Promise<void> {
  await context.exposeBinding(BINDING, (_source, name: unknown, args: unknown) => {
    const argsObject = typeof args === 'object' && args !== null ? (args as CommandArgsObject) : {};
    return backend.invoke(String(name), argsObject);
  });
  await context.addInitScript((binding: string) => {
    if (window !== window.top) return;
    const call = (window as unknown as Record<string, (name: string, args: unknown) => Promise<CommandOutcome>>)[
      binding
    ];
    const bridge = {
      invoke: (name: string, args: unknown) =>
        call(name, args ?? {}).then((outcome) => (outcome.ok ? outcome.value : Promise.reject(outcome.error))),
    };
    Object.defineProperty(window, '__tolvexBridge', { value: Object.freeze(bridge), configurable: false });
  }, BINDING);
}

// A backend that answers the names in `table` itself and hands every other call to `backend`: the
// framework's own commands (version, launch at login, updates) beside a program that has no window.
export function withTableCommands<B extends CommandBackend>(backend: B, table: CommandTable): B {
  const own = createTableBackend(table);
  const calls: CommandCall[] = [];
  return Object.assign(Object.create(backend) as B, {
    calls,
    invoke(name: string, args: CommandArgsObject) {
      calls.push({ name, args });
      return Object.prototype.hasOwnProperty.call(table, name) ? own.invoke(name, args) : backend.invoke(name, args);
    },
  });
}

export interface ProcessBackend extends CommandBackend {
  server: RunningServer;
  stop(): Promise<void>;
}

interface HostReply {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

// A program that reads {"id","name","args"} lines on standard input and answers each with
// {"id","ok","value"} or {"id","ok":false,"error"} on standard output, in any order.
export async function launchProcessBackend(options: LaunchOptions): Promise<ProcessBackend> {
  const server = await launchServer({ ...options, stdin: true });
  const { child } = server;
  const calls: CommandCall[] = [];
  const pending = new Map<number, { resolve(outcome: CommandOutcome): void; reject(error: Error): void }>();
  let nextId = 1;
  let ended = false;

  const lines = createInterface({ input: child.stdout! });
  lines.on('line', (line) => {
    let reply: HostReply;
    try {
      reply = JSON.parse(line) as HostReply;
    } catch {
      return;
    }
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    waiting.resolve(reply.ok ? { ok: true, value: reply.value ?? null } : { ok: false, error: String(reply.error) });
  });

  void server.exited.then((status) => {
    ended = true;
    for (const waiting of pending.values()) {
      waiting.reject(new Error(`the command host ended (${status.code ?? status.signal}) before it answered`));
    }
    pending.clear();
  });

  return {
    server,
    calls,
    invoke(name, args) {
      calls.push({ name, args });
      if (ended) return Promise.reject(new Error('the command host has ended'));
      const id = nextId;
      nextId += 1;
      return new Promise<CommandOutcome>((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin?.write(`${JSON.stringify({ id, name, args })}\n`);
      });
    },
    async stop() {
      child.stdin?.end();
      await server.stop();
    },
  };
}

// The real program's commands without a window.
export function launchHostBackend(options: Partial<LaunchOptions> = {}): Promise<ProcessBackend> {
  return launchProcessBackend({ program: HOST_PROGRAM, ...options });
}
