// A desktop program in a table for the Assets, Scripts, Variables and Logs views: the media
// library, the scripts, the user variables, the action log and the layout store kept as state,
// with the program's rules where the views depend on them (uploads refused unless image or video,
// deletions that clear the references in the layout store, renames, the log's page clamping).
// Built on createDesktopTable, so every start-up, Home and Settings command answers as well.
import type { ActionLogEntry, MediaAssetInfo, UserScript, UserScriptLanguage } from '../src/core/types';
import type { CommandTable } from './commandTable';
import { createDesktopTable, logEntry, type DesktopTableState } from './desktopTable';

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

export const SYSTEM_VARIABLES = [
  { name: 'CURRENT_FOCUSED_APPLICATION', value: 'Unknown' },
  { name: 'CURRENT_WINDOW_TITLE', value: 'Unknown' },
  { name: 'BROWSER_PROFILE_ID', value: 'Unknown' },
  { name: 'BROWSER_PROFILE_NAME', value: 'Unknown' },
  { name: 'CURRENT_BROWSER_TAB_TITLE', value: 'Unknown' },
  { name: 'CURRENT_BROWSER_TAB_URL', value: 'Unknown' },
];

const MIME_BY_EXTENSION: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  svg: 'image/svg+xml',
  mp4: 'video/mp4',
  webm: 'video/webm',
  mov: 'video/quicktime',
};

