// The rules of sending the editor's copy of the layout store, as pure functions: when the 650 ms
// automatic push is due, when leaving has to flush first, which active layout a push carries, and
// what an answer does to the copy.
import type { DesktopView } from '../../core/desktopUiStore';
import type { GridLayoutStore } from '../../core/types';

export const AUTO_PUSH_DELAY_MS = 650;
export const SAVE_FAILED = 'Could not save layouts.';

// The line of a refused push: the page's own text, then the program's reason (which names the field
// to fix); a failure of the page itself shows its message.
export function saveFailureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  const reason = typeof error === 'string' ? error.trim() : '';
  return reason === '' ? SAVE_FAILED : `${SAVE_FAILED} ${reason}`;
}

export type LayoutSubview = 'manage' | 'editor' | 'auto_switching';

export interface PushConditions {
  layoutSubview: LayoutSubview;
  hasCopy: boolean;
  isGridDirty: boolean;
  isSavingGrid: boolean;
  autoPushFailed: boolean;
}

// Only the editor pushes by itself, never during a push, and not again after a failed automatic
// push until the next change.
export function autoPushDue(conditions: PushConditions): boolean {
  return (
    conditions.layoutSubview === 'editor' &&
    conditions.hasCopy &&
    conditions.isGridDirty &&
    !conditions.isSavingGrid &&
    !conditions.autoPushFailed
  );
}

// Leaving needs a push first only from the editor of the shown Layouts view with pending changes.
export function flushNeeded(state: {
  activeView: DesktopView;
  layoutSubview: LayoutSubview;
  hasCopy: boolean;
  isGridDirty: boolean;
}): boolean {
  return state.activeView === 'layouts' && state.layoutSubview === 'editor' && state.hasCopy && state.isGridDirty;
}

// The copy with the program's active layout and nothing else of the program's store; a program id
// that names no layout of the copy (one deleted here) leaves the copy's choice. The copy itself
// when nothing changes.
export function withProgramActive(copy: GridLayoutStore, programActiveId: unknown): GridLayoutStore {
  if (typeof programActiveId !== 'string' || programActiveId === copy.activeLayoutId) return copy;
  return copy.layouts.some((saved) => saved.id === programActiveId) ? { ...copy, activeLayoutId: programActiveId } : copy;
}

// The store as sent. Unless the user chose the active layout since the last load, the program's own
// active layout goes with it, so an automatic switch made meanwhile is not undone.
export function storeToSend(
  copy: GridLayoutStore,
  programActiveId: unknown,
  userChoseActive: boolean,
): GridLayoutStore {
  return userChoseActive ? copy : withProgramActive(copy, programActiveId);
}

export interface CopyState {
  copy: GridLayoutStore;
  isGridDirty: boolean;
  selectedLayoutId: string;
}

// What a saved answer does. When the copy did not change while the push was out, the answer is the
// copy; otherwise the newer edits stay (and stay pending), taking only the active layout from the
// answer so the editor shows what the panels show.
export function afterSavedAnswer(
  state: CopyState,
  answer: GridLayoutStore,
  copyChangedSinceSent: boolean,
): CopyState {
  if (copyChangedSinceSent) return { ...state, copy: withProgramActive(state.copy, answer.activeLayoutId) };
  const holdsSelected = answer.layouts.some((saved) => saved.id === state.selectedLayoutId);
  return {
    copy: answer,
    isGridDirty: false,
    selectedLayoutId: holdsSelected ? state.selectedLayoutId : answer.activeLayoutId,
  };
}
