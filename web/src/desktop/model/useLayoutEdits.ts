// The editor's copy of the layout store and every edit of it. `useGridCopy` owns the copy, its
// revision count (so an answer can tell whether the copy moved on while its push was out), the
// dirty flag and the view's notice and error lines; every edit goes through its `updateGridStore`.
// `useLayoutEdits` holds the edits of the layout editor and the key editor, addressed so that a
// picker or upload that answers after the selection moved on still changes what it was opened for.
import { useCallback, useRef, useState } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import { isDesktopRuntime } from '../../core/runtime';
import type { GridAction, GridButton, GridLayout, GridLayoutStore, GridLayoutStyle } from '../../core/types';
import {
  patchActionAt as patchActionInStore,
  patchButton,
  patchStepList,
  removeLayout,
  resizedGrid,
  updateLayoutGrid,
  type ActionAddress,
} from './layoutEdits';
import type { LayoutSelection } from './useLayoutSelection';
import { useMirroredState } from './useMirroredState';

export const APP_PICKER_FAILED = 'Could not open the app picker.';

// An uploaded or picked asset for an open-URL action: the program's URL rule wants an absolute
// address, and the asset clean-up still finds it by its "/media/..." ending.
export function openUrlAddress(url: string, port: number | null): string {
  return url.startsWith('/media/') && port !== null ? `http://127.0.0.1:${port}${url}` : url;
}

export function useGridCopy() {
  const [gridStore, setGridStore, storeRef] = useMirroredState<GridLayoutStore | null>(null);
  const [isGridDirty, setGridDirty, dirtyRef] = useMirroredState(false);
  const [autoPushFailed, setAutoPushFailed] = useState(false);
  const [gridNotice, setGridNotice] = useState('');
  const [gridError, setGridError] = useState('');
  // Counts every change of the copy, so an answer can tell whether the copy moved on meanwhile.
  const revisionRef = useRef(0);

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

  return {
    gridStore,
    setGridStore,
    storeRef,
    revisionRef,
    replaceCopy,
    updateGridStore,
    isGridDirty,
    setGridDirty,
    dirtyRef,
    autoPushFailed,
    setAutoPushFailed,
    gridNotice,
    setGridNotice,
    gridError,
    setGridError,
  };
}

export type GridCopy = ReturnType<typeof useGridCopy>;

export function useLayoutEdits(copy: GridCopy, selection: LayoutSelection, serverPort: number | null) {
  const { storeRef, updateGridStore, setGridNotice, setGridError } = copy;
  const { selectedLayout, selectedGridIndex, editorTrigger, setSelectedLayoutId } = selection;

  const updateSelectedLayout = (change: (layout: GridLayout) => GridLayout) => {
    if (selectedLayout) updateGridStore((store) => updateLayoutGrid(store, selectedLayout.id, change));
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

  return {
    selectedActionAddress,
    updateGridStore,
    updateSelectedLayout,
    updateSelectedLayoutDimensions: (columns: number, rows: number) =>
      updateSelectedLayout((grid) => resizedGrid(grid, columns, rows)),
    deleteSelectedLayout,
    patchButtonAt,
    patchLayoutStyle,
    patchActionAt,
    patchSelectedButton: (change: (button: GridButton) => GridButton) => {
      if (selectedLayout && selectedGridIndex !== null) patchButtonAt(selectedLayout.id, selectedGridIndex, change);
    },
    patchSelectedTriggerAction,
    patchSelectedMultiActionSteps: (change: Parameters<typeof patchStepList>[2]) =>
      patchSelectedTriggerAction((action) => patchStepList(action, 'steps', change)),
    patchSelectedSwitchSteps: (list: 'onSteps' | 'offSteps', change: Parameters<typeof patchStepList>[2]) =>
      patchSelectedTriggerAction((action) => patchStepList(action, list, change)),
    pickLaunchCommandPath,
    toOpenUrlAddress: (url: string) => openUrlAddress(url, serverPort),
  };
}
