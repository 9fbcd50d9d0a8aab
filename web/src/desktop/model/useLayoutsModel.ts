// PLUG-IN POINT of the Layouts view, its button editor and its Auto-switching subview.
//
// The editor's copy of the layout store: its start-up load, every layout and key edit, and the one
// way the copy reaches the program, `pushGridStore` (set_grid_layouts with the whole store). Edits
// are sent 650 ms after the last one while the layout editor is open, and leaving the editor sends
// what is pending first and stays when that fails. An answer never replaces edits made while its
// push was out (a revision count tells), and a push carries the program's own active layout unless
// the user just chose one, so an automatic switch is never undone. The Auto-switching draft
// (useSmartLayoutModel) joins `layoutViewModel` in useDesktopModel.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import type { DesktopView } from '../../core/desktopUiStore';
import { normalizeGridStore } from '../../core/grid';
import { createLayoutId } from '../../core/ids';
import { isDesktopRuntime } from '../../core/runtime';
import type {
  EditorTrigger,
  GridAction,
  GridActionStep,
  GridButton,
  GridLayoutStore,
  GridLayoutStyle,
  MediaAssetInfo,
  SavedGridLayout,
  SmartLayoutConfig,
  UserScript,
} from '../../core/types';
import { cutCodePoints, isRecord, keepUnchanged } from '../../core/values';
import { readGridStore, selectionAfterLoad } from './gridStoreReload';
import {
  afterSavedAnswer,
  AUTO_PUSH_DELAY_MS,
  autoPushDue,
  flushNeeded,
  saveFailureText,
  storeToSend,
  type LayoutSubview,
} from './gridPush';
import {
  appendLayoutCopy,
  clampSelection,
  LAYOUT_NAME_MAX_LENGTH,
  patchActionAt as patchActionInStore,
  patchButton,
  patchStepList,
  proposedLayoutName,
  removeLayout,
  resizedGrid,
  updateLayoutGrid,
  type ActionAddress,
  type StepListKey,
} from './layoutEdits';
import { runLoad } from './runLoad';
import type { AssetUrlPickerTarget } from './useAssetUrlPicker';
import type { SmartLayoutViewModel } from './useSmartLayoutModel';

export type { LayoutSubview } from './gridPush';
export { LAYOUT_NAME_MAX_LENGTH } from './layoutEdits';

export const LAYOUTS_LOAD_FAILED = 'Could not load saved layouts.';
export const APP_PICKER_FAILED = 'Could not open the app picker.';
export const NO_ACTIVE_LAYOUT = '--';

export type EditorPanel = 'design' | 'function';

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

// An uploaded or picked asset for an open-URL action: the program's URL rule wants an absolute
// address, and the asset clean-up still finds it by its "/media/..." ending.
export function openUrlAddress(url: string, port: number | null): string {
  return url.startsWith('/media/') && port !== null ? `http://127.0.0.1:${port}${url}` : url;
}

export interface CreateLayoutModalProps {
  isOpen: boolean;
  newLayoutName: string;
  setNewLayoutName(text: string): void;
  createLayout(name: string): void;
  closeCreateLayoutModal(): void;
  // Why the layout could not be created, shown inside the dialog.
  createLayoutError: string;
}

// State that is read synchronously by the push and the flush as well as drawn.
function useMirroredState<T>(initial: T) {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback((next: T | ((current: T) => T)) => {
    const resolved = typeof next === 'function' ? (next as (current: T) => T)(ref.current) : next;
    ref.current = resolved;
    setValue(resolved);
  }, []);
  return [value, set, ref] as const;
}

export interface LayoutsModelOptions {
  // The view shown: leaving only has to flush from the Layouts view.
  activeView?: DesktopView;
  markSynced?(): void;
  // The local server's port, for the absolute address of an open-URL asset.
  serverPort?: number | null;
}

const noop = () => undefined;

