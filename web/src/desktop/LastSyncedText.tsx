// The last synced time as text: only this renders again when the time moves on.
import { useLastSyncedAt, type LastSynced } from './model/useLastSynced';

export function LastSyncedText({ clock }: { clock: LastSynced }) {
  return <>{useLastSyncedAt(clock)}</>;
}
