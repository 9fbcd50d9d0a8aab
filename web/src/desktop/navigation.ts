// The sidebar's entries, in order, and which one is marked for what the editor shows.
import type { DesktopView } from '../core/desktopUiStore';
import type { LayoutSubview } from './model/useLayoutsModel';

export type NavEntryId = DesktopView | 'auto_switching';

export interface NavEntry {
  id: NavEntryId;
  label: string;
}

export const NAV_ENTRIES: readonly NavEntry[] = [
  { id: 'home', label: 'Home' },
  { id: 'layouts', label: 'Layouts' },
  { id: 'auto_switching', label: 'Auto Switching' },
  { id: 'assets', label: 'Assets' },
  { id: 'scripts', label: 'Scripts' },
  { id: 'variables', label: 'Variables' },
  { id: 'logs', label: 'Logs' },
  { id: 'settings', label: 'Settings' },
];

// "Layouts" covers every subview of the Layouts view but the auto-switching one, which has its own
// entry.
export function activeNavEntry(activeView: DesktopView, layoutSubview: LayoutSubview): NavEntryId {
  if (activeView === 'layouts' && layoutSubview === 'auto_switching') return 'auto_switching';
  return activeView;
}
