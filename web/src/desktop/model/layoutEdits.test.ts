import { describe, expect, it } from 'vitest';
import { normalizeGridButton, normalizeGridStore } from '../../core/grid';
import type { GridAction, GridActionStep, GridLayout, GridLayoutStore } from '../../core/types';
import {
  actionOfNewType,
  addStep,
  appendLayoutCopy,
  clampSelection,
  patchActionAt,
  patchStepList,
  patchTriggerAction,
  removeLayout,
  removeStep,
  renamedName,
  resizedGrid,
  sizeFieldValue,
} from './layoutEdits';

const labels = (grid: GridLayout) => grid.buttons.map((button) => button.label);

// A store of one layout "a" with the given buttons, normalised as the editor holds it.
function storeWithButtons(columns: number, rows: number, buttons: unknown[]): GridLayoutStore {
  const layout = { version: 1, columns, rows, style: { backgroundColor: '#123', backgroundMediaUrl: '' }, buttons };
  return normalizeGridStore({ version: 1, activeLayoutId: 'a', layouts: [{ id: 'a', name: 'A', layout }] });
}

function gridOf(columns: number, rows: number): GridLayout {
  const buttons = Array.from({ length: columns * rows }, (_, index) => ({
    label: `Button ${index + 1}`,
    action: { type: 'brightness_adjust', delta: index + 1 },
  }));
  return storeWithButtons(columns, rows, buttons).layouts[0].layout;
}

const storeOf = (...ids: string[]): GridLayoutStore =>
  normalizeGridStore({
    version: 1,
    activeLayoutId: ids[0],
    layouts: ids.map((id) => ({ id, name: id.toUpperCase(), layout: gridOf(2, 1) })),
  });

describe('resizing a grid', () => {
  it.each<[string, number, number, number, number, string[]]>([
    ['4 x 4 to 3 x 3 keeps buttons 1 to 9', 3, 3, 3, 3, Array.from({ length: 9 }, (_, i) => `Button ${i + 1}`)],
    ['4 x 4 to 5 x 4 appends Button 17 to 20', 5, 4, 5, 4, Array.from({ length: 20 }, (_, i) => `Button ${i + 1}`)],
    ['0 and 9 are clamped to 1 x 8', 0, 9, 1, 8, Array.from({ length: 8 }, (_, i) => `Button ${i + 1}`)],
    ['2.7 is floored', 2.7, 2.7, 2, 2, ['Button 1', 'Button 2', 'Button 3', 'Button 4']],
    ['a value that is not finite keeps the current count', Number.NaN, Infinity, 4, 4, Array.from({ length: 16 }, (_, i) => `Button ${i + 1}`)],
  ])('%s', (_case, columns, rows, expectedColumns, expectedRows, expectedLabels) => {
    const grid = gridOf(4, 4);
    const resized = resizedGrid(grid, columns, rows);
    expect([resized.columns, resized.rows]).toEqual([expectedColumns, expectedRows]);
    expect(labels(resized)).toEqual(expectedLabels);
    // Style and version stay; kept buttons keep their actions.
    expect(resized.style).toBe(grid.style);
    expect(resized.version).toBe(1);
    expect(resized.buttons[0].action).toEqual({ type: 'brightness_adjust', delta: 1 });
  });

  it('moves buttons row by row when only the column count changes', () => {
    // The list order stays: Button 4 (row 1, column 4 of 4 x 4) wraps to row 2, column 1 of 3 x 4,
    // and Button 5 (row 2, column 1) moves to row 2, column 2. Kept by row and column instead,
    // Button 4 would be dropped and Button 5 would sit at index 3.
    const resized = resizedGrid(gridOf(4, 4), 3, 4);
    const indexOf = (label: string) => resized.buttons.findIndex((button) => button.label === label);
    expect([resized.columns, resized.rows]).toEqual([3, 4]);
    expect(indexOf('Button 4')).toBe(3);
    expect(indexOf('Button 5')).toBe(4);
    expect(indexOf('Button 12')).toBe(11);
    expect(indexOf('Button 13')).toBe(-1);
  });

  it('gives new buttons no action and the default style', () => {
    const added = resizedGrid(gridOf(4, 4), 5, 4).buttons[16];
    expect(added).toEqual(normalizeGridButton({ label: 'Button 17', action: { type: 'none' } }, 16));
    expect(added.interactions.onTap).toBeNull();
  });
});

