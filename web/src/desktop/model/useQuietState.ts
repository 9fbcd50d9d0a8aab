// State for values the editor refreshes on a timer: setting a value equal to the one held (the
// same JSON) does nothing at all, so a refresh whose reply did not change renders nothing. React's
// own setter, given an equal value, may still render the component once before it gives up.
import { useCallback, useRef, useState } from 'react';
import { sameJson } from '../../core/values';

export function useQuietState<T>(initial: T): [T, (next: T) => void] {
  const [value, setValue] = useState(initial);
  const held = useRef(value);
  const set = useCallback((next: T) => {
    if (sameJson(held.current, next)) return;
    held.current = next;
    setValue(next);
  }, []);
  return [value, set];
}
