// When the page last got fresh data from the program. It only ever moves forward: a late reply of
// an older operation never turns the clock back.
import { useCallback, useState } from 'react';

export const WAITING_FOR_FIRST_SYNC = 'Waiting for first sync';

export function formatLastSynced(syncedAtMs: number | null): string {
  return syncedAtMs === null ? WAITING_FOR_FIRST_SYNC : new Date(syncedAtMs).toLocaleTimeString();
}

export function useLastSynced() {
  const [syncedAtMs, setSyncedAtMs] = useState<number | null>(null);
  const markSynced = useCallback(() => {
    const now = Date.now();
    setSyncedAtMs((previous) => (previous === null || now > previous ? now : previous));
  }, []);
  return { lastSyncedAt: formatLastSynced(syncedAtMs), markSynced };
}
