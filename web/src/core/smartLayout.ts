// Smart-layout rules as the Auto-switching view shows and sends them: defaults, normalisers and the
// texts that describe a rule.
import {
  DEFAULT_LAYOUT_ID,
  SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH,
  SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH,
} from './constants';
import { createSmartRuleId } from './ids';
import { normalizeVariableNameInput } from './input';
import type {
  SmartLayoutChromeMatchMode,
  SmartLayoutConfig,
  SmartLayoutMatchType,
  SmartLayoutRule,
  SmartLayoutRuleSource,
  SmartLayoutSwitchType,
} from './types';
import { cutCodePoints, hasOwn, isMissing, isRecord, listOr, numberOr, textOr } from './values';

export const defaultSmartLayoutConfig: Readonly<SmartLayoutConfig> = Object.freeze({
  version: 1,
  enabled: false,
  fallbackLayoutId: DEFAULT_LAYOUT_ID,
  rules: Object.freeze([]) as unknown as SmartLayoutRule[],
});

// Each source the page knows, with the example shown in an empty matcher field. There is no
// "window_title" source: such a rule is read as "focused_application".
const MATCHER_PLACEHOLDERS: Readonly<Record<SmartLayoutRuleSource, string>> = {
  focused_application: '^chrome$|^code(?:\\.exe)?$',
  browser_profile_id: 'chrome-default, chrome-incognito',
  browser_profile_name: 'Default, Work, Incognito',
  browser_tab_title: 'docs, dashboard, figma',
  browser_tab_url: 'https://, github.com, localhost',
  user_variable: 'enabled, true, production',
};

export function isSmartLayoutMatchType(value: unknown): value is SmartLayoutMatchType {
  return value === 'contains' || value === 'equals';
}

export function isSmartLayoutRuleSource(value: unknown): value is SmartLayoutRuleSource {
  return typeof value === 'string' && hasOwn(MATCHER_PLACEHOLDERS, value);
}

function trimmedText(value: unknown): string {
  return textOr(value).trim();
}

export function createSmartLayoutRule(layoutId: string): SmartLayoutRule {
  return {
    id: createSmartRuleId(),
    appMatcher: '',
    layoutId: layoutId.trim(),
    enabled: true,
    matchType: 'equals',
    source: 'focused_application',
    browserTabUrlRegex: '',
    userVariableName: '',
  };
}

// A rule at `index` of its list. A rule read without a valid match type gets "contains" (a new
// rule starts with "equals").
export function normalizeSmartLayoutRule(raw: unknown, index: number): SmartLayoutRule {
  const rule = isRecord(raw) ? raw : {};
  const id = trimmedText(rule.id);
  return {
    id: id === '' ? `smart-rule-${index + 1}` : id,
    appMatcher: cutCodePoints(trimmedText(rule.appMatcher), SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH),
    layoutId: trimmedText(rule.layoutId),
    // Taken over as received: the program's reader accepts only a truth value here.
    enabled: isMissing(rule.enabled) ? true : (rule.enabled as boolean),
    matchType: isSmartLayoutMatchType(rule.matchType) ? rule.matchType : 'contains',
    source: isSmartLayoutRuleSource(rule.source) ? rule.source : 'focused_application',
    browserTabUrlRegex: cutCodePoints(trimmedText(rule.browserTabUrlRegex), SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH),
    userVariableName: normalizeVariableNameInput(rule.userVariableName),
  };
}

// The fallback layout is always the default layout, whatever arrived.
export function normalizeSmartLayoutConfig(raw: unknown): SmartLayoutConfig {
  const config = isRecord(raw) ? raw : {};
  return {
    version: numberOr(config.version, 1),
    enabled: Boolean(config.enabled ?? false),
    fallbackLayoutId: DEFAULT_LAYOUT_ID,
    rules: listOr(config.rules).map(normalizeSmartLayoutRule),
  };
}

export function smartLayoutSwitchTypeForRule(rule: SmartLayoutRule): SmartLayoutSwitchType {
  if (rule.source === 'focused_application') return 'desktop_app';
  if (rule.source === 'user_variable') return 'variable';
  return 'chrome';
}

export function smartLayoutChromeMatchModeForRule(rule: SmartLayoutRule): SmartLayoutChromeMatchMode {
  return rule.browserTabUrlRegex.trim() !== '' ? 'profile_and_tab_url_regex' : 'profile_only';
}

export function smartLayoutMatcherPlaceholder(source: unknown): string {
  return isSmartLayoutRuleSource(source) ? MATCHER_PLACEHOLDERS[source] : MATCHER_PLACEHOLDERS.browser_tab_url;
}

export function smartLayoutRuleSummary(
  rule: SmartLayoutRule,
  switchType: SmartLayoutSwitchType,
  chromeMatchMode: SmartLayoutChromeMatchMode,
): string {
  const matcher = `"${rule.appMatcher.trim() || '...'}"`;
  const equals = rule.matchType === 'equals';
  if (switchType === 'desktop_app') {
    return `When focused app ${equals ? 'equals exact string' : 'matches regex'} ${matcher}`;
  }
  const verb = equals ? 'equals' : 'contains';
  if (switchType === 'variable') {
    return `When variable ${rule.userVariableName || '(select variable)'} ${verb} ${matcher}`;
  }
  const tabPart = chromeMatchMode === 'profile_and_tab_url_regex' ? ' and tab URL matches regex' : '';
  return `When Chrome profile ${verb} ${matcher}${tabPart}`;
}
