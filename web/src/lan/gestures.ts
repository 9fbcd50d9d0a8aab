// The gesture recogniser of the panel's keys, without a DOM or timers of its own: pointer events
// and timer expiries go in with the time they happened, the new state and what to do come out
// (presses to send, vibrations, a key to unfocus). The state says when each of its three timers
// is due; whoever drives it schedules them and feeds each expiry back.
import { DOUBLE_TAP_WINDOW_MS, HOLD_DELAY_MS } from '../core/constants';

export type GestureTrigger = 'tap' | 'double_tap' | 'hold' | 'release';
export type FlashKind = 'tap' | 'double_tap';
export type GestureTimer = 'hold' | 'pendingTap' | 'flash';

export const TAP_FLASH_MS = 120;
export const DOUBLE_TAP_FLASH_MS = 180;
export const VIBRATION: Readonly<Record<'down' | 'hold' | 'doubleTap' | 'tap', number | readonly number[]>> = {
  down: 6,
  hold: [10, 22, 16],
  doubleTap: [8, 30, 8],
  tap: 10,
};

export interface GestureState {
  // The key whose pointer is down: only its up, cancel and leave count.
  activeKey: number | null;
  holdFired: boolean;
  heldKey: number | null;
  flash: { index: number; kind: FlashKind } | null;
  // A finished tap waiting for a possible second one.
  pendingTap: { index: number; releasedAt: number } | null;
  // When each timer is due (same clock as the inputs), or null when it is not running.
  due: Record<GestureTimer, number | null>;
}

export type GestureInput =
  | { kind: 'down' | 'up' | 'cancel'; index: number; now: number }
  | { kind: 'timer'; timer: GestureTimer; now: number };

export type GestureEffect =
  | { kind: 'press'; index: number; trigger: GestureTrigger }
  | { kind: 'vibrate'; pattern: number | readonly number[] }
  | { kind: 'blur'; index: number };

export interface GestureStep {
  state: GestureState;
  effects: GestureEffect[];
}

export const initialGestureState: GestureState = Object.freeze({
  activeKey: null,
  holdFired: false,
  heldKey: null,
  flash: null,
  pendingTap: null,
  due: Object.freeze({ hold: null, pendingTap: null, flash: null }),
}) as GestureState;

// The look a key is drawn in.
export type KeyLook = 'rest' | 'pressed' | 'tap' | 'double_tap';

export function keyLook(state: GestureState, index: number): KeyLook {
  if (state.activeKey === index || state.heldKey === index) return 'pressed';
  if (state.flash?.index === index) return state.flash.kind;
  return 'rest';
}

const press = (index: number, trigger: GestureTrigger): GestureEffect => ({ kind: 'press', index, trigger });
const vibrate = (pattern: number | readonly number[]): GestureEffect => ({ kind: 'vibrate', pattern });

function withDue(state: GestureState, timer: GestureTimer, at: number | null): GestureState {
  return { ...state, due: { ...state.due, [timer]: at } };
}

function clearPendingTap(state: GestureState): GestureState {
  return withDue({ ...state, pendingTap: null }, 'pendingTap', null);
}

function startFlash(state: GestureState, index: number, kind: FlashKind, now: number): GestureState {
  const length = kind === 'double_tap' ? DOUBLE_TAP_FLASH_MS : TAP_FLASH_MS;
  return withDue({ ...state, flash: { index, kind } }, 'flash', now + length);
}

// The active key lets go: hold timer off, held look off, focus off, "release" out.
function endActive(state: GestureState, index: number): GestureStep {
  const next = withDue(
    { ...state, activeKey: null, heldKey: state.heldKey === index ? null : state.heldKey },
    'hold',
    null,
  );
  return { state: next, effects: [{ kind: 'blur', index }, press(index, 'release')] };
}

function pointerDown(state: GestureState, index: number, now: number): GestureStep {
  // A held key stays drawn held while its finger is still down, even when another key is pressed.
  const next = withDue({ ...state, activeKey: index, holdFired: false }, 'hold', now + HOLD_DELAY_MS);
  return { state: next, effects: [vibrate(VIBRATION.down)] };
}

// The up, cancel or leave of a key that is no longer the active one sends nothing, but a held key
// that a second key orphaned loses its held look once its own finger lets go.
function notActive(state: GestureState, index: number): GestureStep {
  return { state: state.heldKey === index ? { ...state, heldKey: null } : state, effects: [] };
}

function pointerUp(state: GestureState, index: number, now: number): GestureStep {
  if (state.activeKey !== index) return notActive(state, index);
  const released = endActive(state, index);
  let next = released.state;
  const effects = released.effects;
  if (next.holdFired) {
    return { state: clearPendingTap({ ...next, holdFired: false }), effects };
  }
  const pending = next.pendingTap;
  if (pending && pending.index === index && now - pending.releasedAt <= DOUBLE_TAP_WINDOW_MS) {
    next = startFlash(clearPendingTap(next), index, 'double_tap', now);
    effects.push(vibrate(VIBRATION.doubleTap), press(index, 'double_tap'));
    return { state: next, effects };
  }
  // A pending tap of another key is dropped unsent.
  next = withDue({ ...next, pendingTap: { index, releasedAt: now } }, 'pendingTap', now + DOUBLE_TAP_WINDOW_MS);
  return { state: next, effects };
}

function pointerCancel(state: GestureState, index: number): GestureStep {
  if (state.activeKey !== index) return notActive(state, index);
  const released = endActive(state, index);
  return { state: clearPendingTap({ ...released.state, holdFired: false }), effects: released.effects };
}

function timerFired(state: GestureState, timer: GestureTimer, now: number): GestureStep {
  if (state.due[timer] === null) return { state, effects: [] };
  const next = withDue(state, timer, null);
  switch (timer) {
    case 'hold': {
      const index = next.activeKey;
      if (index === null) return { state: next, effects: [] };
      return {
        state: { ...next, holdFired: true, heldKey: index },
        effects: [vibrate(VIBRATION.hold), press(index, 'hold')],
      };
    }
    case 'pendingTap': {
      const pending = next.pendingTap;
      if (!pending) return { state: next, effects: [] };
      return {
        state: startFlash({ ...next, pendingTap: null }, pending.index, 'tap', now),
        effects: [vibrate(VIBRATION.tap), press(pending.index, 'tap')],
      };
    }
    case 'flash':
      return { state: { ...next, flash: null }, effects: [] };
  }
}

export function stepGesture(state: GestureState, input: GestureInput): GestureStep {
  switch (input.kind) {
    case 'down':
      return pointerDown(state, input.index, input.now);
    case 'up':
      return pointerUp(state, input.index, input.now);
    case 'cancel':
      return pointerCancel(state, input.index);
    case 'timer':
      return timerFired(state, input.timer, input.now);
  }
}
