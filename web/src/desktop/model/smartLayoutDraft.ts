// The smart-layout draft's changes as pure functions: adding, duplicating, removing and moving
// rules, the edits of one rule's sentence, and the configuration a save sends. Each takes the
// current value and returns a new one; none changes its input.
import { DEFAULT_LAYOUT_ID, SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH, SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH } from '../../core/constants';
import { createSmartLayoutRule, normalizeSmartLayoutConfig, normalizeSmartLayoutRule } from '../../core/smartLayout';
import type {
  SavedGridLayout,
  SmartLayoutChromeMatchMode,
  SmartLayoutConfig,
  SmartLayoutMatchType,
  SmartLayoutRule,
  SmartLayoutSwitchType,
} from '../../core/types';
import { cutCodePoints } from '../../core/values';

export type MoveDirection = 'up' | 'down';

export const NO_FREE_LAYOUT_FOR_ADD = 'All layouts already have an auto-switch rule.';
export const LAYOUT_ALREADY_HAS_RULE = 'Only one smart layout rule is allowed per layout.';
export const NO_FREE_LAYOUT_FOR_DUPLICATE = 'All layouts already have a rule. Remove one before duplicating.';

// The pattern a Chrome rule's tab-URL scope starts with when its field is blank.
export const DEFAULT_TAB_URL_REGEX = '^https://';

type LayoutIds = ReadonlyArray<Pick<SavedGridLayout, 'id'>>;

// The layouts a new rule may take, in store order: non-empty ids that no rule names (trimmed).
export function freeLayoutIds(layouts: LayoutIds, rules: readonly SmartLayoutRule[]): string[] {
  const named = new Set(rules.map((rule) => rule.layoutId.trim()));
  return layouts.map((layout) => layout.id).filter((id) => id !== '' && !named.has(id));
}

export type AddRuleResult = { config: SmartLayoutConfig } | { error: string };

// Appends a new rule for `layoutId`, or for the first free layout when none is given.
export function addSmartLayoutRuleTo(config: SmartLayoutConfig, layouts: LayoutIds, layoutId?: string): AddRuleResult {
  const layout = (layoutId ?? freeLayoutIds(layouts, config.rules)[0] ?? '').trim();
  if (layout === '') return { error: NO_FREE_LAYOUT_FOR_ADD };
  if (config.rules.some((rule) => rule.layoutId === layout)) return { error: LAYOUT_ALREADY_HAS_RULE };
  return { config: { ...config, rules: [...config.rules, createSmartLayoutRule(layout)] } };
}

// A copy of the rule at `position`, inserted right after it, on the first layout no rule names;
// null when every layout has a rule.
export function duplicateSmartLayoutRule(
  config: SmartLayoutConfig,
  layouts: LayoutIds,
  position: number,
  nowMs: number,
): SmartLayoutConfig | null {
  const source = config.rules[position];
  const target = freeLayoutIds(layouts, config.rules)[0];
  if (!source || target === undefined) return null;
  const baseId = source.id === '' ? `rule-${position + 1}` : source.id;
  const copy = normalizeSmartLayoutRule(
    { ...source, id: `${baseId}-copy-${nowMs.toString(36)}`, layoutId: target },
    config.rules.length,
  );
  const rules = [...config.rules];
  rules.splice(position + 1, 0, copy);
  return { ...config, rules };
}

export function removeSmartLayoutRule(config: SmartLayoutConfig, position: number): SmartLayoutConfig {
  return { ...config, rules: config.rules.filter((_rule, index) => index !== position) };
}

// Swaps the rule at `position` with its neighbour; a swap past either end changes nothing.
export function moveSmartLayoutRuleIn(config: SmartLayoutConfig, position: number, direction: MoveDirection): SmartLayoutConfig {
  const other = direction === 'up' ? position - 1 : position + 1;
  if (position < 0 || other < 0 || position >= config.rules.length || other >= config.rules.length) return config;
  const rules = [...config.rules];
  [rules[position], rules[other]] = [rules[other], rules[position]];
  return { ...config, rules };
}

