// When the page last got fresh data from the program. It only ever moves forward: a late reply of
// an older operation never turns the clock back. It is a small store of its own, not state of the
// model: it changes with every status refresh, and only the lines that show it (Home's and
// Settings') render again, not the whole editor.
import { useState, useSyncExternalStore } from 'react';

export const WAITING_FOR_FIRST_SYNC = 'Waiting for first sync';

export function formatLastSynced(syncedAtMs: number | null): string {
  return syncedAtMs === null ? WAITING_FOR_FIRST_SYNC : new Date(syncedAtMs).toLocaleTimeString();
}

export interface LastSynced {
  subscribe(listener: () => void): () => void;
  // The last synced time as the browser's local time of day, or "Waiting for first sync".
  lastSyncedAt(): string;
  markSynced(): void;
}

export function createLastSynced(): LastSynced {
  let syncedAtMs: number | null = null;
  let text = formatLastSynced(null);
  const listeners = new Set<() => void>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    lastSyncedAt: () => text,
    markSynced() {
      const now = Date.now();
      if (syncedAtMs !== null && now <= syncedAtMs) return;
      syncedAtMs = now;
      text = formatLastSynced(now);
      for (const listener of listeners) listener();
    },
  };
}

// One clock for the life of the model.
export function useLastSynced(): LastSynced {
  const [clock] = useState(createLastSynced);
  return clock;
}

// The text a view shows, rendered again whenever it changes.
export function useLastSyncedAt(clock: LastSynced): string {
  return useSyncExternalStore(clock.subscribe, clock.lastSyncedAt);
}
