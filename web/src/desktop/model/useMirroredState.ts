// State that the push and the flush read synchronously as well as draw: the setter keeps a ref in
// step with the value, so a callback sees the newest value before React renders it.
import { useCallback, useRef, useState } from 'react';

export function useMirroredState<T>(initial: T) {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback((next: T | ((current: T) => T)) => {
    const resolved = typeof next === 'function' ? (next as (current: T) => T)(ref.current) : next;
    ref.current = resolved;
    setValue(resolved);
  }, []);
  return [value, set, ref] as const;
}
