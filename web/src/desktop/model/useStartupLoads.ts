// The loads made once when the shell first shows: all at once, none waiting for another, none
// retried. Each applies its own reply and reports its own failure.
import { useEffect, useRef } from 'react';

export function useStartupLoads(loads: ReadonlyArray<() => Promise<unknown>>): void {
  const latest = useRef(loads);
  latest.current = loads;
  useEffect(() => {
    for (const load of latest.current) void load();
  }, []);
}
