// The LAN role of the page: the panel's connection around the token screen or the grid, both on
// the page's own base URL.
import { LanPanelScreen } from './LanPanelScreen';
import { LanSocketProvider } from './LanSocketProvider';
import './LanPanelRoot.css';

export interface LanPanelRootProps {
  apiBase: string;
}

export function LanPanelRoot({ apiBase }: LanPanelRootProps) {
  return (
    <main className="lan-panel" aria-label="Tolvex panel">
      <LanSocketProvider apiBase={apiBase}>
        <LanPanelScreen networkShareUrl={apiBase} />
      </LanSocketProvider>
    </main>
  );
}