export function tableAsset(fileName: string, sizeBytes: number, modifiedMs: number): TableAsset {
  const extension = fileName.includes('.') ? fileName.slice(fileName.lastIndexOf('.') + 1).toLowerCase() : '';
  return {
    id: fileName,
    fileName,
    folderPath: '',
    urlPath: `/media/${fileName}`,
    mimeType: MIME_BY_EXTENSION[extension] ?? 'application/octet-stream',
    sizeBytes,
    modifiedMs,
  };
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

const stripAsset = (action: Record<string, unknown>, urls: string[]) =>
  action.type === 'open_url' && urls.includes(String(action.url)) ? { type: 'none' } : action;
const stripScript = (action: Record<string, unknown>, scriptId: string) =>
  action.type === 'run_script' && action.scriptId === scriptId ? { type: 'none' } : action;

function decodeDataUrl(dataUrl: string): { mimeType: string; bytes: Uint8Array } {
  const match = /^data:([^;,]*)(;[^,]*)?,(.*)$/s.exec(dataUrl);
  if (!match) throw new Error('Invalid data URL payload.');
  if (!(match[2] ?? '').includes(';base64')) throw new Error('Only base64 data URLs are supported.');
  const text = atob(match[3].trim());
  return { mimeType: match[1].trim().toLowerCase(), bytes: Uint8Array.from(text, (char) => char.charCodeAt(0)) };
}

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
  const scriptsStore = () => ({ version: 1, scripts: [...state.scripts].sort((a, b) => b.updatedAtMs - a.updatedAtMs) });
  const assetList = () => [...state.assets].sort((a, b) => b.modifiedMs - a.modifiedMs);
  const everyButton = () => state.store.layouts.flatMap((saved) => saved.layout.buttons);

  const table: CommandTable = {
    ...base,
    get_server_info: () => ({
      ...serverInfo,
      token: state.token,
      ...(options.localUrl ? { localUrl: options.localUrl } : {}),
    }),
    get_grid_layouts: () => state.store,
    set_grid_layouts: ({ store }) => {
      state.store = store as LibraryTableState['store'];
      return state.store;
    },
    list_media_assets: assetList,
    upload_media_asset: ({ fileName, dataUrl }) => {
      const { mimeType, bytes } = decodeDataUrl(String(dataUrl));
      if (!mimeType.startsWith('image/') && !mimeType.startsWith('video/')) {
        throw new Error('Only image/* and video/* assets are supported.');
      }
      if (bytes.length === 0) throw new Error('Asset payload is empty.');
      const name = String(fileName);
      const dot = name.lastIndexOf('.');
      const stem = (dot > 0 ? name.slice(0, dot) : name).toLowerCase().replace(/[^a-z0-9_-]/g, '-').replace(/^-+|-+$/g, '') || 'asset';
      const extension = dot > 0 ? name.slice(dot + 1).toLowerCase() : mimeType.split('/')[1];
      nextNumber += 1;
      const stored = tableAsset(`${stem}-${now()}-${nextNumber}.${extension}`, bytes.length, now());
      state.assets.push(stored);
      options.onStored?.(stored, bytes);
      return stored;
    },
    delete_media_asset: ({ assetId }) => {
      const found = state.assets.find((asset) => asset.id === assetId);
      if (!found) throw new Error('Asset not found.');
      state.assets = state.assets.filter((asset) => asset !== found);
      const urls = [found.urlPath, `${String(serverInfo.localUrl)}${found.urlPath}`];
      for (const button of everyButton()) {
        if (button.style && urls.includes(String(button.style.backgroundMediaUrl))) button.style.backgroundMediaUrl = '';
        button.action = stripAsset(button.action, urls);
      }
      return assetList();
    },
    get_user_scripts_store: scriptsStore,
    upsert_user_script: ({ script }) => {
      const payload = script as { id: string | null; name: string; language: UserScriptLanguage; code: string };
      if (payload.name.length > 72) throw new Error('Script name cannot exceed 72 characters.');
      const existing = state.scripts.find((candidate) => candidate.id === payload.id);
      const time = now() + state.scripts.length;
      if (existing) {
        Object.assign(existing, { name: payload.name, language: payload.language, code: payload.code, updatedAtMs: time });
      } else {
        nextNumber += 1;
        state.scripts.push(tableScript(`script-${time}-${nextNumber.toString(16).padStart(8, '0')}`, payload.name, payload.language, payload.code, time));
      }
      return scriptsStore();
    },
    delete_user_script: ({ scriptId }) => {
      if (!state.scripts.some((script) => script.id === scriptId)) throw new Error(`Script not found: ${String(scriptId)}`);
      state.scripts = state.scripts.filter((script) => script.id !== scriptId);
      for (const button of everyButton()) button.action = stripScript(button.action, String(scriptId));
      return scriptsStore();
    },
    // Code that begins with "exit N" ends with status N; anything else echoes its last word.
    run_user_script: ({ script }) => {
      const { code } = script as { code: string };
      const status = /^exit (\d+)/.exec(code);
      if (status) {
        const exitCode = Number(status[1]);
        return { ok: exitCode === 0, exitCode, stdout: '', stderr: 'stopped on purpose\n', message: `Script failed with exit code ${exitCode}.` };
      }
      return { ok: true, exitCode: 0, stdout: `${code.split(/\s+/).pop() ?? ''}\n`, stderr: '', message: 'Script finished successfully.' };
    },
    get_variables_snapshot: snapshot,
    upsert_user_variable: ({ name, value, previousName }) => {
      const canonical = String(name);
      if (SYSTEM_VARIABLES.some((entry) => entry.name === canonical)) throw new Error(`${canonical} is a system variable and cannot be edited.`);
      state.userVariables = state.userVariables.filter((entry) => entry.name !== canonical && entry.name !== previousName);
      state.userVariables.push({ name: canonical, value: String(value) });
      return snapshot();
    },
    delete_user_variable: ({ name }) => {
      state.userVariables = state.userVariables.filter((entry) => entry.name !== name);
      return snapshot();
    },
    get_action_logs_page: ({ page, pageSize }) => {
      const size = Math.min(500, Math.max(1, Number(pageSize ?? 100)));
      const totalCount = state.logEntries.length;
      const totalPages = Math.max(1, Math.ceil(totalCount / size));
      const shown = Math.min(totalPages, Math.max(1, Number(page ?? 1)));
      return { page: shown, pageSize: size, totalCount, totalPages, items: state.logEntries.slice((shown - 1) * size, shown * size) };
    },
    ...options.overrides,
  };
  return { table, state };
}
