// `invokeCommand`: the one call through which the page reaches the program's desktop commands and
// the framework's own commands. The bridge module loads on the first call, so the LAN panel never
// downloads it.
import type {
  ActionLogPage,
  ActionLogStats,
  GridLayoutStore,
  MediaAssetInfo,
  ScriptRunResult,
  ServerDashboardStatus,
  ServerInfo,
  SmartLayoutConfig,
  UserScriptLanguage,
  UserScriptsStore,
  VariablesSnapshot,
} from './types';

type NoArgs = Record<string, never>;

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}

// Every command the page calls: its arguments and the result the program answers with. Results that
// the page shows pass through the normalisers first; the types say what the program sends.
export interface CommandMap {
  get_server_info: { args: NoArgs; result: ServerInfo };
  get_server_dashboard: { args: NoArgs; result: ServerDashboardStatus };
  get_grid_layouts: { args: NoArgs; result: GridLayoutStore };
  set_grid_layouts: { args: { store: GridLayoutStore }; result: GridLayoutStore };
  get_smart_layout_config: { args: NoArgs; result: SmartLayoutConfig };
  set_smart_layout_config: { args: { config: SmartLayoutConfig }; result: SmartLayoutConfig };
  list_media_assets: { args: NoArgs; result: MediaAssetInfo[] };
  upload_media_asset: {
    args: { fileName: string; dataUrl: string; folderPath: string | null };
    result: MediaAssetInfo;
  };
  delete_media_asset: { args: { assetId: string }; result: MediaAssetInfo[] };
  get_user_scripts_store: { args: NoArgs; result: UserScriptsStore };
  upsert_user_script: {
    args: { script: { id: string | null; name: string; language: UserScriptLanguage; code: string } };
    result: UserScriptsStore;
  };
  run_user_script: { args: { script: { language: UserScriptLanguage; code: string } }; result: ScriptRunResult };
  delete_user_script: { args: { scriptId: string }; result: UserScriptsStore };
  get_variables_snapshot: { args: NoArgs; result: VariablesSnapshot };
  upsert_user_variable: {
    args: { name: string; value: string; previousName: string | null };
    result: VariablesSnapshot;
  };
  delete_user_variable: { args: { name: string }; result: VariablesSnapshot };
  get_action_logs_page: { args: { page: number; pageSize: number }; result: ActionLogPage };
  get_action_logs_stats: { args: NoArgs; result: ActionLogStats };
  clear_action_logs: { args: NoArgs; result: ActionLogStats };
  set_server_token: { args: { token: string }; result: ServerInfo };
  generate_server_token: { args: NoArgs; result: ServerInfo };
  pick_launch_command: { args: NoArgs; result: string | null };
  // The framework's commands.
  'app.version': { args: NoArgs; result: string };
  'autostart.isEnabled': { args: NoArgs; result: boolean };
  'autostart.enable': { args: NoArgs; result: null };
  'autostart.disable': { args: NoArgs; result: null };
  'updater.check': { args: NoArgs; result: UpdateInfo | null };
  'updater.downloadAndInstall': { args: NoArgs; result: null };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];

type BridgeModule = typeof import('../platform/bridge');

let bridgeModule: Promise<BridgeModule> | null = null;

function loadBridgeModule(): Promise<BridgeModule> {
  if (!bridgeModule) {
    bridgeModule = import('../platform/bridge');
    // A failed load is not kept: the next call tries again.
    bridgeModule.catch(() => {
      bridgeModule = null;
    });
  }
  return bridgeModule;
}

// Starts loading the bridge module ahead of the first command (the desktop editor does this as it
// loads).
export function preloadCommandBridge(): void {
  void loadBridgeModule().catch(() => undefined);
}

// Resolves with the command's result as the program produced it; rejects with the command's error
// value unchanged (a plain text for the program's commands). No retry, no time-out.
export function invokeCommand<K extends CommandName>(name: K, args?: CommandArgs<K>): Promise<CommandResult<K>> {
  return loadBridgeModule().then(
    (module) => module.invoke(name, (args ?? {}) as Record<string, unknown>) as Promise<CommandResult<K>>,
  );
}

// The page-wide rule for showing a failure: an error object's message, else the operation's text.
export function failureText(error: unknown, fixedText: string): string {
  return error instanceof Error ? error.message : fixedText;
}
