// PLUG-IN POINT of the Layouts view, its button editor and its Auto-switching subview.
//
// Built here: the editor's copy of the layout store and its start-up load, the subview and edit
// mode that the sidebar and navigation drive, the flush that navigation asks before leaving, and
// the active layout's name for the runtime corner. The Layouts view adds its pending-edit
// tracking, the 650 ms push and every layout and key operation to this file; the button editor's
// operations and the Auto-switching draft (useSmartLayoutModel) join `layoutViewModel` in
// useDesktopModel. A successful push moves the last-synced time on: take `markSynced` from
// useDesktopModel (useLastSynced), as the token card does.
import { useCallback, useRef, useState } from 'react';
import { invokeCommand } from '../../core/commands';
import { normalizeGridStore } from '../../core/grid';
import type { GridLayoutStore, MediaAssetInfo, SavedGridLayout, SmartLayoutConfig } from '../../core/types';
import { cutCodePoints } from '../../core/values';
import { runLoad } from './runLoad';
import type { AssetUrlPickerTarget } from './useAssetUrlPicker';
import type { SmartLayoutViewModel } from './useSmartLayoutModel';

export type LayoutSubview = 'manage' | 'editor' | 'auto_switching';

export const LAYOUTS_LOAD_FAILED = 'Could not load saved layouts.';
export const LAYOUT_NAME_MAX_LENGTH = 48;
export const NO_ACTIVE_LAYOUT = '--';

// The name of the layout the store marks active; "--" when there is none.
export function activeLayoutNameOf(store: GridLayoutStore | null): string {
  const active = store?.layouts.find((layout) => layout.id === store.activeLayoutId);
  return active ? active.name : NO_ACTIVE_LAYOUT;
}

// The layout open in the editor: the selected one, else the first, else none.
export function selectedLayoutOf(store: GridLayoutStore | null, selectedId: string): SavedGridLayout | null {
  if (!store) return null;
  return store.layouts.find((layout) => layout.id === selectedId) ?? store.layouts[0] ?? null;
}

// The selection kept over a reload: the same id while it exists, else the active layout, else the
// first one, else none.
export function selectionAfterLoad(store: GridLayoutStore, selectedId: string): string {
  const has = (id: string) => id !== '' && store.layouts.some((layout) => layout.id === id);
  if (has(selectedId)) return selectedId;
  if (has(store.activeLayoutId)) return store.activeLayoutId;
  return store.layouts[0]?.id ?? '';
}

export interface CreateLayoutModalProps {
  isOpen: boolean;
  newLayoutName: string;
  setNewLayoutName(text: string): void;
  createLayout(name: string): void;
  closeCreateLayoutModal(): void;
}

export function useLayoutsModel() {
  const [gridStore, setGridStore] = useState<GridLayoutStore | null>(null);
  const [selectedLayoutId, setSelectedLayoutId] = useState('');
  const [layoutSubview, setLayoutSubview] = useState<LayoutSubview>('manage');
  const [isLayoutEditMode, setLayoutEditMode] = useState(false);
  const [gridNotice, setGridNotice] = useState('');
  const [gridError, setGridError] = useState('');
  const [isCreateLayoutOpen, setCreateLayoutOpen] = useState(false);
  const [newLayoutName, setNewLayoutNameText] = useState('');
  const subviewRef = useRef(layoutSubview);
  subviewRef.current = layoutSubview;

  // A store that cannot be normalised fails the load like a refused command.
  const loadGridStore = useCallback(
    () =>
      runLoad(async () => normalizeGridStore(await invokeCommand('get_grid_layouts')), {
        apply: (loaded) => {
          setGridStore(loaded);
          setSelectedLayoutId((current) => selectionAfterLoad(loaded, current));
          setLayoutEditMode(false);
          setLayoutSubview('manage');
        },
        setError: setGridError,
        fixedText: LAYOUTS_LOAD_FAILED,
      }),
    [],
  );

  // Sends the editor's pending changes before it is left and answers whether leaving may go on.
  // Nothing is pending until the Layouts view tracks its edits, so leaving may always go on.
  const flushPendingGridChanges = useCallback(async (): Promise<boolean> => true, []);

  const requestLayoutSubview = useCallback(
    async (subview: LayoutSubview) => {
      if (subview === subviewRef.current) return;
      if (subviewRef.current === 'editor' && !(await flushPendingGridChanges())) return;
      setLayoutSubview(subview);
      setLayoutEditMode(subview === 'editor');
    },
    [flushPendingGridChanges],
  );

  const createLayoutModalProps: CreateLayoutModalProps = {
    isOpen: isCreateLayoutOpen,
    newLayoutName,
    setNewLayoutName: (text) => setNewLayoutNameText(cutCodePoints(text, LAYOUT_NAME_MAX_LENGTH)),
    // Creating a layout (a copy of the open one, appended and opened) belongs to the Layouts view.
    createLayout: () => undefined,
    closeCreateLayoutModal: () => {
      setCreateLayoutOpen(false);
      setNewLayoutNameText('');
    },
  };

  return {
    gridStore,
    setGridStore,
    selectedLayoutId,
    setSelectedLayoutId,
    selectedLayout: selectedLayoutOf(gridStore, selectedLayoutId),
    layoutSubview,
    setLayoutSubview,
    isLayoutEditMode,
    setLayoutEditMode,
    gridNotice,
    setGridNotice,
    gridError,
    setGridError,
    activeLayoutName: activeLayoutNameOf(gridStore),
    loadGridStore,
    flushPendingGridChanges,
    requestLayoutSubview,
    openCreateLayoutModal: (proposedName = '') => {
      setNewLayoutNameText(cutCodePoints(proposedName, LAYOUT_NAME_MAX_LENGTH));
      setCreateLayoutOpen(true);
    },
    createLayoutModalProps,
  };
}

// What the Layouts view, its button editor and its Auto-switching subview receive. The operations
// of those views join here as they are built; the Auto-switching subview's in SmartLayoutViewModel.
export interface LayoutViewModel extends SmartLayoutViewModel {
  gridStore: GridLayoutStore | null;
  selectedLayout: SavedGridLayout | null;
  layoutSubview: LayoutSubview;
  isLayoutEditMode: boolean;
  gridNotice: string;
  gridError: string;
  activeLayoutName: string;
  localServerBase: string;
  running: boolean;
  clientCount: number;
  loadGridStore(): Promise<void>;
  flushPendingGridChanges(): Promise<boolean>;
  requestLayoutSubview(subview: LayoutSubview): Promise<void>;
  openCreateLayoutModal(proposedName?: string): void;
  openAssetUrlPicker(target: AssetUrlPickerTarget): void;
  requestScriptsView(): void;
  // The Auto-switching subview's draft.
  smartLayoutDraft: SmartLayoutConfig | null;
  isSmartLayoutDirty: boolean;
  smartLayoutNotice: string;
  smartLayoutError: string;
  loadSmartLayoutConfig(): Promise<void>;
  // Read by the key editor (variables, media) and the rules (variables).
  userVariableNames: string[];
  mediaAssets: MediaAssetInfo[];
}
