// Reads one field of the desktop editor's page-wide store; the component redraws only when that
// field's value changes. `select` must return a stored value (a field), not a new object.
import { useSyncExternalStore } from 'react';
import { desktopUiStore, type DesktopUiState, type DesktopUiStore } from '../core/desktopUiStore';

export function useDesktopUi<T>(select: (state: DesktopUiState) => T, store: DesktopUiStore = desktopUiStore): T {
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
