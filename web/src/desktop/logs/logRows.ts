// How a row of the Logs view reads its entry.
import type { ActionLogEntry } from '../../core/types';

// The time of day in the user's locale; "--" when the number is no valid time.
export function logTimeText(timestampMs: unknown): string {
  if (typeof timestampMs !== 'number') return '--';
  const time = new Date(timestampMs);
  return Number.isNaN(time.getTime()) ? '--' : time.toLocaleTimeString();
}

// "#3 Mute" for the third key: the index is 0-based.
export function logKeyText(entry: Pick<ActionLogEntry, 'buttonIndex' | 'buttonLabel'>): string {
  return `#${entry.buttonIndex + 1} ${entry.buttonLabel}`;
}
