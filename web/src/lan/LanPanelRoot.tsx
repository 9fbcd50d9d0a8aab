// The LAN panel's root. Stands in until the panel's connection and grid arrive.
import './LanPanelRoot.css';

export interface LanPanelRootProps {
  apiBase: string;
}

export function LanPanelRoot({ apiBase }: LanPanelRootProps) {
  return (
    <main className="lan-panel" aria-label="Tolvex panel" data-api-base={apiBase}>
      <h1>Tolvex</h1>
    </main>
  );
}