describe('size and name fields', () => {
  it.each<[string, number | null]>([
    ['', 0],
    ['  ', 0],
    ['3', 3],
    ['2.7', 2.7],
    ['1e999', null],
    ['abc', null],
  ])('size field %j reads as %s', (text, expected) => {
    expect(sizeFieldValue(text)).toBe(expected);
  });

  it.each<[string, string | null]>([
    ['   ', null],
    ['  Studio  ', 'Studio'],
    [`${'😀'.repeat(48)}x`, '😀'.repeat(48)],
  ])('rename %j gives %j', (text, expected) => {
    expect(renamedName(text)).toBe(expected);
  });
});

describe('creating and removing layouts', () => {
  it('appends a deep copy under a new id and keeps the active layout', () => {
    const store = storeOf('l1', 'l2', 'l3');
    const base = store.layouts[1].layout;
    const { store: next, layout } = appendLayoutCopy(store, base, '  Live  ', 'new-id');
    expect(next.layouts.map((saved) => saved.id)).toEqual(['l1', 'l2', 'l3', 'new-id']);
    expect(next.activeLayoutId).toBe('l1');
    expect(layout).toMatchObject({ id: 'new-id', name: 'Live' });
    expect(layout.layout).toEqual(base);
    expect(layout.layout.buttons[0]).not.toBe(base.buttons[0]);
    // An empty name becomes the next number.
    expect(appendLayoutCopy(store, base, '   ', 'x').layout.name).toBe('Layout 4');
  });

  it.each<[string, string[], string, string, string, string[]]>([
    ['the active first layout: the next becomes active and opens', ['l1', 'l2', 'l3'], 'l1', 'l1', 'l2', ['l2', 'l3']],
    ['the last while the first is active: the first stays active', ['l1', 'l2', 'l3'], 'l1', 'l3', 'l1', ['l1', 'l2']],
  ])('deleting %s', (_case, ids, active, deleted, expectedNext, expectedIds) => {
    const store = { ...storeOf(...ids), activeLayoutId: active };
    const removed = removeLayout(store, deleted)!;
    expect(removed.nextId).toBe(expectedNext);
    expect(removed.store.activeLayoutId).toBe(expectedNext === 'l2' ? 'l2' : active);
    expect(removed.store.layouts.map((saved) => saved.id)).toEqual(expectedIds);
  });

  it('refuses to delete the last layout', () => {
    expect(removeLayout(storeOf('only'), 'only')).toBeNull();
  });
});

describe('the selected key', () => {
  it.each<[number | null, number, number | null]>([
    [null, 4, null],
    [2, 4, 2],
    [7, 4, 3],
    [0, 0, null],
  ])('%s within %i keys is %s', (index, count, expected) => {
    expect(clampSelection(index, count)).toBe(expected);
  });
});

describe("patching a trigger's action", () => {
  const stored = normalizeGridButton(
    {
      label: 'K',
      action: { type: 'brightness_set', value: 40 },
      interactions: { onTap: { type: 'brightness_set', value: 80 }, onPress: { type: 'open_url', url: 'https://p' } },
    },
    0,
  );
  const toUrl = (): GridAction => ({ type: 'open_url', url: 'https://x' });

  it.each<[string, 'onTap' | 'onHold' | 'onRelease', boolean]>([
    ['tap', 'onTap', true],
    ['hold', 'onHold', false],
    ['release', 'onRelease', false],
  ])('%s changes %s, and the main action too: %s', (trigger, interaction, changesMain) => {
    const next = patchTriggerAction(stored, trigger, toUrl);
    expect(next.interactions[interaction]).toEqual(toUrl());
    expect(next.action).toEqual(changesMain ? toUrl() : stored.action);
    // The press action is carried along untouched.
    expect(next.interactions.onPress).toEqual({ type: 'open_url', url: 'https://p' });
  });

  it('reads the tap action from onTap when it differs from the main action', () => {
    let seen: GridAction | null = null;
    patchTriggerAction(stored, 'tap', (action) => {
      seen = action;
      return action;
    });
    expect(seen).toEqual({ type: 'brightness_set', value: 80 });
  });

  it('writes an explicit "none" for a trigger set back to "No action", and nothing for an unchanged one', () => {
    expect(patchTriggerAction(stored, 'hold', (action) => action)).toBe(stored);
    const set = patchTriggerAction(stored, 'hold', toUrl);
    expect(patchTriggerAction(set, 'hold', () => ({ type: 'none' })).interactions.onHold).toEqual({ type: 'none' });
  });
});

