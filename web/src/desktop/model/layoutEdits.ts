// The edits of the layout editor as pure functions of the store copy: creating, renaming,
// resizing and deleting layouts, and changing one key, one trigger's action or one step list. Each
// returns a new value and shares everything it did not change, so a keystroke costs no deep copy of
// the store. An edit whose target has gone (a key or an action replaced meanwhile) returns its input
// unchanged, which the model takes as "nothing to do".
import { createDefaultAction, createDefaultGridActionStep, ensureStepList } from '../../core/actions';
import {
  MAX_LAYOUT_COLUMNS,
  MAX_LAYOUT_ROWS,
  MAX_MULTI_ACTION_STEPS,
  MIN_LAYOUT_COLUMNS,
  MIN_LAYOUT_ROWS,
} from '../../core/constants';
import { actionForTrigger, cloneGridLayout, resizeGridButtons, setButtonTriggerAction } from '../../core/grid';
import type {
  GridAction,
  GridActionStep,
  GridActionType,
  GridButton,
  GridLayout,
  GridButtonStyle,
  GridLayoutStore,
  GridLayoutStyle,
  GridLeafAction,
  GridLeafActionType,
  SavedGridLayout,
  UserScript,
} from '../../core/types';
import { clampDimension, cutCodePoints } from '../../core/values';
import { ASSET_URL_MAX_LENGTH } from './useAssetUrlPicker';

export const LAYOUT_NAME_MAX_LENGTH = 48;
export const BACKGROUND_COLOR_MAX_LENGTH = 32;

// ---- Layouts ----

// The name the create dialog proposes: the next number after the layouts there are.
export function proposedLayoutName(store: GridLayoutStore | null): string {
  return `Layout ${(store?.layouts.length ?? 0) + 1}`;
}

// A new saved layout: a deep copy of `base` under a new id, appended last; the active layout stays.
export function appendLayoutCopy(
  store: GridLayoutStore,
  base: GridLayout,
  name: string,
  id: string,
): { store: GridLayoutStore; layout: SavedGridLayout } {
  const trimmed = cutCodePoints(name, LAYOUT_NAME_MAX_LENGTH).trim();
  const layout: SavedGridLayout = {
    id,
    name: trimmed === '' ? proposedLayoutName(store) : trimmed,
    layout: cloneGridLayout(base),
  };
  return { store: { ...store, layouts: [...store.layouts, layout] }, layout };
}

function mapLayout(store: GridLayoutStore, id: string, change: (saved: SavedGridLayout) => SavedGridLayout) {
  let changed = false;
  const layouts = store.layouts.map((saved) => {
    if (saved.id !== id) return saved;
    const next = change(saved);
    if (next !== saved) changed = true;
    return next;
  });
  return changed ? { ...store, layouts } : store;
}

export function renameLayout(store: GridLayoutStore, id: string, name: string): GridLayoutStore {
  return mapLayout(store, id, (saved) => ({ ...saved, name }));
}

// The rename dialog's name: cut, then trimmed; null when nothing is left.
export function renamedName(text: string): string | null {
  const name = cutCodePoints(text, LAYOUT_NAME_MAX_LENGTH).trim();
  return name === '' ? null : name;
}

// Replaces the grid of one saved layout.
export function updateLayoutGrid(store: GridLayoutStore, id: string, change: (grid: GridLayout) => GridLayout) {
  return mapLayout(store, id, (saved) => {
    const layout = change(saved.layout);
    return layout === saved.layout ? saved : { ...saved, layout };
  });
}

// A size field's number: empty reads as 0; null when the text is not a finite number.
export function sizeFieldValue(text: string): number | null {
  const value = text.trim() === '' ? 0 : Number(text);
  return Number.isFinite(value) ? value : null;
}

// The grid at a new size. Buttons follow their list index read row by row, so a new column count
// moves the remaining buttons to other rows; buttons past the new count go with their actions.
export function resizedGrid(grid: GridLayout, columns: number, rows: number): GridLayout {
  const c = clampDimension(columns, MIN_LAYOUT_COLUMNS, MAX_LAYOUT_COLUMNS, grid.columns);
  const r = clampDimension(rows, MIN_LAYOUT_ROWS, MAX_LAYOUT_ROWS, grid.rows);
  return { ...grid, columns: c, rows: r, buttons: resizeGridButtons(grid.buttons, c * r) };
}

// Removes a layout; when it was the active one, the first other layout becomes active. Null when it
// is the last layout (or not there), with the id that the editor opens next otherwise.
export function removeLayout(store: GridLayoutStore, id: string): { store: GridLayoutStore; nextId: string } | null {
  if (store.layouts.length < 2) return null;
  const next = store.layouts.find((saved) => saved.id !== id);
  if (!next || !store.layouts.some((saved) => saved.id === id)) return null;
  return {
    store: {
      ...store,
      layouts: store.layouts.filter((saved) => saved.id !== id),
      activeLayoutId: store.activeLayoutId === id ? next.id : store.activeLayoutId,
    },
    nextId: next.id,
  };
}

// ---- Backgrounds (of a key or of the deck) ----

// A colour empties the medium and a medium the colour.
export function withBackgroundColor<S extends GridLayoutStyle | GridButtonStyle>(style: S, color: string): S {
  return { ...style, backgroundColor: cutCodePoints(color, BACKGROUND_COLOR_MAX_LENGTH), backgroundMediaUrl: '' };
}

