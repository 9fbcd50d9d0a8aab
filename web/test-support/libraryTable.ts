// A desktop program in a table for the Assets, Scripts, Variables and Logs views: the media
// library, the scripts, the user variables, the action log and the layout store kept as state,
// with the program's rules (programRules.ts: uploads refused unless image or video, deletions that
// clear the references in the layout store, the layout checks, variable names, test runs of small
// bash scripts) and its refusal texts. Built on createDesktopTable, so every start-up, Home and
// Settings command answers as well.
import type { ActionLogEntry, MediaAssetInfo, UserScript, UserScriptLanguage } from '../src/core/types';
import type { CommandTable } from './commandTable';
import { createDesktopTable, logEntry, type DesktopTableState } from './desktopTable';
import {
  assetEntry,
  runBash,
  storeProblem,
  SYSTEM_VARIABLE_NAMES,
  uploadedAsset,
  variableName,
  withoutAssetReferences,
  withoutScriptActions,
} from './programRules';

export type TableAsset = MediaAssetInfo;
export type TableScript = UserScript;
export type TableLogEntry = ActionLogEntry;

interface TableButton {
  label: string;
  action: Record<string, unknown>;
  style?: Record<string, unknown>;
}

export interface LibraryTableState extends Omit<DesktopTableState, 'logEntries'> {
  assets: TableAsset[];
  scripts: TableScript[];
  userVariables: Array<{ name: string; value: string }>;
  logEntries: TableLogEntry[];
  store: { version: number; activeLayoutId: string; layouts: Array<{ id: string; name: string; layout: { buttons: TableButton[] } & Record<string, unknown> }> };
}

export interface LibraryTableOptions {
  // The local URL the server info names (the previews' base).
  localUrl?: string;
  // Called with each stored upload and its bytes (a browser test writes them into a media folder).
  onStored?(asset: TableAsset, bytes: Uint8Array): void;
  // The program's clock for new files and scripts.
  now?: () => number;
  overrides?: CommandTable;
}

export const SYSTEM_VARIABLES = SYSTEM_VARIABLE_NAMES.map((name) => ({ name, value: 'Unknown' }));

export function tableAsset(fileName: string, sizeBytes: number, modifiedMs: number): TableAsset {
  return assetEntry(fileName, sizeBytes, modifiedMs);
}

export function tableScript(id: string, name: string, language: UserScriptLanguage, code: string, updatedAtMs: number): TableScript {
  return { id, name, language, code, createdAtMs: updatedAtMs, updatedAtMs };
}

export function tableLogEntry(id: number, buttonIndex: number, buttonLabel: string, extra: Partial<TableLogEntry> = {}): TableLogEntry {
  return { ...(logEntry(id, buttonIndex, buttonLabel, 'none', 'No action') as TableLogEntry), ...extra };
}

const layout = (buttons: TableButton[]) => ({
  version: 1,
  columns: 3,
  rows: 1,
  style: { backgroundColor: '', backgroundMediaUrl: '' },
  buttons,
});

