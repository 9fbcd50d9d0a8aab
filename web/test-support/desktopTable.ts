// A desktop program in a table: realistic answers for every command the editor calls at start and
// on Home and Settings, with the token, launch at login and the action log kept as state so that
// a change is seen by the next read. Used by the Vitest model tests and the browser tests.
import type { CommandTable } from './commandTable';

export const TABLE_PORT = 3875;
export const TABLE_TOKEN = 'K7Q2ZP';
export const TABLE_LAN_URL = 'http://192.168.1.24:3875';
const TOKEN_REFUSED = 'Token must be exactly 6 characters using A-Z and 0-9 only';

export function logEntry(id: number, buttonIndex: number, buttonLabel: string, actionType: string, resultMessage: string) {
  return {
    id,
    timestampMs: 1735732800000 + id * 61000,
    layoutId: 'main',
    layoutName: 'Main',
    buttonIndex,
    buttonLabel,
    trigger: 'tap',
    actionType,
    resultMessage,
    ok: true,
  };
}

const store = () => ({
  version: 1,
  activeLayoutId: 'main',
  layouts: [
    {
      id: 'main',
      name: 'Main',
      layout: {
        version: 1,
        columns: 2,
        rows: 1,
        style: { backgroundColor: '', backgroundMediaUrl: '' },
        buttons: [
          { label: 'Open Tolvex', action: { type: 'open_url', url: 'https://tolvex.app' } },
          { label: 'Brighter', action: { type: 'brightness_adjust', delta: 10 } },
        ],
      },
    },
    {
      id: 'streaming',
      name: 'Streaming',
      layout: {
        version: 1,
        columns: 1,
        rows: 1,
        style: { backgroundColor: '', backgroundMediaUrl: '' },
        buttons: [{ label: 'Scene', action: { type: 'none' } }],
      },
    },
  ],
});

// A table entry that fails with the given text.
export const failWith = (text: string) => () => {
  throw new Error(text);
};

// Everything the editor asks once when it starts: the nine loads and the version.
export const STARTUP_COMMANDS = [
  'get_server_info',
  'get_server_dashboard',
  'get_grid_layouts',
  'list_media_assets',
  'get_user_scripts_store',
  'autostart.isEnabled',
  'get_variables_snapshot',
  'get_smart_layout_config',
  'get_action_logs_page',
  'get_action_logs_stats',
  'app.version',
] as const;

export interface DesktopTableState {
  token: string;
  autostart: boolean;
  logEntries: ReturnType<typeof logEntry>[];
}

export function createDesktopTable(overrides: CommandTable = {}): { table: CommandTable; state: DesktopTableState } {
  const state: DesktopTableState = {
    token: TABLE_TOKEN,
    autostart: false,
    logEntries: [
      logEntry(3, 1, 'Brighter', 'brightness_adjust', 'Brightness set to 60%.'),
      logEntry(2, 0, 'Open Tolvex', 'open_url', 'Opened https://tolvex.app'),
      logEntry(1, 0, 'Open Tolvex', 'open_url', 'Opened https://tolvex.app'),
    ],
  };
  const serverInfo = () => ({ port: TABLE_PORT, token: state.token, localUrl: `http://127.0.0.1:${TABLE_PORT}`, networkUrl: TABLE_LAN_URL });
  const stats = () => ({ totalCount: state.logEntries.length, storageBytes: state.logEntries.length * 212 });

  const table: CommandTable = {
    get_server_info: serverInfo,
    get_server_dashboard: { websocketServerRunning: true, websocketClientCount: 2, lastServerError: null },
    get_grid_layouts: store,
    get_smart_layout_config: { version: 1, enabled: false, fallbackLayoutId: 'default', rules: [] },
    list_media_assets: [],
    get_user_scripts_store: { version: 1, scripts: [] },
    get_variables_snapshot: {
      systemVariables: [{ name: 'CURRENT_FOCUSED_APPLICATION', value: 'code' }],
      userVariables: [{ name: 'PROJECT_NAME', value: 'tolvex' }],
    },
    // The page asked for, within 1 and the last page; 1 to 500 entries a page, 100 unless asked.
    get_action_logs_page: ({ page, pageSize }) => {
      const size = Math.min(500, Math.max(1, Number(pageSize ?? 100)));
      const totalCount = state.logEntries.length;
      const totalPages = Math.max(1, Math.ceil(totalCount / size));
      const shown = Math.min(totalPages, Math.max(1, Number(page ?? 1)));
      return { page: shown, pageSize: size, totalCount, totalPages, items: state.logEntries.slice((shown - 1) * size, shown * size) };
    },
    get_action_logs_stats: stats,
    clear_action_logs: () => {
      state.logEntries = [];
      return stats();
    },
    set_server_token: ({ token }) => {
      const trimmed = typeof token === 'string' ? token.trim() : '';
      if (!/^[A-Z0-9]{6}$/.test(trimmed)) throw new Error(TOKEN_REFUSED);
      state.token = trimmed;
      return serverInfo();
    },
    generate_server_token: () => {
      state.token = state.token === 'R4ND0M' ? 'N3XT42' : 'R4ND0M';
      return serverInfo();
    },
    'app.version': '1.0.9',
    'autostart.isEnabled': () => state.autostart,
    'autostart.enable': () => {
      state.autostart = true;
      return null;
    },
    'autostart.disable': () => {
      state.autostart = false;
      return null;
    },
    'updater.check': null,
    'updater.downloadAndInstall': null,
    ...overrides,
  };
  return { table, state };
}
