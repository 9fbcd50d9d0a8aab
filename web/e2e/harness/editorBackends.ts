// The editor's browser scenarios that hold for any program behind the bridge, run once over a
// stand-in table and once over the program's real commands (tests/programs/tolvex-host): one suite,
// parametrised by backend (`describe.each(editorBackendsPerFile(...))`). Each run starts from one seed:
// the stand-in builds its table from it, the host its configuration files. What the scenario
// checks afterwards it reads through the backend's own commands (`read`), which the contract test
// keeps equal for both; what only one of them has (the table's state, the host's files and LAN
// panels) is there as `state` and `host`.
import type { CommandTable } from '../../test-support/commandTable';
import { createTableBackend, type CommandBackend, type ProcessBackend } from './bridge';
import { hostEditorPerFile } from './hostEditor';
import type { RunningServer } from './launcher';
import { standInEditorPerFile, type EditorPage, type StandInEditorOptions } from './standInEditor';

export interface BackendRun<State> {
  backend: CommandBackend;
  // The editor in a browser context of its own (`context` merged over the desktop window's).
  openEditor(options?: Omit<StandInEditorOptions, 'baseUrl'>): Promise<EditorPage>;
  // A command's answer as the backend gives it; a refusal fails.
  read<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  // Over a stand-in table: its state.
  state?: State;
  // Over tolvex-host: the running host, with its files and LAN pages.
  host?: HostSide;
}

export interface HostSide {
  backend: ProcessBackend;
  openLanPage: ReturnType<typeof hostEditorPerFile>['openLanPage'];
  newPage: ReturnType<typeof hostEditorPerFile>['newPage'];
}

export interface BackendOptions<Seed, State> {
  // The stand-in table for a seed; `server` is the LAN server that serves the editor (and its media).
  standIn(seed: Seed, server: RunningServer): { table: CommandTable; state: State };
  // The host's configuration files for a seed, by name.
  hostFiles(seed: Seed): Record<string, string>;
}

export type StartRun<Seed, State> = (seed: Seed) => Promise<BackendRun<State>>;

async function answer<T>(backend: CommandBackend, name: string, args: Record<string, unknown>): Promise<T> {
  const outcome = await backend.invoke(name, args);
  if (!outcome.ok) throw new Error(`${name} was refused: ${outcome.error}`);
  return outcome.value as T;
}

// One call per test file: registers both sessions (a browser each) and answers the two backends
// as [name, start] rows for describe.each.
export function editorBackendsPerFile<Seed, State>(options: BackendOptions<Seed, State>): Array<[string, StartRun<Seed, State>]> {
  const standIn = standInEditorPerFile();
  const host = hostEditorPerFile();
  const overStandIn: StartRun<Seed, State> = async (seed) => {
    const { table, state } = options.standIn(seed, standIn.server);
    const backend = createTableBackend(table);
    return {
      backend,
      state,
      openEditor: (editorOptions) => standIn.openEditor(backend, editorOptions),
      read: (name, args = {}) => answer(backend, name, args),
    };
  };
  const overHost: StartRun<Seed, State> = async (seed) => {
    const backend = await host.startHost(options.hostFiles(seed));
    return {
      backend,
      host: { backend, openLanPage: host.openLanPage, newPage: host.newPage },
      openEditor: (editorOptions) => host.openEditor(backend, editorOptions),
      read: (name, args = {}) => answer(backend, name, args),
    };
  };
  return [
    ['a stand-in table', overStandIn],
    ['tolvex-host', overHost],
  ];
}