export function createLibraryTable(options: LibraryTableOptions = {}): { table: CommandTable; state: LibraryTableState } {
  const now = options.now ?? (() => 1735740000000);
  let nextNumber = 1000;
  const { table: base, state: baseState } = createDesktopTable();
  const state = baseState as unknown as LibraryTableState;
  state.assets = [
    tableAsset('sunset-strip.png', 48200, 1735739000000),
    tableAsset('Logo.svg', 1830, 1735738000000),
    tableAsset('intro-loop.webm', 3450000, 1735737000000),
  ];
  state.scripts = [
    tableScript('script-1735736000000-0a1b2c3d', 'Start Stream', 'bash', 'obs --startstreaming', 1735736000000),
    tableScript('script-1735735000000-4e5f6a7b', 'Notify Team', 'node', "console.log('live')", 1735735000000),
  ];
  state.userVariables = [
    { name: 'PROJECT_NAME', value: 'tolvex' },
    { name: 'SCENE', value: '' },
  ];
  state.logEntries = [
    tableLogEntry(3, 1, 'Mute', { actionType: 'run_script', resultMessage: 'Script finished successfully.' }),
    tableLogEntry(2, 0, 'Go Live', { trigger: 'hold', actionType: 'open_url', ok: false, resultMessage: 'Failed to open URL: no handler' }),
    tableLogEntry(1, 0, 'Go Live', { actionType: 'open_url', resultMessage: 'Opened https://tolvex.app' }),
  ];
  state.store = {
    version: 1,
    activeLayoutId: 'main',
    layouts: [
      {
        id: 'main',
        name: 'Main',
        layout: layout([
          { label: 'Go Live', action: { type: 'open_url', url: 'https://tolvex.app' }, style: { backgroundColor: '', backgroundMediaUrl: '/media/sunset-strip.png' } },
          { label: 'Mute', action: { type: 'run_script', scriptId: 'script-1735736000000-0a1b2c3d' } },
          { label: 'Scene', action: { type: 'set_variable', name: 'SCENE', value: 'intro' } },
        ]),
      },
    ],
  };

  const serverInfo = (base.get_server_info as () => Record<string, unknown>)();
  const snapshot = () => ({ systemVariables: SYSTEM_VARIABLES, userVariables: [...state.userVariables].sort((a, b) => (a.name < b.name ? -1 : 1)) });
  const scriptsStore = () => ({
    version: 1,
    scripts: [...state.scripts].sort((a, b) => b.updatedAtMs - a.updatedAtMs || a.name.toLowerCase().localeCompare(b.name.toLowerCase())),
  });
  const assetList = () => [...state.assets].sort((a, b) => b.modifiedMs - a.modifiedMs || (a.fileName < b.fileName ? -1 : 1));
  type Store = LibraryTableState['store'];

  const table: CommandTable = {
    ...base,
    get_server_info: () => ({
      ...serverInfo,
      token: state.token,
      ...(options.localUrl ? { localUrl: options.localUrl } : {}),
    }),
    get_grid_layouts: () => state.store,
    set_grid_layouts: ({ store }) => {
      const problem = storeProblem(store as Record<string, unknown>);
      if (problem) throw new Error(problem);
      state.store = store as Store;
      return state.store;
    },
    list_media_assets: assetList,
    upload_media_asset: ({ fileName, dataUrl }) => {
      nextNumber += 1;
      const { asset, bytes } = uploadedAsset(String(fileName), String(dataUrl), now(), nextNumber);
      state.assets.push(asset);
      options.onStored?.(asset, bytes);
      return asset;
    },
    delete_media_asset: ({ assetId }) => {
      const found = state.assets.find((asset) => asset.id === assetId);
      if (!found) throw new Error('Asset not found.');
      state.assets = state.assets.filter((asset) => asset !== found);
      state.store = withoutAssetReferences(state.store, found.urlPath) as Store;
      return assetList();
    },
    get_user_scripts_store: scriptsStore,
    // The name is trimmed and cut to 72 characters.
    upsert_user_script: ({ script }) => {
      const payload = script as { id: string | null; name: string; language: UserScriptLanguage; code: string };
      const name = [...payload.name.trim()].slice(0, 72).join('');
      const wanted = (payload.id ?? '').trim();
      const existing = state.scripts.find((candidate) => candidate.id === wanted);
      if (wanted !== '' && !existing) throw new Error('Script could not be found.');
      if (name === '') throw new Error('Script name cannot be empty.');
      if (payload.code.trim() === '') throw new Error('Script code cannot be empty.');
      const time = now() + state.scripts.length;
      if (existing) {
        Object.assign(existing, { name, language: payload.language, code: payload.code, updatedAtMs: time });
      } else {
        nextNumber += 1;
        state.scripts.push(tableScript(`script-${time}-${nextNumber.toString(16).padStart(8, '0')}`, name, payload.language, payload.code, time));
      }
      return scriptsStore();
    },
    delete_user_script: ({ scriptId }) => {
      const wanted = String(scriptId ?? '').trim();
      if (wanted === '') throw new Error('Script id cannot be empty.');
      if (!state.scripts.some((script) => script.id === wanted)) throw new Error('Script could not be found.');
      state.scripts = state.scripts.filter((script) => script.id !== wanted);
      state.store = withoutScriptActions(state.store, wanted) as Store;
      return scriptsStore();
    },
    // Bash scripts of "echo", "sleep" and "exit" run as bash runs them; other runtimes print nothing.
    run_user_script: ({ script }) => {
      const { language, code } = script as { language: UserScriptLanguage; code: string };
      if (code.trim() === '') throw new Error('Script code cannot be empty.');
      const { result, sleepMs } = runBash(language === 'bash' ? code.trim() : '');
      return sleepMs > 0 ? new Promise((resolve) => setTimeout(() => resolve(result), sleepMs)) : result;
    },
    get_variables_snapshot: snapshot,
    upsert_user_variable: ({ name, value, previousName }) => {
      const canonical = variableName(name);
      if (SYSTEM_VARIABLE_NAMES.includes(canonical)) throw new Error(`${canonical} is a system variable and cannot be edited.`);
      const previous = previousName === null || previousName === undefined ? null : variableName(previousName);
      state.userVariables = state.userVariables.filter((entry) => entry.name !== canonical && entry.name !== previous);
      state.userVariables.push({ name: canonical, value: String(value) });
      return snapshot();
    },
    delete_user_variable: ({ name }) => {
      const canonical = variableName(name);
      if (SYSTEM_VARIABLE_NAMES.includes(canonical)) throw new Error(`${canonical} is a system variable and cannot be deleted.`);
      state.userVariables = state.userVariables.filter((entry) => entry.name !== canonical);
      return snapshot();
    },
    ...options.overrides,
  };
  return { table, state };
}
