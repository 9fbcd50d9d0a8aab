// What the Layouts view has open: the selected layout, the subview and edit mode, the selected key
// (kept within the open layout) and the trigger and tab the key editor shows. Opening a layout
// from its card starts on no key, the "tap" trigger and the "Design" tab.
import { useCallback, useEffect, useState } from 'react';
import type { EditorTrigger, GridLayoutStore, SavedGridLayout } from '../../core/types';
import type { LayoutSubview } from './gridPush';
import { clampSelection } from './layoutEdits';
import { useMirroredState } from './useMirroredState';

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

export function useLayoutSelection(gridStore: GridLayoutStore | null) {
  const [selectedLayoutId, setSelectedLayoutId, selectedIdRef] = useMirroredState('');
  const [layoutSubview, setLayoutSubview, subviewRef] = useMirroredState<LayoutSubview>('manage');
  const [isLayoutEditMode, setLayoutEditMode] = useState(false);
  const [storedGridIndex, setSelectedGridIndex] = useState<number | null>(null);
  const [editorTrigger, setEditorTrigger] = useState<EditorTrigger>('tap');
  const [activeEditorPanel, setActiveEditorPanel] = useState<EditorPanel>('design');

  const selectedLayout = selectedLayoutOf(gridStore, selectedLayoutId);
  const buttonCount = selectedLayout?.layout.buttons.length ?? 0;
  const selectedGridIndex = clampSelection(storedGridIndex, buttonCount);
  // A layout that lost keys keeps the selection on its last key (or none).
  useEffect(() => {
    if (selectedGridIndex !== storedGridIndex) setSelectedGridIndex(selectedGridIndex);
  }, [selectedGridIndex, storedGridIndex]);

  // The editor on layout `id`, no key selected, the "Design" tab.
  const showEditorFor = useCallback(
    (id: string) => {
      setSelectedLayoutId(id);
      setLayoutSubview('editor');
      setLayoutEditMode(true);
      setSelectedGridIndex(null);
      setActiveEditorPanel('design');
    },
    [setSelectedLayoutId, setLayoutSubview],
  );

  const openLayoutEditor = useCallback(
    (id: string) => {
      showEditorFor(id);
      setEditorTrigger('tap');
    },
    [showEditorFor],
  );

  return {
    selectedLayoutId,
    setSelectedLayoutId,
    selectedIdRef,
    selectedLayout,
    layoutSubview,
    setLayoutSubview,
    subviewRef,
    isLayoutEditMode,
    setLayoutEditMode,
    selectedGridIndex,
    setSelectedGridIndex,
    editorTrigger,
    setEditorTrigger,
    activeEditorPanel,
    setActiveEditorPanel,
    showEditorFor,
    openLayoutEditor,
  };
}

export type LayoutSelection = ReturnType<typeof useLayoutSelection>;