describe('new actions of a type', () => {
  it.each<[string, { scripts: { id: string }[]; variableNames: string[] }, GridAction]>([
    ['run_script', { scripts: [{ id: 's-newest' }, { id: 's-old' }], variableNames: [] }, { type: 'run_script', scriptId: 's-newest' }],
    ['run_script', { scripts: [], variableNames: [] }, { type: 'run_script', scriptId: '' }],
    ['set_variable', { scripts: [], variableNames: ['LAMP', 'MODE'] }, { type: 'set_variable', name: 'LAMP', value: '' }],
    ['set_variable', { scripts: [], variableNames: [] }, { type: 'set_variable', name: '', value: '' }],
    ['launch_app', { scripts: [], variableNames: [] }, { type: 'launch_app', command: '', args: [] }],
    ['multi_action', { scripts: [], variableNames: [] }, { type: 'multi_action', steps: [{ delayMs: 0, action: { type: 'none' } }] }],
  ])('%s with %j', (type, choices, expected) => {
    expect(actionOfNewType(type as GridAction['type'], choices)).toEqual(expected);
  });
});

describe('step lists', () => {
  const steps = (count: number): GridActionStep[] =>
    Array.from({ length: count }, (_, index) => ({ delayMs: index, action: { type: 'none' } }));
  const sequence = (count: number): GridAction => ({ type: 'multi_action', steps: steps(count) });

  it.each<[string, number, (list: GridActionStep[]) => GridActionStep[], number]>([
    ['adding to 1 step', 1, addStep, 2],
    ['adding to 24 steps changes nothing', 24, addStep, 24],
    ['removing the only step changes nothing', 1, (list) => removeStep(list, 0), 1],
    ['removing from 24 steps', 24, (list) => removeStep(list, 5), 23],
    ['a change that empties the list leaves one default step', 3, () => [], 1],
    ['a change that overfills the list keeps the first 24', 24, (list) => [...list, ...steps(5)], 24],
  ])('%s', (_case, count, change, expected) => {
    const changed = patchStepList(sequence(count), 'steps', change);
    const list = (changed as { steps: GridActionStep[] }).steps;
    expect(list).toHaveLength(expected);
    if (expected === 1 && count === 3) expect(list).toEqual([{ delayMs: 0, action: { type: 'none' } }]);
  });

  it('changes one list of a switch and leaves the other, and ignores a list of the other kind', () => {
    const toggle: GridAction = { type: 'multi_action_switch', onSteps: steps(2), offSteps: steps(1), initialStateOn: true };
    const changed = patchStepList(toggle, 'offSteps', addStep);
    expect(changed).toMatchObject({ onSteps: steps(2), initialStateOn: true });
    expect((changed as { offSteps: unknown[] }).offSteps).toHaveLength(2);
    expect(patchStepList(toggle, 'steps', addStep)).toBe(toggle);
    expect(patchStepList(sequence(1), 'onSteps', addStep)).toEqual(sequence(1));
  });
});

describe('patching the action at an address', () => {
  const store = storeWithButtons(1, 1, [
    {
      label: 'K',
      action: { type: 'multi_action_switch', onSteps: [{ delayMs: 0, action: { type: 'launch_app', command: 'a', args: ['x'] } }], offSteps: [] },
    },
  ]);
  const at = { layoutId: 'a', buttonIndex: 0, trigger: 'tap', step: { list: 'onSteps' as const, index: 0 } };

  it("changes a step's action in place and shares what it did not change", () => {
    const next = patchActionAt(store, at, (action) => ({ ...action, command: '/usr/bin/code' }) as GridAction);
    const action = next.layouts[0].layout.buttons[0].action as Extract<GridAction, { type: 'multi_action_switch' }>;
    expect(action.onSteps[0].action).toEqual({ type: 'launch_app', command: '/usr/bin/code', args: ['x'] });
    expect(action.offSteps).toEqual([{ delayMs: 0, action: { type: 'none' } }]);
    expect(next.layouts[0].layout.buttons[0].interactions.onTap).toEqual(action);
  });

  it.each<[string, typeof at]>([
    ['a layout that is gone', { ...at, layoutId: 'gone' }],
    ['a key that is gone', { ...at, buttonIndex: 3 }],
    ['a step that is gone', { ...at, step: { list: 'onSteps', index: 4 } }],
  ])('returns the store itself for %s', (_case, address) => {
    expect(patchActionAt(store, address, () => ({ type: 'none' }))).toBe(store);
  });

  it('never puts a step list into a step', () => {
    expect(patchActionAt(store, at, () => ({ type: 'multi_action', steps: [] }))).toBe(store);
  });
});