export function withBackgroundMedia<S extends GridLayoutStyle | GridButtonStyle>(style: S, url: string): S {
  return { ...style, backgroundColor: '', backgroundMediaUrl: cutCodePoints(url, ASSET_URL_MAX_LENGTH) };
}

export function withoutBackground<S extends GridLayoutStyle | GridButtonStyle>(style: S): S {
  return { ...style, backgroundColor: '', backgroundMediaUrl: '' };
}

// ---- Keys ----

// The selected key kept within the open layout: lowered to the last key, none without keys.
export function clampSelection(index: number | null, count: number): number | null {
  if (index === null || count <= 0) return null;
  return Math.min(index, count - 1);
}

export function patchButton(grid: GridLayout, index: number, change: (button: GridButton) => GridButton): GridLayout {
  const button = grid.buttons[index];
  if (!button) return grid;
  const next = change(button);
  if (next === button) return grid;
  const buttons = grid.buttons.slice();
  buttons[index] = next;
  return { ...grid, buttons };
}

// Where an action lives: a trigger of a key, and for a step's action the list and the step.
export type StepListKey = 'steps' | 'onSteps' | 'offSteps';

export interface ActionAddress {
  layoutId: string;
  buttonIndex: number;
  trigger: string;
  step?: { list: StepListKey; index: number };
}

function stepListOf(action: GridAction, list: StepListKey): GridActionStep[] | null {
  if (list === 'steps') return action.type === 'multi_action' ? action.steps : null;
  if (action.type !== 'multi_action_switch') return null;
  return list === 'onSteps' ? action.onSteps : action.offSteps;
}

// A step list after a change: 1 to 24 steps, so the list can never be emptied or overfilled.
export function boundedSteps(steps: GridActionStep[]): GridActionStep[] {
  return ensureStepList(steps.slice(0, MAX_MULTI_ACTION_STEPS));
}

// Changes one step list of a sequence or a switch; any other action (or the other kind's list) is
// left as it is.
export function patchStepList(
  action: GridAction,
  list: StepListKey,
  change: (steps: GridActionStep[]) => GridActionStep[],
): GridAction {
  const steps = stepListOf(action, list);
  if (!steps) return action;
  const next = change(steps);
  if (next === steps) return action;
  return { ...action, [list]: boundedSteps(next) } as GridAction;
}

export function patchTriggerAction(
  button: GridButton,
  trigger: string,
  change: (action: GridAction) => GridAction,
): GridButton {
  const action = actionForTrigger(button, trigger);
  const next = change(action);
  return next === action ? button : setButtonTriggerAction(button, trigger, next);
}

// Changes the action at an address. A step's action stays a single-step action.
export function patchActionAt(
  store: GridLayoutStore,
  address: ActionAddress,
  change: (action: GridAction) => GridAction,
): GridLayoutStore {
  const { step } = address;
  const atTrigger = step
    ? (action: GridAction) =>
        patchStepList(action, step.list, (steps) => {
          const current = steps[step.index];
          if (!current) return steps;
          const next = change(current.action);
          if (next === current.action || !isLeaf(next)) return steps;
          return withStep(steps, step.index, { ...current, action: next });
        })
    : change;
  return updateLayoutGrid(store, address.layoutId, (grid) =>
    patchButton(grid, address.buttonIndex, (button) => patchTriggerAction(button, address.trigger, atTrigger)),
  );
}

function isLeaf(action: GridAction): action is GridLeafAction {
  return action.type !== 'multi_action' && action.type !== 'multi_action_switch';
}

// ---- Step lists ----

function withStep(steps: GridActionStep[], index: number, step: GridActionStep): GridActionStep[] {
  const next = steps.slice();
  next[index] = step;
  return next;
}

export function addStep(steps: GridActionStep[]): GridActionStep[] {
  return steps.length >= MAX_MULTI_ACTION_STEPS ? steps : [...steps, createDefaultGridActionStep()];
}

export function removeStep(steps: GridActionStep[], index: number): GridActionStep[] {
  return steps.length <= 1 || !steps[index] ? steps : steps.filter((_, position) => position !== index);
}

export function setStepDelay(steps: GridActionStep[], index: number, delayMs: number): GridActionStep[] {
  const step = steps[index];
  return step ? withStep(steps, index, { ...step, delayMs }) : steps;
}

// ---- New actions ----

export interface ActionChoices {
  scripts: readonly Pick<UserScript, 'id'>[];
  variableNames: readonly string[];
}

// The action a type choice puts in place: a script or variable action links the first one there
// is; every other type starts from its default. Nothing of the old action is carried over.
export function actionOfNewType(type: GridActionType, choices: ActionChoices): GridAction {
  if (type === 'run_script') return { type: 'run_script', scriptId: choices.scripts[0]?.id ?? '' };
  if (type === 'set_variable') return { type: 'set_variable', name: choices.variableNames[0] ?? '', value: '' };
  return createDefaultAction(type);
}

export function leafActionOfNewType(type: GridLeafActionType, choices: ActionChoices): GridLeafAction {
  return actionOfNewType(type, choices) as GridLeafAction;
}
