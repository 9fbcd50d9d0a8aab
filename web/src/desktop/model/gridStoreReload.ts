// Re-reads the layout store after a deletion in which the program cleared references to the
// deleted script or asset, so the editor's copy never sends those references back with a later
// push. The selected layout stays selected while it exists, else the active one is. Rejects when
// the store cannot be read, so the deletion reports its own failure.
import { useCallback } from 'react';
import { invokeCommand } from '../../core/commands';
import { normalizeGridStore } from '../../core/grid';
import type { GridLayoutStore } from '../../core/types';
import { selectionAfterLoad } from './useLayoutsModel';

export interface GridStoreHolder {
  setGridStore(store: GridLayoutStore): void;
  setSelectedLayoutId(update: (current: string) => string): void;
  setGridError(text: string): void;
}

export function useGridStoreReload({ setGridStore, setSelectedLayoutId, setGridError }: GridStoreHolder): () => Promise<void> {
  return useCallback(async () => {
    const loaded = normalizeGridStore(await invokeCommand('get_grid_layouts'));
    setGridStore(loaded);
    setSelectedLayoutId((current) => selectionAfterLoad(loaded, current));
    setGridError('');
  }, [setGridStore, setSelectedLayoutId, setGridError]);
}
