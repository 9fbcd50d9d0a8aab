// Buttons, layouts and the layout store: defaults, the normalisers every received or drafted
// value passes through, and the trigger helpers.
import { normalizeGridAction } from './actions';
import {
  BUTTON_LABEL_MAX_LENGTH,
  DEFAULT_TITLE_FONT_SIZE,
  MAX_TITLE_FONT_SIZE,
  MIN_TITLE_FONT_SIZE,
} from './constants';
import type {
  GridAction,
  GridButton,
  GridButtonInteractions,
  GridButtonStyle,
  GridLayout,
  GridLayoutStore,
  GridLayoutStyle,
  GridTriggerKind,
  SavedGridLayout,
} from './types';
import { clampDimension, cloneJson, cutCodePoints, hasOwn, isMissing, isRecord, listOr, numberOr, textOr } from './values';

export const defaultGridButtonStyle: Readonly<GridButtonStyle> = Object.freeze({
  backgroundColor: '',
  backgroundMediaUrl: '',
  titleHorizontalAlign: 'center',
  titleVerticalAlign: 'center',
  titleFontSize: DEFAULT_TITLE_FONT_SIZE,
});

export const defaultGridLayoutStyle: Readonly<GridLayoutStyle> = Object.freeze({
  backgroundColor: '',
  backgroundMediaUrl: '',
});

export const defaultGridButtonInteractions: Readonly<GridButtonInteractions> = Object.freeze({
  onTap: null,
  onDoubleTap: null,
  onHold: null,
  onPress: null,
  onRelease: null,
});

const INTERACTION_KEYS = ['onTap', 'onDoubleTap', 'onHold', 'onPress', 'onRelease'] as const;
type InteractionKey = (typeof INTERACTION_KEYS)[number];

// Each trigger's interaction and label; "tap" also owns the button's main action. Any other value
// is read as "release".
const TRIGGERS: Readonly<Record<GridTriggerKind, { interaction: InteractionKey; label: string }>> = {
  tap: { interaction: 'onTap', label: 'Tap' },
  double_tap: { interaction: 'onDoubleTap', label: 'Double Tap' },
  hold: { interaction: 'onHold', label: 'Hold' },
  press: { interaction: 'onPress', label: 'Press' },
  release: { interaction: 'onRelease', label: 'Release' },
};

function triggerEntry(trigger: string) {
  return hasOwn(TRIGGERS, trigger) ? TRIGGERS[trigger as GridTriggerKind] : TRIGGERS.release;
}

export function triggerLabel(trigger: string): string {
  return triggerEntry(trigger).label;
}

function normalizeInteractions(raw: unknown): GridButtonInteractions {
  const given = isRecord(raw) ? raw : {};
  const result = { ...defaultGridButtonInteractions };
  for (const key of INTERACTION_KEYS) {
    // Only a set value counts: null, absent, false, 0 and "" all mean "no action for this trigger".
    if (given[key]) result[key] = normalizeGridAction(given[key]);
  }
  return result;
}

function normalizeButtonStyle(raw: unknown): GridButtonStyle {
  const style = isRecord(raw) ? raw : defaultGridButtonStyle;
  return {
    backgroundColor: textOr(style.backgroundColor),
    backgroundMediaUrl: textOr(style.backgroundMediaUrl),
    titleHorizontalAlign: isMissing(style.titleHorizontalAlign)
      ? 'center'
      : (style.titleHorizontalAlign as GridButtonStyle['titleHorizontalAlign']),
    titleVerticalAlign: isMissing(style.titleVerticalAlign)
      ? 'center'
      : (style.titleVerticalAlign as GridButtonStyle['titleVerticalAlign']),
    titleFontSize: clampDimension(
      numberOr(style.titleFontSize, DEFAULT_TITLE_FONT_SIZE),
      MIN_TITLE_FONT_SIZE,
      MAX_TITLE_FONT_SIZE,
      DEFAULT_TITLE_FONT_SIZE,
    ),
  };
}

function normalizeLayoutStyle(raw: unknown): GridLayoutStyle {
  const style = isRecord(raw) ? raw : defaultGridLayoutStyle;
  return { backgroundColor: textOr(style.backgroundColor), backgroundMediaUrl: textOr(style.backgroundMediaUrl) };
}

// A button at `index` of its layout; a missing label becomes "Button {index + 1}".
export function normalizeGridButton(raw: unknown, index: number): GridButton {
  const button = isRecord(raw) ? raw : {};
  const label = isMissing(button.label) ? `Button ${index + 1}` : String(button.label);
  return {
    label: cutCodePoints(label, BUTTON_LABEL_MAX_LENGTH),
    action: normalizeGridAction(button.action),
    interactions: normalizeInteractions(button.interactions),
    style: normalizeButtonStyle(button.style),
  };
}

// Keeps every key of the layout; rebuilds its style and its buttons. Throws when the layout is not
// an object at all: there is nothing to show, and a default in its place could be saved over the
// user's layouts.
export function normalizeGridLayout(raw: unknown): GridLayout {
  if (!isRecord(raw)) throw new Error('Layout data is not an object.');
  return {
    ...raw,
    style: normalizeLayoutStyle(raw.style),
    buttons: listOr(raw.buttons).map(normalizeGridButton),
  } as GridLayout;
}

function normalizeSavedLayout(raw: unknown): SavedGridLayout {
  if (!isRecord(raw)) throw new Error('Saved layout is not an object.');
  return { ...raw, layout: normalizeGridLayout(raw.layout) } as SavedGridLayout;
}

// Keeps every key of the store and of each saved layout. Throws like `normalizeGridLayout`.
export function normalizeGridStore(raw: unknown): GridLayoutStore {
  if (!isRecord(raw)) throw new Error('Layout store data is not an object.');
  return { ...raw, layouts: listOr(raw.layouts).map(normalizeSavedLayout) } as GridLayoutStore;
}

export function cloneGridLayout(layout: GridLayout): GridLayout {
  return cloneJson(layout);
}

// The action shown and run for a trigger.
export function actionForTrigger(button: GridButton, trigger: string): GridAction {
  const key = triggerEntry(trigger).interaction;
  const set = button.interactions[key];
  if (set) return set;
  return key === 'onTap' ? button.action : { type: 'none' };
}

// A copy of the button with one trigger's action replaced; "tap" replaces the main action too.
export function setButtonTriggerAction(button: GridButton, trigger: string, action: GridAction): GridButton {
  const key = triggerEntry(trigger).interaction;
  return {
    ...button,
    action: key === 'onTap' ? action : button.action,
    interactions: { ...button.interactions, [key]: action },
  };
}

export function createDefaultGridButton(index: number): GridButton {
  return normalizeGridButton({ label: `Button ${index + 1}`, action: { type: 'none' } }, index);
}

// The list cut or padded with default buttons to `count`; the same list when it already fits.
export function resizeGridButtons(buttons: GridButton[], count: number): GridButton[] {
  if (count <= 0) return [];
  if (buttons.length === count) return buttons;
  if (buttons.length > count) return buttons.slice(0, count);
  const padded = buttons.slice();
  for (let index = buttons.length; index < count; index += 1) padded.push(createDefaultGridButton(index));
  return padded;
}