export function useLayoutsModel(options: LayoutsModelOptions = {}) {
  const { activeView = 'layouts', markSynced = noop, serverPort = null } = options;
  const [gridStore, setGridStore, storeRef] = useMirroredState<GridLayoutStore | null>(null);
  const [selectedLayoutId, setSelectedLayoutId, selectedIdRef] = useMirroredState('');
  const [layoutSubview, setLayoutSubview, subviewRef] = useMirroredState<LayoutSubview>('manage');
  const [isLayoutEditMode, setLayoutEditMode] = useState(false);
  const [isGridDirty, setGridDirty, dirtyRef] = useMirroredState(false);
  const [isSavingGrid, setSavingGrid] = useState(false);
  const [autoPushFailed, setAutoPushFailed] = useState(false);
  // A push was refused and none has gone through since: the copy's pending changes are not saved.
  const [pushRefused, setPushRefused] = useState(false);
  const [gridNotice, setGridNotice] = useState('');
  const [gridError, setGridError] = useState('');
  const [storedGridIndex, setSelectedGridIndex] = useState<number | null>(null);
  const [editorTrigger, setEditorTrigger] = useState<EditorTrigger>('tap');
  const [activeEditorPanel, setActiveEditorPanel] = useState<EditorPanel>('design');
  const [isCreateLayoutOpen, setCreateLayoutOpen] = useState(false);
  const [newLayoutName, setNewLayoutNameText] = useState('');
  const [createLayoutError, setCreateLayoutError] = useState('');

  // Counts every change of the copy, so an answer can tell whether the copy moved on meanwhile.
  const revisionRef = useRef(0);
  const pushRef = useRef<Promise<GridLayoutStore | null> | null>(null);
  const activeViewRef = useRef(activeView);
  activeViewRef.current = activeView;
  const markSyncedRef = useRef(markSynced);
  markSyncedRef.current = markSynced;

  const selectedLayout = selectedLayoutOf(gridStore, selectedLayoutId);
  const buttonCount = selectedLayout?.layout.buttons.length ?? 0;
  const selectedGridIndex = clampSelection(storedGridIndex, buttonCount);
  // A layout that lost keys keeps the selection on its last key (or none).
  useEffect(() => {
    if (selectedGridIndex !== storedGridIndex) setSelectedGridIndex(selectedGridIndex);
  }, [selectedGridIndex, storedGridIndex]);

  const replaceCopy = useCallback(
    (next: GridLayoutStore) => {
      revisionRef.current += 1;
      setGridStore(next);
    },
    [setGridStore],
  );

  // Every edit of the view and the key editor goes through here.
  const updateGridStore = useCallback(
    (change: (store: GridLayoutStore) => GridLayoutStore) => {
      const current = storeRef.current;
      if (!current) return;
      const next = change(current);
      if (next === current) return;
      replaceCopy(next);
      setGridDirty(true);
      setGridNotice('');
      setGridError('');
      setAutoPushFailed(false);
    },
    [storeRef, replaceCopy, setGridDirty],
  );

  const loadGridStore = useCallback(
    () =>
      runLoad(readGridStore, {
        apply: (loaded) => {
          replaceCopy(keepUnchanged(storeRef.current, loaded));
          setSelectedLayoutId(selectionAfterLoad(loaded, selectedIdRef.current));
          setGridDirty(false);
          setAutoPushFailed(false);
          setPushRefused(false);
          setLayoutEditMode(false);
          setLayoutSubview('manage');
          setEditorTrigger('tap');
        },
        setError: setGridError,
        fixedText: LAYOUTS_LOAD_FAILED,
      }),
    [replaceCopy, storeRef, selectedIdRef, setSelectedLayoutId, setGridDirty, setLayoutSubview],
  );

  // The only caller of set_grid_layouts. `activeChosen`: the store carries the user's own choice of
  // the active layout, else the program's current one is read just before.
  const pushGridStore = useCallback(
    (store: GridLayoutStore, notice: string, silent: boolean, activeChosen = false) => {
      const run = async (): Promise<GridLayoutStore | null> => {
        setSavingGrid(true);
        setGridError('');
        const sentRevision = revisionRef.current;
        try {
          const program: unknown = activeChosen ? null : await invokeCommand('get_grid_layouts');
          const sent = storeToSend(store, isRecord(program) ? program.activeLayoutId : undefined, activeChosen);
          // What the answer did not change keeps its objects, so the deck redraws no key for it.
          const answer = keepUnchanged(sent, normalizeGridStore(await invokeCommand('set_grid_layouts', { store: sent })));
          const next = afterSavedAnswer(
            { copy: storeRef.current ?? answer, isGridDirty: dirtyRef.current, selectedLayoutId: selectedIdRef.current },
            answer,
            revisionRef.current !== sentRevision,
          );
          if (next.copy !== storeRef.current) setGridStore(next.copy);
          setGridDirty(next.isGridDirty);
          setSelectedLayoutId(next.selectedLayoutId);
          setAutoPushFailed(false);
          setPushRefused(false);
          if (!silent) setGridNotice(notice);
          markSyncedRef.current();
          return answer;
        } catch (error) {
          setGridError(saveFailureText(error));
          setPushRefused(true);
          // An edit made while the push was out is "the next change": it is sent as usual.
          if (silent && revisionRef.current === sentRevision) setAutoPushFailed(true);
          setGridNotice('');
          return null;
        } finally {
          setSavingGrid(false);
        }
      };
      const promise = run();
      pushRef.current = promise;
      void promise.finally(() => {
        if (pushRef.current === promise) pushRef.current = null;
      });
      return promise;
    },
    [storeRef, dirtyRef, selectedIdRef, setGridStore, setGridDirty, setSelectedLayoutId],
  );

  const flushNeededNow = useCallback(
    () =>
      flushNeeded({
        activeView: activeViewRef.current,
        layoutSubview: subviewRef.current,
        hasCopy: storeRef.current !== null,
        isGridDirty: dirtyRef.current,
      }),
    [subviewRef, storeRef, dirtyRef],
  );

  // One silent push of the pending changes when there are any; answers whether it went through.
  const pushPending = useCallback(async (): Promise<boolean> => {
    if (!flushNeededNow() || !storeRef.current) return true;
    return (await pushGridStore(storeRef.current, '', true)) !== null;
  }, [flushNeededNow, storeRef, pushGridStore]);

  // Sends the pending changes before the editor is left; answers whether leaving may go on. A push
  // already out is waited for first, and edits made during a push are sent after it.
  const flushPendingGridChanges = useCallback(async (): Promise<boolean> => {
    for (;;) {
      while (pushRef.current) await pushRef.current;
      if (!flushNeededNow()) return true;
      if (!(await pushPending())) return false;
    }
  }, [flushNeededNow, pushPending]);

  // A burst of edits is sent once, 650 ms after its last edit.
  const pushDue = autoPushDue({
    layoutSubview,
    hasCopy: gridStore !== null,
    isGridDirty,
    isSavingGrid,
    autoPushFailed,
  });
  useEffect(() => {
    if (!pushDue) return undefined;
    const timer = setTimeout(() => void pushPending(), AUTO_PUSH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [pushDue, gridStore, pushPending]);

  const requestLayoutSubview = useCallback(
    async (subview: LayoutSubview) => {
      if (subview === subviewRef.current) return;
      if (subviewRef.current === 'editor' && !(await flushPendingGridChanges())) return;
      setLayoutSubview(subview);
      setLayoutEditMode(subview === 'editor');
    },
    [subviewRef, flushPendingGridChanges, setLayoutSubview],
  );

  const showEditorFor = (id: string) => {
    setSelectedLayoutId(id);
    setLayoutSubview('editor');
    setLayoutEditMode(true);
    setSelectedGridIndex(null);
    setActiveEditorPanel('design');
  };

  const openLayoutEditor = (id: string) => {
    showEditorFor(id);
    setEditorTrigger('tap');
  };

  const closeCreateLayoutModal = () => {
    setCreateLayoutOpen(false);
    setNewLayoutNameText('');
    setCreateLayoutError('');
  };

  const createLayout = (name: string) => {
    const store = storeRef.current;
    if (!store) return;
    const base = selectedLayoutOf(store, selectedIdRef.current)?.layout;
    if (!base) {
      setCreateLayoutError('No base layout is available to clone.');
      return;
    }
    const created = appendLayoutCopy(store, base, name, createLayoutId());
    updateGridStore(() => created.store);
    showEditorFor(created.layout.id);
    setGridNotice('New layout created.');
    closeCreateLayoutModal();
  };

  const updateSelectedLayout = (change: (layout: SavedGridLayout['layout']) => SavedGridLayout['layout']) => {
    if (selectedLayout) updateGridStore((store) => updateLayoutGrid(store, selectedLayout.id, change));
  };

  const markLayoutActive = async (id: string) => {
    const store = storeRef.current;
    const target = store?.layouts.find((layout) => layout.id === id);
    if (!store || !target) return;
    if (id === store.activeLayoutId) {
      setGridNotice(`"${target.name}" is already active.`);
      return;
    }
    // Pending edits travel in the same call.
    const answer = await pushGridStore(
      { ...store, activeLayoutId: id },
      `"${target.name}" is now active for connected clients.`,
      false,
      true,
    );
    if (answer) setSelectedLayoutId(answer.activeLayoutId);
  };

  const deleteSelectedLayout = () => {
    const store = storeRef.current;
    if (!store || !selectedLayout) return;
    const removed = removeLayout(store, selectedLayout.id);
    if (!removed) {
      setGridError('At least one layout must remain.');
      return;
    }
    updateGridStore(() => removed.store);
    setSelectedLayoutId(removed.nextId);
    setGridNotice('Layout removed.');
  };

  // ---- Key editing ----

  const patchButtonAt = (layoutId: string, index: number, change: (button: GridButton) => GridButton) =>
    updateGridStore((store) => updateLayoutGrid(store, layoutId, (grid) => patchButton(grid, index, change)));

  const patchLayoutStyle = (layoutId: string, change: (style: GridLayoutStyle) => GridLayoutStyle) =>
    updateGridStore((store) =>
      updateLayoutGrid(store, layoutId, (grid) => {
        const style = change(grid.style);
        return style === grid.style ? grid : { ...grid, style };
      }),
    );

  const patchActionAt = (address: ActionAddress, change: (action: GridAction) => GridAction) =>
    updateGridStore((store) => patchActionInStore(store, address, change));

  const selectedActionAddress: ActionAddress | null =
    selectedLayout && selectedGridIndex !== null
      ? { layoutId: selectedLayout.id, buttonIndex: selectedGridIndex, trigger: editorTrigger }
      : null;

  const patchSelectedTriggerAction = (change: (action: GridAction) => GridAction) => {
    if (selectedActionAddress) patchActionAt(selectedActionAddress, change);
  };

  const pickLaunchCommandPath = async (): Promise<string | null> => {
    if (!isDesktopRuntime()) return null;
    try {
      const path: unknown = await invokeCommand('pick_launch_command');
      return typeof path === 'string' ? path : null;
    } catch (error) {
      setGridError(failureText(error, APP_PICKER_FAILED));
      return null;
    }
  };

  const createLayoutModalProps: CreateLayoutModalProps = {
    isOpen: isCreateLayoutOpen,
    newLayoutName,
    setNewLayoutName: (text) => setNewLayoutNameText(cutCodePoints(text, LAYOUT_NAME_MAX_LENGTH)),
    createLayout,
    closeCreateLayoutModal,
    createLayoutError,
  };

  const layoutEditorProps: LayoutEditorModel = {
    selectedLayoutId,
    isGridDirty,
    isSavingGrid,
    hasRefusedChanges: pushRefused && isGridDirty,
    selectedGridIndex,
    editorTrigger,
    activeEditorPanel,
    selectedActionAddress,
    updateGridStore,
    updateSelectedLayout,
    updateSelectedLayoutDimensions: (columns, rows) => updateSelectedLayout((grid) => resizedGrid(grid, columns, rows)),
    openLayoutEditor,
    markLayoutActive,
    deleteSelectedLayout,
    setSelectedGridIndex,
    setEditorTrigger,
    setActiveEditorPanel,
    patchButtonAt,
    patchLayoutStyle,
    patchActionAt,
    patchSelectedButton: (change) => {
      if (selectedLayout && selectedGridIndex !== null) patchButtonAt(selectedLayout.id, selectedGridIndex, change);
    },
    patchSelectedTriggerAction,
    patchSelectedMultiActionSteps: (change) =>
      patchSelectedTriggerAction((action) => patchStepList(action, 'steps', change)),
    patchSelectedSwitchSteps: (list, change) =>
      patchSelectedTriggerAction((action) => patchStepList(action, list, change)),
    pickLaunchCommandPath,
    toOpenUrlAddress: (url) => openUrlAddress(url, serverPort),
  };

  return {
    gridStore,
    setGridStore: replaceCopy,
    selectedLayoutId,
    setSelectedLayoutId,
    selectedLayout,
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
    // Proposes "Layout {n + 1}" unless a name is given.
    openCreateLayoutModal: (proposedName?: string) => {
      setNewLayoutNameText(cutCodePoints(proposedName ?? proposedLayoutName(storeRef.current), LAYOUT_NAME_MAX_LENGTH));
      setCreateLayoutOpen(true);
      setCreateLayoutError('');
      setGridError('');
    },
    createLayoutModalProps,
    layoutEditorProps,
  };
}

// The layout editor's and the key editor's part of `layoutViewModel`.
export interface LayoutEditorModel {
  selectedLayoutId: string;
  isGridDirty: boolean;
  isSavingGrid: boolean;
  // The copy holds changes that the program refused: they are not saved.
  hasRefusedChanges: boolean;
  selectedGridIndex: number | null;
  editorTrigger: EditorTrigger;
  activeEditorPanel: EditorPanel;
  // Where the action shown in the Function tab lives, while a key is selected.
  selectedActionAddress: ActionAddress | null;
  updateGridStore(change: (store: GridLayoutStore) => GridLayoutStore): void;
  updateSelectedLayout(change: (layout: SavedGridLayout['layout']) => SavedGridLayout['layout']): void;
  updateSelectedLayoutDimensions(columns: number, rows: number): void;
  openLayoutEditor(id: string): void;
  markLayoutActive(id: string): Promise<void>;
  deleteSelectedLayout(): void;
  setSelectedGridIndex(index: number | null): void;
  setEditorTrigger(trigger: EditorTrigger): void;
  setActiveEditorPanel(panel: EditorPanel): void;
  // Addressed edits, for results that arrive after the selection moved on.
  patchButtonAt(layoutId: string, index: number, change: (button: GridButton) => GridButton): void;
  patchLayoutStyle(layoutId: string, change: (style: GridLayoutStyle) => GridLayoutStyle): void;
  patchActionAt(address: ActionAddress, change: (action: GridAction) => GridAction): void;
  patchSelectedButton(change: (button: GridButton) => GridButton): void;
  patchSelectedTriggerAction(change: (action: GridAction) => GridAction): void;
  patchSelectedMultiActionSteps(change: (steps: GridActionStep[]) => GridActionStep[]): void;
  patchSelectedSwitchSteps(list: Exclude<StepListKey, 'steps'>, change: (steps: GridActionStep[]) => GridActionStep[]): void;
  pickLaunchCommandPath(): Promise<string | null>;
  toOpenUrlAddress(url: string): string;
}

// Given to the key editor by the desktop model from the other concerns.
export interface KeyEditorSupport {
  scripts: UserScript[];
  isUploadingAssets: boolean;
  uploadAssetForUrlField(files: readonly File[], receiver: (urlPath: string) => void): void;
}

// What the Layouts view, its button editor and its Auto-switching subview receive. The operations
// of those views join here as they are built; the Auto-switching subview's in SmartLayoutViewModel.
export interface LayoutViewModel extends LayoutEditorModel, KeyEditorSupport, SmartLayoutViewModel {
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
