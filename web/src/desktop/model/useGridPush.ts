// The one way the copy reaches the program, `pushGridStore` (set_grid_layouts with the whole
// store), and what decides when it runs: the start-up load, edits sent 650 ms after the last one
// while the layout editor is open, leaving the editor only once what is pending went through, and
// setting the active layout. An answer never replaces edits made while its push was out (the
// copy's revision count tells), and a push carries the program's own active layout unless the user
// just chose one, so an automatic switch is never undone. Between pushes the copy follows the
// program's active layout, which smart-layout rules and commands switch without the page.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../core/commands';
import { SERVER_STATUS_REFRESH_MS } from '../../core/constants';
import type { DesktopView } from '../../core/desktopUiStore';
import { normalizeGridStore } from '../../core/grid';
import type { GridLayoutStore } from '../../core/types';
import { isRecord, keepUnchanged } from '../../core/values';
import { readGridStore, selectionAfterLoad } from './gridStoreReload';
import {
  afterSavedAnswer,
  AUTO_PUSH_DELAY_MS,
  autoPushDue,
  flushNeeded,
  saveFailureText,
  storeToSend,
  withProgramActive,
  type LayoutSubview,
} from './gridPush';
import { runLoad } from './runLoad';
import { useRepeatingTask } from './useRepeatingTask';
import type { GridCopy } from './useLayoutEdits';
import type { LayoutSelection } from './useLayoutSelection';

export const LAYOUTS_LOAD_FAILED = 'Could not load saved layouts.';

export interface GridPushOptions {
  // The view shown: leaving only has to flush from the Layouts view.
  activeView: DesktopView;
  markSynced(): void;
}

export function useGridPush(copy: GridCopy, selection: LayoutSelection, { activeView, markSynced }: GridPushOptions) {
  const { gridStore, storeRef, dirtyRef, revisionRef, replaceCopy, setGridStore, setGridDirty } = copy;
  const { isGridDirty, autoPushFailed, setAutoPushFailed, setGridNotice, setGridError } = copy;
  const { selectedIdRef, setSelectedLayoutId, layoutSubview, subviewRef, setLayoutSubview, setLayoutEditMode, setEditorTrigger } =
    selection;
  const [isSavingGrid, setSavingGrid] = useState(false);
  // A push was refused and none has gone through since: the copy's pending changes are not saved.
  const [pushRefused, setPushRefused] = useState(false);
  const pushRef = useRef<Promise<GridLayoutStore | null> | null>(null);
  // Pushes started so far: a read of the program's store that a push overlapped may be older than
  // what the push made active.
  const pushCountRef = useRef(0);
  const activeViewRef = useRef(activeView);
  activeViewRef.current = activeView;
  const markSyncedRef = useRef(markSynced);
  markSyncedRef.current = markSynced;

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
          // The editor goes back to the cards, since its layout may be gone; Auto Switching
          // shows no layout of its own, so a load that ends after it was opened leaves it open.
          if (subviewRef.current !== 'auto_switching') setLayoutSubview('manage');
          setEditorTrigger('tap');
        },
        setError: setGridError,
        fixedText: LAYOUTS_LOAD_FAILED,
      }),
    [
      replaceCopy,
      storeRef,
      selectedIdRef,
      setSelectedLayoutId,
      setGridDirty,
      setAutoPushFailed,
      setLayoutEditMode,
      subviewRef,
      setLayoutSubview,
      setEditorTrigger,
      setGridError,
    ],
  );

  // The only caller of set_grid_layouts. `activeChosen`: the store carries the user's own choice of
  // the active layout, else the program's current one is read just before.
  const pushGridStore = useCallback(
    (store: GridLayoutStore, notice: string, silent: boolean, activeChosen = false) => {
      const run = async (): Promise<GridLayoutStore | null> => {
        pushCountRef.current += 1;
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
    [
      revisionRef,
      storeRef,
      dirtyRef,
      selectedIdRef,
      setGridStore,
      setGridDirty,
      setSelectedLayoutId,
      setAutoPushFailed,
      setGridNotice,
      setGridError,
    ],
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

  // The program switches its active layout by itself (smart-layout rules, a command): once a status
  // period the copy takes the program's active layout and nothing else, so the cards, the editor's
  // options and the active layout's name show it, and an edit in progress stays as it is, pending.
  // Not a change of the copy: it marks nothing dirty and sends nothing. A read that a push
  // overlapped is dropped; the next one comes a period later.
  const followProgramActive = useCallback(async () => {
    if (!storeRef.current || pushRef.current) return;
    const pushes = pushCountRef.current;
    let program: unknown;
    try {
      program = await invokeCommand('get_grid_layouts');
    } catch {
      // The status refresh reports a program that does not answer.
      return;
    }
    const current = storeRef.current;
    if (!current || pushRef.current || pushCountRef.current !== pushes || !isRecord(program)) return;
    const next = withProgramActive(current, program.activeLayoutId);
    if (next !== current) setGridStore(next);
  }, [storeRef, setGridStore]);
  useRepeatingTask(() => void followProgramActive(), SERVER_STATUS_REFRESH_MS, { active: true });

  const requestLayoutSubview = useCallback(
    async (subview: LayoutSubview) => {
      if (subview === subviewRef.current) return;
      if (subviewRef.current === 'editor' && !(await flushPendingGridChanges())) return;
      setLayoutSubview(subview);
      setLayoutEditMode(subview === 'editor');
    },
    [subviewRef, flushPendingGridChanges, setLayoutSubview, setLayoutEditMode],
  );

  const markLayoutActive = useCallback(
    async (id: string) => {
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
    },
    [storeRef, pushGridStore, setGridNotice, setSelectedLayoutId],
  );

  return {
    isSavingGrid,
    // The copy holds changes that the program refused: they are not saved.
    hasRefusedChanges: pushRefused && isGridDirty,
    loadGridStore,
    pushGridStore,
    flushPendingGridChanges,
    requestLayoutSubview,
    markLayoutActive,
  };
}
