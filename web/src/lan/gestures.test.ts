import { describe, expect, it } from 'vitest';
import {
  initialGestureState,
  keyLook,
  stepGesture,
  type GestureEffect,
  type GestureState,
  type GestureTimer,
} from './gestures';

type Pointer = 'down' | 'up' | 'cancel';
type ScriptStep = [at: number, kind: Pointer, key: number];

interface Played {
  presses: string[];
  effects: Array<{ at: number } & GestureEffect>;
  state: GestureState;
}

// Plays pointer events on a virtual clock and fires the recogniser's timers when they fall due.
// A pointer event at the very instant a timer is due comes first: the double-tap bound is
// inclusive. Presses read "{time} {trigger} {key}".
function play(script: ScriptStep[], until = Number.POSITIVE_INFINITY): Played {
  let state = initialGestureState;
  const effects: Played['effects'] = [];
  const apply = (input: Parameters<typeof stepGesture>[1]) => {
    const step = stepGesture(state, input);
    state = step.state;
    for (const effect of step.effects) effects.push({ at: input.now, ...effect });
  };
  const fireTimersBefore = (limit: number, inclusive: boolean) => {
    for (;;) {
      const due = (Object.entries(state.due) as Array<[GestureTimer, number | null]>)
        .filter((entry): entry is [GestureTimer, number] => entry[1] !== null)
        .filter(([, at]) => (inclusive ? at <= limit : at < limit))
        .sort((a, b) => a[1] - b[1]);
      if (due.length === 0) return;
      const [timer, at] = due[0];
      apply({ kind: 'timer', timer, now: at });
    }
  };
  for (const [at, kind, index] of script) {
    fireTimersBefore(at, false);
    apply({ kind, index, now: at });
  }
  fireTimersBefore(until, true);
  const presses = effects.flatMap((effect) =>
    effect.kind === 'press' ? [`${effect.at} ${effect.trigger} ${effect.index}`] : [],
  );
  return { presses, effects, state };
}

describe('gesture recogniser: presses', () => {
  it.each<[string, ScriptStep[], string[]]>([
    ['a tap sends "release" at once and "tap" 260 ms later', [[0, 'down', 0], [100, 'up', 0]], ['100 release 0', '360 tap 0']],
    [
      'a double tap sends two releases and "double_tap", no "tap"',
      [[0, 'down', 0], [100, 'up', 0], [200, 'down', 0], [300, 'up', 0]],
      ['100 release 0', '300 release 0', '300 double_tap 0'],
    ],
    [
      'a second release exactly 260 ms after the first is still a double tap',
      [[0, 'down', 0], [100, 'up', 0], [300, 'down', 0], [360, 'up', 0]],
      ['100 release 0', '360 release 0', '360 double_tap 0'],
    ],
    [
      'a second release 261 ms after the first is a second tap',
      [[0, 'down', 0], [100, 'up', 0], [300, 'down', 0], [361, 'up', 0]],
      ['100 release 0', '360 tap 0', '361 release 0', '621 tap 0'],
    ],
    [
      'a triple tap is a double tap, then a release and a tap',
      [[0, 'down', 0], [50, 'up', 0], [100, 'down', 0], [150, 'up', 0], [200, 'down', 0], [250, 'up', 0]],
      ['50 release 0', '150 release 0', '150 double_tap 0', '250 release 0', '510 tap 0'],
    ],
    ['a press of 419 ms is a tap', [[0, 'down', 0], [419, 'up', 0]], ['419 release 0', '679 tap 0']],
    ['a hold sends "hold" at 420 ms while down and only "release" when lifted', [[0, 'down', 0], [1000, 'up', 0]], ['420 hold 0', '1000 release 0']],
    ['sliding off before the hold sends only "release"', [[0, 'down', 2], [200, 'cancel', 2]], ['200 release 2']],
    ['sliding off after the hold sends "hold", then "release"', [[0, 'down', 2], [500, 'cancel', 2]], ['420 hold 2', '500 release 2']],
    [
      'tapping A then B within the window sends "tap" only for B',
      [[0, 'down', 0], [100, 'up', 0], [150, 'down', 1], [250, 'up', 1]],
      ['100 release 0', '250 release 1', '510 tap 1'],
    ],
    [
      "a second key's press orphans the first key: no release for it, its hold is cancelled",
      [[0, 'down', 0], [100, 'down', 1], [200, 'up', 0], [250, 'cancel', 0], [300, 'up', 1]],
      ['300 release 1', '560 tap 1'],
    ],
    [
      'the second key held after orphaning the first holds on its own clock',
      [[0, 'down', 0], [300, 'down', 1], [800, 'up', 0], [900, 'up', 1]],
      ['720 hold 1', '900 release 1'],
    ],
    [
      'a second key pressed while the first is held: its own presses, no release for the first',
      [[0, 'down', 0], [500, 'down', 1], [600, 'up', 1], [700, 'up', 0]],
      ['420 hold 0', '600 release 1', '860 tap 1'],
    ],
    [
      "a cancel drops another key's pending tap",
      [[0, 'down', 0], [100, 'up', 0], [150, 'down', 1], [200, 'cancel', 1]],
      ['100 release 0', '200 release 1'],
    ],
    [
      'a hold right after a tap of the same key: the pending tap has gone out by then',
      [[0, 'down', 0], [100, 'up', 0], [300, 'down', 0], [900, 'up', 0]],
      ['100 release 0', '360 tap 0', '720 hold 0', '900 release 0'],
    ],
    ['an up, cancel or leave without a down on that key is ignored', [[0, 'up', 0], [10, 'cancel', 0], [20, 'down', 1], [30, 'cancel', 0]], ['440 hold 1']],
    [
      "a touch's leave after its up changes nothing",
      [[0, 'down', 0], [100, 'up', 0], [101, 'cancel', 0]],
      ['100 release 0', '360 tap 0'],
    ],
  ])('%s', (_name, script, expected) => {
    expect(play(script).presses).toEqual(expected);
  });
});

