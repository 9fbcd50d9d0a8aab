// The desktop table with the layout editor's commands kept as state: the layout store that
// set_grid_layouts saves (after the program's main checks, with its own refusal texts: see
// programRules.ts), the media library that uploads fill, the scripts and the launch picker's
// answer. Also a large store for the editor's responsiveness test. Used by the Vitest model tests
// and the browser tests.
import type { CommandTable } from './commandTable';
import { createDesktopTable } from './desktopTable';
import { storeProblem, uploadedAsset, type StoredAsset } from './programRules';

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

export interface LayoutTableState {
  store: Json;
  assets: StoredAsset[];
  pickedCommand: string | null;
}

export function createLayoutTable(options: { store?: Json; scripts?: Json[]; assets?: StoredAsset[]; overrides?: CommandTable } = {}) {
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
    // Stored as the program names uploads, at the table's fixed time.
    upload_media_asset: ({ fileName, dataUrl }) => {
      const { asset } = uploadedAsset(String(fileName), String(dataUrl), 1735740000000, 1001 + state.assets.length);
      state.assets = [asset, ...state.assets];
      return asset;
    },
    pick_launch_command: () => state.pickedCommand,
    ...options.overrides,
  });
  return { table: desktop.table, state };
}
