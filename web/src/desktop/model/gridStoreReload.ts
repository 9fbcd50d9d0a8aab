// The layout store read again from the program into the editor's copy: after a rules save (the
// saved rules may have switched the active layout), and after a deletion in which the program
// cleared references to the deleted script or asset, so the copy never sends those references back
// with a later push. The selected layout stays selected while it exists, else the active one is.
// Rejects when the store cannot be read, so the caller reports its own failure.
import { useCallback } from 'react';
import { invokeCommand } from '../../core/commands';
import { normalizeGridStore } from '../../core/grid';
import type { GridLayoutStore } from '../../core/types';

// The selection kept over a reload: the same id while it exists, else the active layout, else the
// first one, else none.
export function selectionAfterLoad(store: GridLayoutStore, selectedId: string): string {
  const has = (id: string) => id !== '' && store.layouts.some((layout) => layout.id === id);
  if (has(selectedId)) return selectedId;
  if (has(store.activeLayoutId)) return store.activeLayoutId;
  return store.layouts[0]?.id ?? '';
}

// The program's layout store, normalised as every reader of it wants it.
export async function readGridStore(): Promise<GridLayoutStore> {
  return normalizeGridStore(await invokeCommand('get_grid_layouts'));
}

export interface GridStoreCopy {
  setGridStore(store: GridLayoutStore): void;
  setSelectedLayoutId(update: (current: string) => string): void;
}

export async function reloadGridStoreInto({ setGridStore, setSelectedLayoutId }: GridStoreCopy): Promise<void> {
  const loaded = await readGridStore();
  setGridStore(loaded);
  setSelectedLayoutId((current) => selectionAfterLoad(loaded, current));
}

export interface GridStoreHolder extends GridStoreCopy {
  setGridError(text: string): void;
}

// The reload after a deletion, which also clears the Layouts view's error line.
export function useGridStoreReload({ setGridStore, setSelectedLayoutId, setGridError }: GridStoreHolder): () => Promise<void> {
  return useCallback(async () => {
    await reloadGridStoreInto({ setGridStore, setSelectedLayoutId });
    setGridError('');
  }, [setGridStore, setSelectedLayoutId, setGridError]);
}