describe('gesture recogniser: vibration and focus', () => {
  it('vibrates 6 ms on every down, 10/22/16 on a hold, 8/30/8 on a double tap and 10 on a tap', () => {
    const vibrations = (script: ScriptStep[]) =>
      play(script).effects.flatMap((effect) => (effect.kind === 'vibrate' ? [[effect.at, effect.pattern]] : []));
    expect(vibrations([[0, 'down', 0], [500, 'up', 0]])).toEqual([[0, 6], [420, [10, 22, 16]]]);
    expect(vibrations([[0, 'down', 0], [50, 'up', 0], [100, 'down', 0], [150, 'up', 0]])).toEqual([
      [0, 6],
      [100, 6],
      [150, [8, 30, 8]],
    ]);
    expect(vibrations([[0, 'down', 0], [50, 'up', 0]])).toEqual([[0, 6], [310, 10]]);
  });

  it('takes the focus from the key on every counted up, cancel and leave, before its release', () => {
    const { effects } = play([[0, 'down', 3], [50, 'up', 3], [60, 'up', 3], [100, 'down', 4], [150, 'cancel', 4]]);
    const order = effects.filter((effect) => effect.kind !== 'vibrate').map((effect) => `${effect.at} ${effect.kind}`);
    expect(order).toEqual(['50 blur', '50 press', '150 blur', '150 press']);
  });
});

describe('gesture recogniser: looks', () => {
  const lookAt = (script: ScriptStep[], at: number, key: number) => keyLook(play(script, at).state, key);

  it.each<[string, ScriptStep[], number, number, string]>([
    ['a key is pressed while down', [[0, 'down', 0]], 100, 0, 'pressed'],
    ['other keys stay at rest', [[0, 'down', 0]], 100, 1, 'rest'],
    ['a held key stays pressed', [[0, 'down', 0]], 2000, 0, 'pressed'],
    ['a lifted key waiting for a second tap is at rest', [[0, 'down', 0], [100, 'up', 0]], 300, 0, 'rest'],
    ['the tap flash starts with the tap', [[0, 'down', 0], [100, 'up', 0]], 360, 0, 'tap'],
    ['the tap flash lasts 120 ms', [[0, 'down', 0], [100, 'up', 0]], 479, 0, 'tap'],
    ['and then ends', [[0, 'down', 0], [100, 'up', 0]], 480, 0, 'rest'],
    ['the double-tap flash lasts 180 ms', [[0, 'down', 0], [50, 'up', 0], [100, 'down', 0], [150, 'up', 0]], 329, 0, 'double_tap'],
    ['and then ends', [[0, 'down', 0], [50, 'up', 0], [100, 'down', 0], [150, 'up', 0]], 330, 0, 'rest'],
    ['a new flash replaces the previous one on another key', [[0, 'down', 0], [50, 'up', 0], [300, 'down', 1], [320, 'up', 1], [330, 'down', 1], [340, 'up', 1]], 340, 0, 'rest'],
    ['a held key stays held while a second key is pressed', [[0, 'down', 0], [500, 'down', 1]], 600, 0, 'pressed'],
    ['and the second key is drawn pressed beside it', [[0, 'down', 0], [500, 'down', 1]], 600, 1, 'pressed'],
    ['the second key released leaves the first one held', [[0, 'down', 0], [500, 'down', 1], [600, 'up', 1]], 700, 0, 'pressed'],
    ["the held key's own release ends its held look", [[0, 'down', 0], [500, 'down', 1], [600, 'up', 0]], 700, 0, 'rest'],
    ["so does its own leave", [[0, 'down', 0], [500, 'down', 1], [600, 'cancel', 0]], 700, 0, 'rest'],
    ['a hold of the second key takes the held look over', [[0, 'down', 0], [500, 'down', 1]], 920, 0, 'rest'],
  ])('%s', (_name, script, at, key, expected) => {
    expect(lookAt(script, at, key)).toBe(expected);
  });
});
