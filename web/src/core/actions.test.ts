import { describe, expect, it } from 'vitest';
import {
  ACTION_TYPES,
  actionFactory,
  actionLabel,
  cloneGridAction,
  createDefaultAction,
  ensureStepList,
  formatArgs,
  GRID_ACTION_TYPES,
  GRID_LEAF_ACTION_TYPES,
  isGridLeafAction,
  isGridLeafActionType,
  leafActionFactory,
  normalizeActionStep,
  normalizeActionSteps,
  normalizeGridAction,
  normalizeLeafAction,
  normalizeStepDelayMs,
  parseArgs,
} from './actions';
import { ODD_VALUES } from '../../test-support/oddValues';
import type { GridAction, GridLeafAction } from './types';

const step = (action: unknown, delayMs = 0) => ({ delayMs, action: action as GridLeafAction });

describe('action normalisers', () => {
  it('never throw, and always give an action of a known type', () => {
    for (const value of ODD_VALUES) {
      const action = normalizeGridAction(value);
      expect(GRID_ACTION_TYPES).toContain(action.type);
      expect(GRID_LEAF_ACTION_TYPES).toContain(normalizeLeafAction(value).type);
      expect(normalizeActionStep(value).action.type).toBeTypeOf('string');
      expect(Array.isArray(normalizeActionSteps(value))).toBe(true);
      // What comes out is plain JSON: writing it and reading it back changes nothing.
      expect(JSON.parse(JSON.stringify(action))).toEqual(action);
    }
  });

  it.each<[string, unknown, GridAction]>([
    ['not an object', 'open_url', { type: 'none' }],
    ['no type', { url: 'https://a.example' }, { type: 'none' }],
    ['an unknown type', { type: 'Open_Url', url: 'https://a.example' }, { type: 'none' }],
    ['a type inherited from Object', { type: 'hasOwnProperty' }, { type: 'none' }],
    ['none with extra keys', { type: 'none', delta: 4 }, { type: 'none' }],
    ['delta kept without rounding or clamping', { type: 'brightness_adjust', delta: -250.5 }, { type: 'brightness_adjust', delta: -250.5 }],
    ['missing delta', { type: 'brightness_adjust' }, { type: 'brightness_adjust', delta: 0 }],
    ['numeric text delta', { type: 'brightness_adjust', delta: '12' }, { type: 'brightness_adjust', delta: 12 }],
    ['delta that is no number', { type: 'brightness_adjust', delta: 'up' }, { type: 'brightness_adjust', delta: 0 }],
    ['missing value', { type: 'brightness_set' }, { type: 'brightness_set', value: 0 }],
    ['url that is no text', { type: 'open_url', url: 42 }, { type: 'open_url', url: '' }],
    ['args keep only texts, in order', { type: 'launch_app', command: 'ls', args: ['-l', 3, null, '/tmp'] }, { type: 'launch_app', command: 'ls', args: ['-l', '/tmp'] }],
    ['missing args', { type: 'launch_app', command: 'ls' }, { type: 'launch_app', command: 'ls', args: [] }],
    ['variable name through the name field rules', { type: 'set_variable', name: 'my var-1', value: 'on' }, { type: 'set_variable', name: 'MYVAR1', value: 'on' }],
    ['script_id read', { type: 'run_script', script_id: 'script-1' }, { type: 'run_script', scriptId: 'script-1' }],
    ['scriptId wins over script_id', { type: 'run_script', scriptId: 'a', script_id: 'b' }, { type: 'run_script', scriptId: 'a' }],
    ['script_id when scriptId is no text', { type: 'run_script', scriptId: 7, script_id: 'b' }, { type: 'run_script', scriptId: 'b' }],
  ])('single-step action: %s', (_, raw, expected) => {
    expect(normalizeGridAction(raw)).toEqual(expected);
  });

  it('cuts a variable value to 4096 code points without splitting an emoji', () => {
    const value = `${'a'.repeat(4095)}😀😀`;
    const action = normalizeGridAction({ type: 'set_variable', name: 'X', value });
    expect(action).toEqual({ type: 'set_variable', name: 'X', value: `${'a'.repeat(4095)}😀` });
  });

  it('reads snake-case keys of the multi-step types and sends only camel-case ones', () => {
    const action = normalizeGridAction({
      type: 'multi_action_switch',
      on_steps: [{ delay_ms: 250, action: { type: 'run_script', script_id: 's' } }],
      off_steps: [{ delayMs: 5, action: { type: 'brightness_set', value: 10 } }],
      initial_state_on: true,
    });
    expect(action).toEqual({
      type: 'multi_action_switch',
      onSteps: [{ delayMs: 250, action: { type: 'run_script', scriptId: 's' } }],
      offSteps: [{ delayMs: 5, action: { type: 'brightness_set', value: 10 } }],
      initialStateOn: true,
    });
    expect(JSON.stringify(action)).not.toMatch(/_steps|delay_ms|script_id|initial_state_on/);
  });

  it('prefers the camel-case key when both are present', () => {
    const action = normalizeGridAction({
      type: 'multi_action_switch',
      onSteps: [step({ type: 'open_url', url: 'https://on.example' })],
      on_steps: [step({ type: 'open_url', url: 'https://snake.example' })],
      initialStateOn: false,
      initial_state_on: true,
    });
    expect(action).toMatchObject({ onSteps: [{ action: { url: 'https://on.example' } }], initialStateOn: false });
  });

  it.each([
    ['a received empty list', { type: 'multi_action', steps: [] }],
    ['no steps at all', { type: 'multi_action' }],
    ['steps that are no list', { type: 'multi_action', steps: { 0: {} } }],
  ])('a multi action always has one step at least: %s', (_, raw) => {
    expect(normalizeGridAction(raw)).toEqual({ type: 'multi_action', steps: [{ delayMs: 0, action: { type: 'none' } }] });
  });

  it('gives a switch without fields one default step per list and the off state', () => {
    expect(normalizeGridAction({ type: 'multi_action_switch' })).toEqual(createDefaultAction('multi_action_switch'));
  });

  it('turns a multi-step action nested in a step into "none"', () => {
    const nested = { type: 'multi_action', steps: [step({ type: 'brightness_set', value: 1 })] };
    const action = normalizeGridAction({
      type: 'multi_action',
      steps: [step(nested), step({ type: 'multi_action_switch' }), step({ type: 'brightness_set', value: 1 })],
    });
    expect(action).toEqual({
      type: 'multi_action',
      steps: [step({ type: 'none' }), step({ type: 'none' }), step({ type: 'brightness_set', value: 1 })],
    });
  });

  it('keeps only the first 24 of 30 steps', () => {
    const steps = Array.from({ length: 30 }, (_, index) => step({ type: 'brightness_set', value: index }));
    const action = normalizeGridAction({ type: 'multi_action', steps });
    expect(action.type === 'multi_action' && action.steps.map((s) => (s.action as { value: number }).value)).toEqual(
      Array.from({ length: 24 }, (_, index) => index),
    );
  });

  it.each<[string, unknown, number]>([
    ['delay_ms above the limit, with a fraction', { delay_ms: 70000.9 }, 60000],
    ['a fraction rounded down', { delayMs: 12.9 }, 12],
    ['a negative delay', { delayMs: -5 }, 0],
    ['a delay that is no number', { delayMs: 'soon' }, 0],
    ['an infinite delay', { delayMs: Number.POSITIVE_INFINITY }, 0],
    ['a numeric text', { delayMs: '250' }, 250],
    ['delayMs wins over delay_ms', { delayMs: 10, delay_ms: 20 }, 10],
    ['null delayMs falls back to delay_ms', { delayMs: null, delay_ms: 20 }, 20],
    ['no delay', {}, 0],
  ])('step delay: %s', (_, raw, expected) => {
    expect(normalizeActionStep({ ...(raw as object), action: { type: 'none' } }).delayMs).toBe(expected);
  });

  it('gives a step that is not an object the default step', () => {
    expect(normalizeActionStep('x')).toEqual({ delayMs: 0, action: { type: 'none' } });
    expect(normalizeStepDelayMs(undefined)).toBe(0);
  });

  it('never changes its input', () => {
    const raw = {
      type: 'multi_action_switch',
      on_steps: [{ delay_ms: 70000, action: { type: 'set_variable', name: 'a b', value: 'v' } }],
    };
    const before = JSON.stringify(raw);
    normalizeGridAction(raw);
    expect(JSON.stringify(raw)).toBe(before);
  });

  it('gives back every normalised action of every type unchanged (round trip)', () => {
    const samples: GridAction[] = [
      { type: 'none' },
      { type: 'brightness_adjust', delta: -10 },
      { type: 'brightness_set', value: 75 },
      { type: 'open_url', url: 'https://tolvex.app/x?y=1' },
      { type: 'launch_app', command: '/usr/bin/env', args: ['a b', 'c'] },
      { type: 'set_variable', name: 'MODE_2', value: 'dark 🌙' },
      { type: 'run_script', scriptId: 'script-1' },
      { type: 'multi_action', steps: [step({ type: 'open_url', url: 'https://a.example' }, 100)] },
      {
        type: 'multi_action_switch',
        onSteps: [step({ type: 'brightness_set', value: 0 })],
        offSteps: [step({ type: 'brightness_set', value: 100 }, 60000)],
        initialStateOn: true,
      },
    ];
    expect(samples.map((sample) => sample.type)).toEqual(GRID_ACTION_TYPES);
    for (const sample of samples) {
      const sent = JSON.parse(JSON.stringify(normalizeGridAction(sample)));
      expect(sent).toEqual(sample);
      expect(normalizeGridAction(sent)).toEqual(sample);
      expect(Object.keys(normalizeGridAction(sample))[0]).toBe('type');
    }
  });
});

