// A timer owned by one hook: while `active` holds, `task` runs every `periodMs` (and once at the
// start when `runAtStart` is set); it stops when `active` turns false or the component goes, and
// starts afresh whenever `active` turns true again or `restartKey` changes. The task always sees
// the latest render's values.
import { useEffect, useRef } from 'react';

export interface RepeatingTaskOptions {
  active: boolean;
  runAtStart?: boolean;
  restartKey?: unknown;
}

// `firstRun` is true for the run made at the start, false for the periodic ones.
export type RepeatingTask = (firstRun: boolean) => void;

export function useRepeatingTask(task: RepeatingTask, periodMs: number, options: RepeatingTaskOptions): void {
  const { active, runAtStart = false, restartKey } = options;
  const latest = useRef(task);
  latest.current = task;

  useEffect(() => {
    if (!active) return undefined;
    if (runAtStart) latest.current(true);
    const timer = window.setInterval(() => latest.current(false), periodMs);
    return () => window.clearInterval(timer);
  }, [active, periodMs, runAtStart, restartKey]);
}
