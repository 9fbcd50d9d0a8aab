// Moving between views. Leaving asks the layout editor to send its pending changes first and
// stays when it cannot; only then is edit mode switched off and the view shown.
import { useCallback } from 'react';
import type { DesktopUiStore, DesktopView } from '../../core/desktopUiStore';
import type { LayoutSubview } from './useLayoutsModel';

export interface NavigationOptions {
  store: DesktopUiStore;
  flushPendingGridChanges(): Promise<boolean>;
  setLayoutSubview(subview: LayoutSubview): void;
  setLayoutEditMode(on: boolean): void;
  requestLayoutSubview(subview: LayoutSubview): Promise<void>;
}

export function useNavigation(options: NavigationOptions) {
  const { store, flushPendingGridChanges, setLayoutSubview, setLayoutEditMode, requestLayoutSubview } = options;

  const requestViewChange = useCallback(
    async (view: DesktopView) => {
      if (store.getState().activeView === view) return;
      if (!(await flushPendingGridChanges())) return;
      setLayoutEditMode(false);
      store.getState().setActiveView(view);
    },
    [store, flushPendingGridChanges, setLayoutEditMode],
  );

  // The sidebar's "Layouts" and "Auto Switching" entries: a subview of the Layouts view.
  const openLayoutsSubview = useCallback(
    async (subview: LayoutSubview) => {
      if (store.getState().activeView === 'layouts') {
        await requestLayoutSubview(subview);
        return;
      }
      setLayoutSubview(subview);
      setLayoutEditMode(false);
      await requestViewChange('layouts');
    },
    [store, requestLayoutSubview, setLayoutSubview, setLayoutEditMode, requestViewChange],
  );

  const openLayoutsManageFromSidebar = useCallback(() => void openLayoutsSubview('manage'), [openLayoutsSubview]);
  const openAutoSwitchingFromSidebar = useCallback(() => void openLayoutsSubview('auto_switching'), [openLayoutsSubview]);

  return { requestViewChange, openLayoutsManageFromSidebar, openAutoSwitchingFromSidebar };
}