// The neighbour swaps that carry the rule at `from` to `to`, shifting the rules between by one.
export function dropMoves(from: number, to: number): Array<[number, MoveDirection]> {
  const moves: Array<[number, MoveDirection]> = [];
  for (let k = from; k < to; k += 1) moves.push([k, 'down']);
  for (let k = from; k > to; k -= 1) moves.push([k, 'up']);
  return moves;
}

export function replaceSmartLayoutRule(
  config: SmartLayoutConfig,
  position: number,
  change: (rule: SmartLayoutRule) => SmartLayoutRule,
): SmartLayoutConfig {
  if (!config.rules[position]) return config;
  return { ...config, rules: config.rules.map((rule, index) => (index === position ? change(rule) : rule)) };
}

// What "Save" sends: every rule normalised at its position, rules without a matcher left out,
// and always the default fallback layout.
export function smartLayoutConfigToSave(draft: unknown): SmartLayoutConfig {
  const config = normalizeSmartLayoutConfig(draft);
  return {
    ...config,
    fallbackLayoutId: DEFAULT_LAYOUT_ID,
    rules: config.rules
      .map((rule, index) => normalizeSmartLayoutRule(rule, index))
      .filter((rule) => rule.appMatcher.trim() !== ''),
  };
}

// ---- One rule's sentence ----

// A new switch type starts the rule's condition afresh; a Variable rule keeps the variable it
// names, else takes the first one there is.
export function withSwitchType(
  rule: SmartLayoutRule,
  type: SmartLayoutSwitchType,
  userVariableNames: readonly string[],
): SmartLayoutRule {
  const reset = { ...rule, appMatcher: '', browserTabUrlRegex: '', matchType: 'equals' as const };
  if (type === 'variable') {
    return { ...reset, source: 'user_variable', userVariableName: rule.userVariableName || (userVariableNames[0] ?? '') };
  }
  return {
    ...reset,
    source: type === 'desktop_app' ? 'focused_application' : 'browser_profile_name',
    userVariableName: '',
  };
}

export function withChromeScope(rule: SmartLayoutRule, scope: SmartLayoutChromeMatchMode): SmartLayoutRule {
  const pattern = rule.browserTabUrlRegex.trim();
  return {
    ...rule,
    source: 'browser_profile_name',
    browserTabUrlRegex: scope === 'profile_only' ? '' : pattern || DEFAULT_TAB_URL_REGEX,
  };
}

export function withMatcher(rule: SmartLayoutRule, text: string): SmartLayoutRule {
  return { ...rule, appMatcher: cutCodePoints(text, SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH) };
}

export function withTabUrlRegex(rule: SmartLayoutRule, text: string): SmartLayoutRule {
  return { ...rule, browserTabUrlRegex: cutCodePoints(text, SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH) };
}

export function withUserVariable(rule: SmartLayoutRule, name: string): SmartLayoutRule {
  return { ...rule, source: 'user_variable', userVariableName: name };
}

export function withLayout(rule: SmartLayoutRule, layoutId: string): SmartLayoutRule {
  return { ...rule, layoutId };
}

export function withMatchType(rule: SmartLayoutRule, matchType: SmartLayoutMatchType): SmartLayoutRule {
  return { ...rule, matchType };
}

export function toggledRule(rule: SmartLayoutRule): SmartLayoutRule {
  return { ...rule, enabled: !rule.enabled };
}

// The layouts the rule at `position` may name: its own and those no other rule names (exact
// compare), in store order.
export function layoutChoicesFor<L extends Pick<SavedGridLayout, 'id'>>(
  layouts: readonly L[],
  rules: readonly SmartLayoutRule[],
  position: number,
): L[] {
  const own = rules[position]?.layoutId;
  const taken = new Set(rules.filter((_rule, index) => index !== position).map((rule) => rule.layoutId));
  return layouts.filter((layout) => layout.id === own || !taken.has(layout.id));
}
