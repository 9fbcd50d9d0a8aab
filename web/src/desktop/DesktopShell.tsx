// The desktop editor's root, loaded only in the desktop window: the sidebar and the content side
// by side, then the dialogs, whose open dialog covers the whole window. The model is built once
// here and handed to all three.
import { preloadCommandBridge } from '../core/commands';
import type { DesktopUiStore } from '../core/desktopUiStore';
import { DesktopContent } from './DesktopContent';
import { DesktopDialogs } from './DesktopDialogs';
import { DesktopSidebar } from './DesktopSidebar';
import { useDesktopModel } from './model/useDesktopModel';
import './DesktopShell.css';

// The start-up loads are the editor's first bridge calls: fetch the bridge while React renders.
preloadCommandBridge();

export interface DesktopShellProps {
  // The page-wide store by default; tests give each shell its own.
  store?: DesktopUiStore;
}

export default function DesktopShell({ store }: DesktopShellProps) {
  const model = useDesktopModel(store);
  return (
    <div className="desktop-shell">
      <DesktopSidebar model={model.sidebarModel} />
      <DesktopContent model={model} />
      <DesktopDialogs model={model} />
    </div>
  );
}
