// The nine action types in one registry: each entry holds the text of the type choice, the
// default action, the normaliser and the one-line description. The type choice, the factories, the
// normalisers and the labels all read this table, so a type changes in one place. The editors add
// their component per type in a table typed by `GridActionType`, which keeps them complete.
import {
  MAX_MULTI_ACTION_DELAY_MS,
  MAX_MULTI_ACTION_STEPS,
  PRODUCT_WEBSITE_URL,
  VARIABLE_VALUE_MAX_LENGTH,
} from './constants';
import { normalizeVariableNameInput } from './input';
import type {
  ActionOfType,
  GridAction,
  GridActionStep,
  GridActionType,
  GridLeafAction,
  GridLeafActionType,
} from './types';
import {
  clampDimension,
  cloneJson,
  cutCodePoints,
  hasOwn,
  isMissing,
  isRecord,
  listOr,
  numberOr,
  textOr,
} from './values';

export interface ActionTypeEntry<T extends GridActionType> {
  type: T;
  // Text of the type choice in the action editors.
  optionLabel: string;
  // True for the seven single-step types that a step may hold.
  isLeaf: boolean;
  // The default action of this type; handed out only as a deep copy.
  defaultAction: Readonly<ActionOfType<T>>;
  // Builds the action from a received object whose "type" is this type.
  normalize(raw: Record<string, unknown>): ActionOfType<T>;
  // One-line description of an action of this type.
  describe(action: ActionOfType<T>): string;
}

type ActionTypeRegistry = { readonly [T in GridActionType]: ActionTypeEntry<T> };

// The first key that is present (not null or absent), or undefined.
function firstPresent(raw: Record<string, unknown>, ...keys: string[]): unknown {
  for (const key of keys) {
    if (!isMissing(raw[key])) return raw[key];
  }
  return undefined;
}

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

export function normalizeStepDelayMs(value: unknown): number {
  return clampDimension(value, 0, MAX_MULTI_ACTION_DELAY_MS, 0);
}

export function createDefaultGridActionStep(): GridActionStep {
  return { delayMs: 0, action: { type: 'none' } };
}

export function normalizeActionStep(raw: unknown): GridActionStep {
  if (!isRecord(raw)) return createDefaultGridActionStep();
  return {
    delayMs: normalizeStepDelayMs(numberOr(firstPresent(raw, 'delayMs', 'delay_ms'), 0)),
    action: normalizeLeafAction(raw.action),
  };
}

export function normalizeActionSteps(raw: unknown): GridActionStep[] {
  return listOr(raw).map(normalizeActionStep).slice(0, MAX_MULTI_ACTION_STEPS);
}

export function ensureStepList(steps: GridActionStep[]): GridActionStep[] {
  return steps.length > 0 ? steps : [createDefaultGridActionStep()];
}

function normalizedStepList(raw: unknown): GridActionStep[] {
  return ensureStepList(normalizeActionSteps(raw));
}

export const ACTION_TYPES: ActionTypeRegistry = deepFreeze({
  none: {
    type: 'none',
    optionLabel: 'No action',
    isLeaf: true,
    defaultAction: { type: 'none' },
    normalize: () => ({ type: 'none' }),
    describe: () => 'No action',
  },
  brightness_adjust: {
    type: 'brightness_adjust',
    optionLabel: 'Adjust brightness',
    isLeaf: true,
    defaultAction: { type: 'brightness_adjust', delta: 10 },
    normalize: (raw) => ({ type: 'brightness_adjust', delta: numberOr(raw.delta, 0) }),
    describe: (action) => `Brightness ${action.delta > 0 ? '+' : ''}${action.delta}`,
  },
  brightness_set: {
    type: 'brightness_set',
    optionLabel: 'Set brightness',
    isLeaf: true,
    defaultAction: { type: 'brightness_set', value: 50 },
    normalize: (raw) => ({ type: 'brightness_set', value: numberOr(raw.value, 0) }),
    describe: (action) => `Brightness ${action.value}%`,
  },
  open_url: {
    type: 'open_url',
    optionLabel: 'Open URL',
    isLeaf: true,
    defaultAction: { type: 'open_url', url: PRODUCT_WEBSITE_URL },
    normalize: (raw) => ({ type: 'open_url', url: textOr(raw.url) }),
    describe: () => 'Open URL',
  },
  launch_app: {
    type: 'launch_app',
    optionLabel: 'Launch app/command',
    isLeaf: true,
    defaultAction: { type: 'launch_app', command: '', args: [] },
    normalize: (raw) => ({
      type: 'launch_app',
      command: textOr(raw.command),
      args: listOr(raw.args).filter((arg): arg is string => typeof arg === 'string'),
    }),
    describe: () => 'Launch app',
  },
  set_variable: {
    type: 'set_variable',
    optionLabel: 'Set variable',
    isLeaf: true,
    defaultAction: { type: 'set_variable', name: '', value: '' },
    normalize: (raw) => ({
      type: 'set_variable',
      name: normalizeVariableNameInput(raw.name),
      value: cutCodePoints(textOr(raw.value), VARIABLE_VALUE_MAX_LENGTH),
    }),
    describe: () => 'Set Variable',
  },
  run_script: {
    type: 'run_script',
    optionLabel: 'Run script',
    isLeaf: true,
    defaultAction: { type: 'run_script', scriptId: '' },
    normalize: (raw) => ({
      type: 'run_script',
      scriptId: typeof raw.scriptId === 'string' ? raw.scriptId : textOr(raw.script_id),
    }),
    describe: () => 'Run Script',
  },
  multi_action: {
    type: 'multi_action',
    optionLabel: 'Multi action (sequence)',
    isLeaf: false,
    defaultAction: { type: 'multi_action', steps: [createDefaultGridActionStep()] },
    normalize: (raw) => ({ type: 'multi_action', steps: normalizedStepList(raw.steps) }),
    describe: (action) => `Multi Action (${action.steps.length})`,
  },
  multi_action_switch: {
    type: 'multi_action_switch',
    optionLabel: 'Multi action switch (toggle)',
    isLeaf: false,
    defaultAction: {
      type: 'multi_action_switch',
      onSteps: [createDefaultGridActionStep()],
      offSteps: [createDefaultGridActionStep()],
      initialStateOn: false,
    },
    normalize: (raw) => ({
      type: 'multi_action_switch',
      onSteps: normalizedStepList(firstPresent(raw, 'onSteps', 'on_steps')),
      offSteps: normalizedStepList(firstPresent(raw, 'offSteps', 'off_steps')),
      initialStateOn: Boolean(firstPresent(raw, 'initialStateOn', 'initial_state_on') ?? false),
    }),
    describe: () => 'Multi Action Switch',
  },
});

