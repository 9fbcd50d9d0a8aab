// Drives the gesture recogniser from the keys' pointer events: one recogniser for the whole grid,
// its three timers as real timeouts (all cleared when the grid unmounts, so a pending tap is then
// never sent), presses handed to `press`, vibrations where the browser offers them.
import { useCallback, useEffect, useRef, useState, type PointerEvent } from 'react';
import {
  initialGestureState,
  stepGesture,
  type GestureInput,
  type GestureState,
  type GestureTimer,
  type GestureTrigger,
} from './gestures';

const TIMERS: readonly GestureTimer[] = ['hold', 'pendingTap', 'flash'];

export interface KeyGestureOptions {
  press: (index: number, trigger: GestureTrigger) => void;
  // Milliseconds on a monotonic clock.
  now?: () => number;
  vibrate?: (pattern: number | readonly number[]) => void;
}

export function vibrateIfAvailable(pattern: number | readonly number[]) {
  if (typeof navigator === 'undefined' || typeof navigator.vibrate !== 'function') return;
  try {
    navigator.vibrate(typeof pattern === 'number' ? pattern : [...pattern]);
  } catch {
    // Vibration is a nicety; a browser that refuses it changes nothing.
  }
}

const monotonicNow = () => performance.now();

export interface KeyGestureHandlers {
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onPointerUp(event: PointerEvent<HTMLElement>): void;
  onPointerCancel(event: PointerEvent<HTMLElement>): void;
  onPointerLeave(event: PointerEvent<HTMLElement>): void;
}

export function useKeyGestures({ press, now = monotonicNow, vibrate = vibrateIfAvailable }: KeyGestureOptions) {
  const [state, setState] = useState<GestureState>(initialGestureState);
  const stateRef = useRef(state);
  const timeouts = useRef<Record<GestureTimer, ReturnType<typeof setTimeout> | undefined>>({
    hold: undefined,
    pendingTap: undefined,
    flash: undefined,
  });
  const latest = useRef({ press, now, vibrate });
  latest.current = { press, now, vibrate };
  const mounted = useRef(true);

  const feed = useCallback((input: GestureInput, target?: HTMLElement) => {
    if (!mounted.current) return;
    const before = stateRef.current;
    const { state: after, effects } = stepGesture(before, input);
    stateRef.current = after;
    for (const timer of TIMERS) {
      const due = after.due[timer];
      if (due === before.due[timer]) continue;
      clearTimeout(timeouts.current[timer]);
      timeouts.current[timer] = undefined;
      if (due !== null) {
        timeouts.current[timer] = setTimeout(
          () => {
            timeouts.current[timer] = undefined;
            feed({ kind: 'timer', timer, now: latest.current.now() });
          },
          Math.max(0, due - input.now),
        );
      }
    }
    setState(after);
    for (const effect of effects) {
      if (effect.kind === 'press') latest.current.press(effect.index, effect.trigger);
      else if (effect.kind === 'vibrate') latest.current.vibrate(effect.pattern);
      else target?.blur();
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    const pending = timeouts.current;
    return () => {
      mounted.current = false;
      for (const timer of TIMERS) {
        clearTimeout(pending[timer]);
        pending[timer] = undefined;
      }
      stateRef.current = initialGestureState;
    };
  }, []);

  const handlersFor = useCallback(
    (index: number): KeyGestureHandlers => ({
      onPointerDown(event) {
        // Only the main mouse button presses; touch and pen always do.
        if (event.pointerType === 'mouse' && event.button !== 0) return;
        // A touch captures its pointer to the key it began on; letting go of that capture makes
        // sliding off the key a leave, as it is for a mouse.
        const target = event.currentTarget;
        if (typeof target.hasPointerCapture === 'function' && target.hasPointerCapture(event.pointerId)) {
          target.releasePointerCapture(event.pointerId);
        }
        feed({ kind: 'down', index, now: latest.current.now() }, target);
      },
      onPointerUp(event) {
        feed({ kind: 'up', index, now: latest.current.now() }, event.currentTarget);
      },
      onPointerCancel(event) {
        feed({ kind: 'cancel', index, now: latest.current.now() }, event.currentTarget);
      },
      onPointerLeave(event) {
        feed({ kind: 'cancel', index, now: latest.current.now() }, event.currentTarget);
      },
    }),
    [feed],
  );

  return { state, handlersFor };
}
