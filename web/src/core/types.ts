// The records the page exchanges with the program, in the JSON form the program writes them.
// The page keeps them as plain values and never adds keys of its own to what it sends.

export type JsonPrimitive = null | boolean | number | string;
export type JsonValue = JsonPrimitive | JsonValue[] | { [key: string]: JsonValue };

// ---- Button grid ----

export type GridTriggerKind = 'tap' | 'double_tap' | 'hold' | 'press' | 'release';
export type EditorTrigger = 'tap' | 'double_tap' | 'hold' | 'release';

export interface NoneAction {
  type: 'none';
}
export interface BrightnessAdjustAction {
  type: 'brightness_adjust';
  delta: number;
}
export interface BrightnessSetAction {
  type: 'brightness_set';
  value: number;
}
export interface OpenUrlAction {
  type: 'open_url';
  url: string;
}
export interface LaunchAppAction {
  type: 'launch_app';
  command: string;
  args: string[];
}
export interface SetVariableAction {
  type: 'set_variable';
  name: string;
  value: string;
}
export interface RunScriptAction {
  type: 'run_script';
  scriptId: string;
}

export type GridLeafAction =
  | NoneAction
  | BrightnessAdjustAction
  | BrightnessSetAction
  | OpenUrlAction
  | LaunchAppAction
  | SetVariableAction
  | RunScriptAction;

// Steps hold single-step actions only: the page never nests sequences.
export interface GridActionStep {
  delayMs: number;
  action: GridLeafAction;
}

export interface MultiAction {
  type: 'multi_action';
  steps: GridActionStep[];
}
export interface MultiActionSwitch {
  type: 'multi_action_switch';
  onSteps: GridActionStep[];
  offSteps: GridActionStep[];
  initialStateOn: boolean;
}

export type GridAction = GridLeafAction | MultiAction | MultiActionSwitch;
export type GridActionType = GridAction['type'];
export type GridLeafActionType = GridLeafAction['type'];
export type ActionOfType<T extends GridActionType> = Extract<GridAction, { type: T }>;

export interface GridButtonInteractions {
  onTap: GridAction | null;
  onDoubleTap: GridAction | null;
  onHold: GridAction | null;
  onPress: GridAction | null;
  onRelease: GridAction | null;
}

export type GridHorizontalAlign = 'left' | 'center' | 'right';
export type GridVerticalAlign = 'top' | 'center' | 'bottom';

export interface GridButtonStyle {
  backgroundColor: string;
  backgroundMediaUrl: string;
  // Carried as received ("center" when missing); the program's validation owns the allowed values.
  titleHorizontalAlign: GridHorizontalAlign | string;
  titleVerticalAlign: GridVerticalAlign | string;
  titleFontSize: number;
}

export interface GridButton {
  label: string;
  action: GridAction;
  interactions: GridButtonInteractions;
  style: GridButtonStyle;
}

export interface GridLayoutStyle {
  backgroundColor: string;
  backgroundMediaUrl: string;
}

// Layouts and stores keep every key they arrive with. "version", "columns" and "rows" are taken
// over as the program sent them (its validation guarantees numbers).
export interface GridLayout {
  version: number;
  columns: number;
  rows: number;
  style: GridLayoutStyle;
  buttons: GridButton[];
  [extra: string]: unknown;
}

export interface SavedGridLayout {
  id: string;
  name: string;
  layout: GridLayout;
  [extra: string]: unknown;
}

export interface GridLayoutStore {
  version: number;
  activeLayoutId: string;
  layouts: SavedGridLayout[];
  [extra: string]: unknown;
}

// ---- Smart layout ----

export type SmartLayoutMatchType = 'contains' | 'equals';
export type SmartLayoutRuleSource =
  | 'focused_application'
  | 'browser_profile_id'
  | 'browser_profile_name'
  | 'browser_tab_title'
  | 'browser_tab_url'
  | 'user_variable';
export type SmartLayoutSwitchType = 'desktop_app' | 'variable' | 'chrome';
export type SmartLayoutChromeMatchMode = 'profile_only' | 'profile_and_tab_url_regex';

export interface SmartLayoutRule {
  id: string;
  appMatcher: string;
  layoutId: string;
  enabled: boolean;
  matchType: SmartLayoutMatchType;
  source: SmartLayoutRuleSource;
  browserTabUrlRegex: string;
  userVariableName: string;
}

export interface SmartLayoutConfig {
  version: number;
  enabled: boolean;
  fallbackLayoutId: string;
  rules: SmartLayoutRule[];
}

// ---- User data ----

export type UserScriptLanguage = 'bash' | 'node' | 'python';

export interface UserScript {
  id: string;
  name: string;
  language: UserScriptLanguage;
  code: string;
  createdAtMs: number;
  updatedAtMs: number;
}

export interface UserScriptsStore {
  version: number;
  scripts: UserScript[];
}

export interface ScriptRunResult {
  ok: boolean;
  exitCode: number;
  stdout: string;
  stderr: string;
  message: string;
}

export interface VariableEntry {
  name: string;
  value: string;
}

export interface VariablesSnapshot {
  systemVariables: VariableEntry[];
  userVariables: VariableEntry[];
}

export interface MediaAssetInfo {
  id: string;
  fileName: string;
  folderPath: string;
  urlPath: string;
  mimeType: string;
  sizeBytes: number;
  modifiedMs: number;
}

// ---- Server and action log ----

export interface ServerInfo {
  port: number;
  token: string;
  localUrl: string;
  networkUrl: string | null;
}

export interface ServerDashboardStatus {
  websocketServerRunning: boolean;
  websocketClientCount: number;
  lastServerError: string | null;
}

export interface ActionLogEntry {
  id: number;
  timestampMs: number;
  layoutId: string;
  layoutName: string;
  buttonIndex: number;
  buttonLabel: string;
  trigger: GridTriggerKind;
  actionType: GridActionType;
  resultMessage: string;
  ok: boolean;
}

export interface ActionLogPage {
  page: number;
  pageSize: number;
  totalCount: number;
  totalPages: number;
  items: ActionLogEntry[];
}

export interface ActionLogStats {
  totalCount: number;
  storageBytes: number;
}
