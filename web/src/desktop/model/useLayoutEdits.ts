// The editor's copy of the layout store and every edit of it. `useGridCopy` owns the copy, its
// revision count (so an answer can tell whether the copy moved on while its push was out), the
// dirty flag and the view's notice and error lines; every edit goes through its `updateGridStore`.
// `useLayoutEdits` holds the edits of the layout editor and the key editor, addressed so that a
// picker or upload that answers after the selection moved on still changes what it was opened for.
import { useCallback, useMemo, useRef, useState } from 'react';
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

type StepListChange = Parameters<typeof patchStepList>[2];

// Every edit is a stable function (its dependencies are ids and setters), so the parts of the
// editor that are drawn only again when their own props change keep them across keystrokes.
export function useLayoutEdits(copy: GridCopy, selection: LayoutSelection, serverPort: number | null) {
  const { storeRef, updateGridStore, setGridNotice, setGridError } = copy;
  const { selectedLayout, selectedGridIndex, editorTrigger, setSelectedLayoutId } = selection;
  const selectedId = selectedLayout?.id ?? null;

  const updateSelectedLayout = useCallback(
    (change: (layout: GridLayout) => GridLayout) => {
      if (selectedId !== null) updateGridStore((store) => updateLayoutGrid(store, selectedId, change));
    },
    [selectedId, updateGridStore],
  );

  const updateSelectedLayoutDimensions = useCallback(
    (columns: number, rows: number) => updateSelectedLayout((grid) => resizedGrid(grid, columns, rows)),
    [updateSelectedLayout],
  );

  const deleteSelectedLayout = useCallback(() => {
    const store = storeRef.current;
    if (!store || selectedId === null) return;
    const removed = removeLayout(store, selectedId);
    if (!removed) {
      setGridError('At least one layout must remain.');
      return;
    }
    updateGridStore(() => removed.store);
    setSelectedLayoutId(removed.nextId);
    setGridNotice('Layout removed.');
  }, [storeRef, selectedId, updateGridStore, setSelectedLayoutId, setGridNotice, setGridError]);

  const patchButtonAt = useCallback(
    (layoutId: string, index: number, change: (button: GridButton) => GridButton) =>
      updateGridStore((store) => updateLayoutGrid(store, layoutId, (grid) => patchButton(grid, index, change))),
    [updateGridStore],
  );

  const patchLayoutStyle = useCallback(
    (layoutId: string, change: (style: GridLayoutStyle) => GridLayoutStyle) =>
      updateGridStore((store) =>
        updateLayoutGrid(store, layoutId, (grid) => {
          const style = change(grid.style);
          return style === grid.style ? grid : { ...grid, style };
        }),
      ),
    [updateGridStore],
  );

  const patchActionAt = useCallback(
    (address: ActionAddress, change: (action: GridAction) => GridAction) =>
      updateGridStore((store) => patchActionInStore(store, address, change)),
    [updateGridStore],
  );

  const selectedActionAddress = useMemo<ActionAddress | null>(
    () =>
      selectedId !== null && selectedGridIndex !== null
        ? { layoutId: selectedId, buttonIndex: selectedGridIndex, trigger: editorTrigger }
        : null,
    [selectedId, selectedGridIndex, editorTrigger],
  );

  const patchSelectedButton = useCallback(
    (change: (button: GridButton) => GridButton) => {
      if (selectedId !== null && selectedGridIndex !== null) patchButtonAt(selectedId, selectedGridIndex, change);
    },
    [selectedId, selectedGridIndex, patchButtonAt],
  );

  const patchSelectedTriggerAction = useCallback(
    (change: (action: GridAction) => GridAction) => {
      if (selectedActionAddress) patchActionAt(selectedActionAddress, change);
    },
    [selectedActionAddress, patchActionAt],
  );

  const patchSelectedMultiActionSteps = useCallback(
    (change: StepListChange) => patchSelectedTriggerAction((action) => patchStepList(action, 'steps', change)),
    [patchSelectedTriggerAction],
  );

  const patchSelectedSwitchSteps = useCallback(
    (list: 'onSteps' | 'offSteps', change: StepListChange) =>
      patchSelectedTriggerAction((action) => patchStepList(action, list, change)),
    [patchSelectedTriggerAction],
  );

  const pickLaunchCommandPath = useCallback(async (): Promise<string | null> => {
    if (!isDesktopRuntime()) return null;
    try {
      const path: unknown = await invokeCommand('pick_launch_command');
      return typeof path === 'string' ? path : null;
    } catch (error) {
      setGridError(failureText(error, APP_PICKER_FAILED));
      return null;
    }
  }, [setGridError]);

  const toOpenUrlAddress = useCallback((url: string) => openUrlAddress(url, serverPort), [serverPort]);

  return {
    selectedActionAddress,
    updateGridStore,
    updateSelectedLayout,
    updateSelectedLayoutDimensions,
    deleteSelectedLayout,
    patchButtonAt,
    patchLayoutStyle,
    patchActionAt,
    patchSelectedButton,
    patchSelectedTriggerAction,
    patchSelectedMultiActionSteps,
    patchSelectedSwitchSteps,
    pickLaunchCommandPath,
    toOpenUrlAddress,
  };
}
