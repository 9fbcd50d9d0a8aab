// How one smart-layout rule reads in the Auto-switching view: the labels of its switch type and
// match modes, the example in its empty matcher field, the value it reads, and its element ids.
import type {
  SmartLayoutChromeMatchMode,
  SmartLayoutMatchType,
  SmartLayoutRule,
  SmartLayoutRuleSource,
  SmartLayoutSwitchType,
} from '../../core/types';

export const SWITCH_TYPE_OPTIONS: ReadonlyArray<{ value: SmartLayoutSwitchType; label: string }> = [
  { value: 'desktop_app', label: 'Desktop App' },
  { value: 'chrome', label: 'Chrome' },
  { value: 'variable', label: 'Variable' },
];

export const CHROME_SCOPE_OPTIONS: ReadonlyArray<{ value: SmartLayoutChromeMatchMode; label: string }> = [
  { value: 'profile_only', label: 'Profile only' },
  { value: 'profile_and_tab_url_regex', label: 'Profile + tab URL regex' },
];

// An example pattern for the tab URL: the pages of one web site.
export const TAB_URL_REGEX_PLACEHOLDER = '^https://github\\.com/';

export type RuleControl =
  | 'switch-type'
  | 'matcher'
  | 'layout-id'
  | 'match-type'
  | 'chrome-mode'
  | 'user-variable'
  | 'tab-url-regex';

export function switchTypeLabel(type: SmartLayoutSwitchType): string {
  return SWITCH_TYPE_OPTIONS.find((option) => option.value === type)?.label ?? '';
}

// The match modes in the order the select offers them; a Desktop App rule's "contains" is a
// regular expression.
export function matchModeOptions(type: SmartLayoutSwitchType): Array<{ value: SmartLayoutMatchType; label: string }> {
  const desktop = type === 'desktop_app';
  return [
    { value: 'contains', label: desktop ? 'Regex' : 'Contains' },
    { value: 'equals', label: desktop ? 'Exact string' : 'Equals' },
  ];
}

export function matcherPlaceholder(
  rule: SmartLayoutRule,
  type: SmartLayoutSwitchType,
  placeholderOf: (source: SmartLayoutRuleSource) => string,
): string {
  if (type === 'desktop_app') return rule.matchType === 'contains' ? placeholderOf('focused_application') : 'chrome.exe';
  if (type === 'variable') return placeholderOf('user_variable');
  return 'Default, Work, Personal';
}

// The name after "Reads ": a Variable rule's own variable, else what its source reads.
export function readsName(rule: SmartLayoutRule, labels: Readonly<Record<SmartLayoutRuleSource, string>>): string {
  if (rule.source === 'user_variable') return rule.userVariableName || labels.user_variable;
  return labels[rule.source];
}

export function ruleControlId(
  rule: SmartLayoutRule,
  position: number,
  control: RuleControl,
  toSafeDomId: (text: string) => string,
): string {
  const id = rule.id === '' ? `rule-${position + 1}` : rule.id;
  return `smart-layout-global-${toSafeDomId(id)}-${control}`;
}