describe('action type registry', () => {
  it('holds the nine types in the order of the type choice, with their option texts', () => {
    expect(GRID_ACTION_TYPES.map((type) => [type, ACTION_TYPES[type].optionLabel])).toEqual([
      ['none', 'No action'],
      ['brightness_adjust', 'Adjust brightness'],
      ['brightness_set', 'Set brightness'],
      ['open_url', 'Open URL'],
      ['launch_app', 'Launch app/command'],
      ['set_variable', 'Set variable'],
      ['run_script', 'Run script'],
      ['multi_action', 'Multi action (sequence)'],
      ['multi_action_switch', 'Multi action switch (toggle)'],
    ]);
    expect(GRID_LEAF_ACTION_TYPES).toEqual(GRID_ACTION_TYPES.slice(0, 7));
  });

  it('has defaults that normalise to themselves', () => {
    for (const type of GRID_ACTION_TYPES) {
      expect(normalizeGridAction(actionFactory[type])).toEqual(actionFactory[type]);
    }
  });

  it('holds the defaults of the two factories', () => {
    expect(leafActionFactory).toEqual({
      none: { type: 'none' },
      brightness_adjust: { type: 'brightness_adjust', delta: 10 },
      brightness_set: { type: 'brightness_set', value: 50 },
      open_url: { type: 'open_url', url: 'https://tolvex.app' },
      launch_app: { type: 'launch_app', command: '', args: [] },
      set_variable: { type: 'set_variable', name: '', value: '' },
      run_script: { type: 'run_script', scriptId: '' },
    });
    expect(actionFactory.multi_action).toEqual({ type: 'multi_action', steps: [{ delayMs: 0, action: { type: 'none' } }] });
    expect(actionFactory.multi_action_switch).toEqual({
      type: 'multi_action_switch',
      onSteps: [{ delayMs: 0, action: { type: 'none' } }],
      offSteps: [{ delayMs: 0, action: { type: 'none' } }],
      initialStateOn: false,
    });
  });

  it('hands out copies only: changing one leaves the factory as it was', () => {
    const created = createDefaultAction('multi_action');
    created.steps.push({ delayMs: 5, action: { type: 'none' } });
    const copied = cloneGridAction(actionFactory.launch_app);
    (copied as { args: string[] }).args.push('x');
    expect(actionFactory.multi_action.steps).toHaveLength(1);
    expect(actionFactory.launch_app.args).toEqual([]);
    expect(() => (actionFactory.launch_app.args as string[]).push('y')).toThrow();
  });

  it.each<[unknown, boolean]>([
    ['none', true],
    ['run_script', true],
    ['multi_action', false],
    ['multi_action_switch', false],
    ['press', false],
    ['valueOf', false],
    [undefined, false],
  ])('isGridLeafActionType(%j) is %s', (type, expected) => {
    expect(isGridLeafActionType(type)).toBe(expected);
    expect(isGridLeafAction({ type })).toBe(expected);
  });

  it.each<[GridAction, string]>([
    [{ type: 'none' }, 'No action'],
    [{ type: 'brightness_adjust', delta: 10 }, 'Brightness +10'],
    [{ type: 'brightness_adjust', delta: 0 }, 'Brightness 0'],
    [{ type: 'brightness_adjust', delta: -5 }, 'Brightness -5'],
    [{ type: 'brightness_set', value: 50 }, 'Brightness 50%'],
    [{ type: 'open_url', url: 'x' }, 'Open URL'],
    [{ type: 'launch_app', command: 'x', args: [] }, 'Launch app'],
    [{ type: 'set_variable', name: 'A', value: '' }, 'Set Variable'],
    [{ type: 'run_script', scriptId: 's' }, 'Run Script'],
    [createDefaultAction('multi_action'), 'Multi Action (1)'],
    [createDefaultAction('multi_action_switch'), 'Multi Action Switch'],
    [{ type: 'something_else' } as unknown as GridAction, 'Multi Action Switch'],
  ])('actionLabel of %j', (action, expected) => {
    expect(actionLabel(action)).toBe(expected);
  });
});

describe('step lists and launch arguments', () => {
  it('ensureStepList keeps a list with steps and fills an empty one', () => {
    const steps = [{ delayMs: 3, action: { type: 'none' as const } }];
    expect(ensureStepList(steps)).toBe(steps);
    expect(ensureStepList([])).toEqual([{ delayMs: 0, action: { type: 'none' } }]);
  });

  it.each<[string, string[]]>([
    ['--a', ['--a']],
    ['--a,', ['--a']],
    ['--a, --b', ['--a', '--b']],
    [' , ,x , ', ['x']],
    ['', []],
    ['a b,c', ['a b', 'c']],
  ])('parseArgs(%j)', (text, expected) => {
    expect(parseArgs(text)).toEqual(expected);
  });

  it('formats arguments joined by a comma and a blank', () => {
    expect(formatArgs(['--a', '--b'])).toBe('--a, --b');
    expect(formatArgs(parseArgs('--a,'))).toBe('--a');
  });
});
