// The desktop table with the layout editor's commands kept as state: the layout store that
// set_grid_layouts saves (after the program's main checks, with its own refusal texts), the media
// library that uploads fill, the scripts and the launch picker's answer. Also a large store for the
// editor's responsiveness test. Used by the Vitest model tests and the browser tests.
import type { CommandTable } from './commandTable';
import { createDesktopTable } from './desktopTable';

type Json = Record<string, unknown>;

export function button(label: string, action: Json = { type: 'none' }, extra: Json = {}): Json {
  return { label, action, ...extra };
}

export function savedLayout(id: string, name: string, columns: number, rows: number, buttons?: Json[]): Json {
  const keys = buttons ?? Array.from({ length: columns * rows }, (_, index) => button(`Key ${index + 1}`));
  return {
    id,
    name,
    layout: { version: 1, columns, rows, style: { backgroundColor: '', backgroundMediaUrl: '' }, buttons: keys },
  };
}

export function layoutStoreOf(layouts: Json[], activeLayoutId = String(layouts[0]?.id ?? '')): Json {
  return { version: 1, activeLayoutId, layouts };
}

// 50 layouts of 8 x 8 keys, each key with an action.
export function largeStore(): Json {
  const layouts = Array.from({ length: 50 }, (_, layout) =>
    savedLayout(
      `layout-${layout + 1}`,
      `Layout ${layout + 1}`,
      8,
      8,
      Array.from({ length: 64 }, (_, index) =>
        button(`L${layout + 1} key ${index + 1}`, { type: 'brightness_adjust', delta: (index % 9) + 1 }, {
          style: { backgroundColor: index % 3 === 0 ? '#24456b' : '', backgroundMediaUrl: '', titleHorizontalAlign: 'center', titleVerticalAlign: 'center', titleFontSize: 15 },
        }),
      ),
    ),
  );
  return layoutStoreOf(layouts);
}

export const TABLE_SCRIPTS = [
  { id: 'script-deploy', name: 'Deploy', language: 'bash', code: 'echo deploy', createdAtMs: 1, updatedAtMs: 3 },
  { id: 'script-notes', name: 'Notes', language: 'python', code: 'print(1)', createdAtMs: 1, updatedAtMs: 2 },
];

const labelOf = (trigger: string) =>
  ({ onTap: 'tap', onDoubleTap: 'double tap', onHold: 'hold', onPress: 'press', onRelease: 'release' })[trigger] ?? 'tap';

// The first refusal of an action, in the program's words (a subset of its checks).
function actionProblem(action: Json, where: string): string | null {
  switch (action.type) {
    case 'brightness_adjust': {
      const delta = Number(action.delta);
      if (delta === 0) return `${where} brightness delta cannot be 0.`;
      return delta < -100 || delta > 100 ? `${where} brightness delta must be between -100 and 100.` : null;
    }
    case 'brightness_set':
      return Number(action.value) > 100 ? `${where} brightness value must be 0-100.` : null;
    case 'open_url': {
      const url = String(action.url ?? '').trim();
      if (url === '') return `${where} URL cannot be empty.`;
      return /^https?:\/\//.test(url) ? null : `${where} URL must start with http:// or https://.`;
    }
    case 'launch_app':
      return String(action.command ?? '').trim() === '' ? `${where} command cannot be empty.` : null;
    case 'set_variable':
      return /^[A-Za-z][A-Za-z0-9_]*$/.test(String(action.name ?? '').trim()) ? null : `${where} variable name cannot be empty.`;
    case 'run_script':
      return String(action.scriptId ?? '').trim() === '' ? `${where} script id cannot be empty.` : null;
    case 'multi_action':
      return stepsProblem(action.steps, where);
    case 'multi_action_switch':
      return stepsProblem(action.onSteps, where) ?? stepsProblem(action.offSteps, where);
    default:
      return null;
  }
}

function stepsProblem(steps: unknown, where: string): string | null {
  const list = Array.isArray(steps) ? (steps as Json[]) : [];
  for (const [index, step] of list.entries()) {
    const problem = actionProblem((step.action ?? {}) as Json, `${where} step ${index + 1}`);
    if (problem) return problem;
  }
  return null;
}

export function storeProblem(store: Json): string | null {
  const layouts = Array.isArray(store.layouts) ? (store.layouts as Json[]) : [];
  if (layouts.length === 0) return 'At least one layout must exist.';
  for (const saved of layouts) {
    if (String(saved.name ?? '').trim() === '') return `Layout '${String(saved.id)}' name cannot be empty.`;
    const layout = saved.layout as Json;
    const buttons = layout.buttons as Json[];
    const columns = Number(layout.columns);
    const rows = Number(layout.rows);
    if (buttons.length !== columns * rows) {
      return `Grid must contain exactly ${columns * rows} buttons for a ${columns}x${rows} layout.`;
    }
    for (const [index, key] of buttons.entries()) {
      if (String(key.label ?? '').trim() === '') return `Button ${index + 1} label cannot be empty.`;
      const problem = actionProblem(key.action as Json, `Button ${index + 1} tap action`);
      if (problem) return problem;
      const interactions = (key.interactions ?? {}) as Json;
      for (const [trigger, action] of Object.entries(interactions)) {
        if (!action) continue;
        const found = actionProblem(action as Json, `Button ${index + 1} ${labelOf(trigger)} action`);
        if (found) return found;
      }
    }
  }
  if (!layouts.some((saved) => saved.id === store.activeLayoutId)) return 'Active layout id must match one saved layout.';
  return null;
}

export interface LayoutTableState {
  store: Json;
  assets: Json[];
  pickedCommand: string | null;
}

export function createLayoutTable(options: { store?: Json; scripts?: Json[]; assets?: Json[]; overrides?: CommandTable } = {}) {
  const state: LayoutTableState = {
    store: options.store ?? layoutStoreOf([savedLayout('main', 'Main', 2, 2), savedLayout('streaming', 'Streaming', 3, 1)]),
    assets: options.assets ?? [],
    pickedCommand: '/usr/bin/code',
  };
  const desktop = createDesktopTable({
    get_grid_layouts: () => state.store,
    set_grid_layouts: ({ store }) => {
      const problem = storeProblem(store as Json);
      if (problem) throw new Error(problem);
      state.store = store as Json;
      return state.store;
    },
    get_user_scripts_store: { version: 1, scripts: options.scripts ?? TABLE_SCRIPTS },
    list_media_assets: () => state.assets,
    upload_media_asset: ({ fileName, dataUrl }) => {
      const name = String(fileName);
      const id = `${state.assets.length + 1}-${name}`;
      const mimeType = String(dataUrl).slice(5, String(dataUrl).indexOf(';')) || 'application/octet-stream';
      const asset = { id, fileName: name, folderPath: '', urlPath: `/media/${id}`, mimeType, sizeBytes: 64, modifiedMs: 1735732800000 };
      state.assets = [asset, ...state.assets];
      return asset;
    },
    pick_launch_command: () => state.pickedCommand,
    ...options.overrides,
  });
  return { table: desktop.table, state };
}