// Every type in the order of the type choice.
export const GRID_ACTION_TYPES = Object.keys(ACTION_TYPES) as GridActionType[];
export const GRID_LEAF_ACTION_TYPES = GRID_ACTION_TYPES.filter(
  (type) => ACTION_TYPES[type].isLeaf,
) as GridLeafActionType[];

export function isGridActionType(type: unknown): type is GridActionType {
  return typeof type === 'string' && hasOwn(ACTION_TYPES, type);
}

export function isGridLeafActionType(type: unknown): type is GridLeafActionType {
  return isGridActionType(type) && ACTION_TYPES[type].isLeaf;
}

export function isGridLeafAction(action: unknown): action is GridLeafAction {
  return isRecord(action) && isGridLeafActionType(action.type);
}

// The registry entry of a type, typed for that type.
export function actionTypeEntry<T extends GridActionType>(type: T): ActionTypeEntry<T> {
  return ACTION_TYPES[type] as ActionTypeEntry<T>;
}

function normalizeWithEntry(type: GridActionType, raw: Record<string, unknown>): GridAction {
  return actionTypeEntry(type).normalize(raw);
}

// Any value as a single-step action: anything that is not one (including the two multi-step
// types) becomes "none", so steps never nest.
export function normalizeLeafAction(raw: unknown): GridLeafAction {
  if (!isRecord(raw) || !isGridLeafActionType(raw.type)) return { type: 'none' };
  return normalizeWithEntry(raw.type, raw) as GridLeafAction;
}

// Any value as an action. Snake-case keys are read; only camel-case keys come out.
export function normalizeGridAction(raw: unknown): GridAction {
  if (!isRecord(raw) || !isGridActionType(raw.type)) return { type: 'none' };
  return normalizeWithEntry(raw.type, raw);
}

// "Multi Action Switch" stands for every type the registry does not know.
export function actionLabel(action: GridAction): string {
  const type: unknown = isRecord(action) ? action.type : undefined;
  const entry = isGridActionType(type) ? actionTypeEntry(type) : ACTION_TYPES.multi_action_switch;
  return (entry.describe as (described: GridAction) => string)(action);
}

// Launch arguments as one comma-separated field.
export function parseArgs(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

export function formatArgs(args: readonly string[]): string {
  return args.join(', ');
}

export function cloneGridAction(action: GridAction): GridAction {
  return cloneJson(action);
}

// The default of every single-step type and of every type; never handed out itself, only copies.
export const leafActionFactory: { readonly [T in GridLeafActionType]: Readonly<ActionOfType<T>> } =
  Object.fromEntries(GRID_LEAF_ACTION_TYPES.map((type) => [type, ACTION_TYPES[type].defaultAction])) as {
    readonly [T in GridLeafActionType]: Readonly<ActionOfType<T>>;
  };

export const actionFactory: { readonly [T in GridActionType]: Readonly<ActionOfType<T>> } = Object.fromEntries(
  GRID_ACTION_TYPES.map((type) => [type, ACTION_TYPES[type].defaultAction]),
) as { readonly [T in GridActionType]: Readonly<ActionOfType<T>> };

// A fresh default action of a type.
export function createDefaultAction<T extends GridActionType>(type: T): ActionOfType<T> {
  return cloneJson(actionTypeEntry(type).defaultAction) as ActionOfType<T>;
}
