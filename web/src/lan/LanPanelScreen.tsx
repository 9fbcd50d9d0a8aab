// Inside the connection: the token screen until the connection is in use, then the grid.
import { LanGridPanel } from './LanGridPanel';
import { LanTokenGate } from './LanTokenGate';
import { useLanSocket } from './LanSocketProvider';

export function LanPanelScreen({ networkShareUrl }: { networkShareUrl: string }) {
  const { requiresTokenEntry } = useLanSocket();
  return requiresTokenEntry ? <LanTokenGate networkShareUrl={networkShareUrl} /> : <LanGridPanel />;
}
