import { describe, expect, it } from 'vitest';
import { ODD_VALUES } from '../../test-support/oddValues';
import {
  createSmartLayoutRule,
  defaultSmartLayoutConfig,
  isSmartLayoutMatchType,
  isSmartLayoutRuleSource,
  normalizeSmartLayoutConfig,
  normalizeSmartLayoutRule,
  smartLayoutChromeMatchModeForRule,
  smartLayoutMatcherPlaceholder,
  smartLayoutRuleSummary,
  smartLayoutSwitchTypeForRule,
} from './smartLayout';
import { SMART_LAYOUT_SOURCE_VARIABLE_LABEL } from './constants';
import type { SmartLayoutRule } from './types';

const rule = (change: Partial<SmartLayoutRule> = {}): SmartLayoutRule => ({
  ...normalizeSmartLayoutRule({}, 0),
  ...change,
});

describe('smart-layout normalisers', () => {
  it('never throw on any value', () => {
    for (const value of ODD_VALUES) {
      const config = normalizeSmartLayoutConfig(value);
      expect(config.fallbackLayoutId).toBe('default');
      expect(Object.keys(normalizeSmartLayoutRule(value, 0))).toEqual([
        'id',
        'appMatcher',
        'layoutId',
        'enabled',
        'matchType',
        'source',
        'browserTabUrlRegex',
        'userVariableName',
      ]);
    }
  });

  it.each<[string, unknown, Partial<SmartLayoutRule>]>([
    ['no id at position 2', { id: '  ' }, { id: 'smart-rule-3' }],
    ['texts trimmed', { id: ' r1 ', appMatcher: ' code ', layoutId: ' work ', browserTabUrlRegex: ' ^x ' }, { id: 'r1', appMatcher: 'code', layoutId: 'work', browserTabUrlRegex: '^x' }],
    ['the window_title source', { source: 'window_title' }, { source: 'focused_application' }],
    ['an unknown match type', { matchType: 'regex' }, { matchType: 'contains' }],
    ['a valid match type', { matchType: 'equals' }, { matchType: 'equals' }],
    ['enabled missing', {}, { enabled: true }],
    ['enabled false', { enabled: false }, { enabled: false }],
    ['a variable name typed freely', { userVariableName: 'my var-1' }, { userVariableName: 'MYVAR1' }],
    ['a source inherited from Object', { source: 'constructor' }, { source: 'focused_application' }],
  ])('rule: %s', (_, raw, expected) => {
    expect(normalizeSmartLayoutRule(raw, 2)).toMatchObject(expected);
  });

  it('cuts matchers to 256 and tab expressions to 512 code points', () => {
    const normalized = normalizeSmartLayoutRule(
      { appMatcher: `${'m'.repeat(255)}🧭🧭`, browserTabUrlRegex: `${'r'.repeat(511)}🧭x` },
      0,
    );
    expect(normalized.appMatcher).toBe(`${'m'.repeat(255)}🧭`);
    expect(normalized.browserTabUrlRegex).toBe(`${'r'.repeat(511)}🧭`);
  });

  it('always sends the default fallback layout, whatever arrived', () => {
    const config = normalizeSmartLayoutConfig({
      version: 3,
      enabled: 1,
      fallbackLayoutId: 'work',
      rules: [{ id: 'a', layoutId: 'work' }, null],
    });
    expect(config).toEqual({
      version: 3,
      enabled: true,
      fallbackLayoutId: 'default',
      rules: [
        {
          id: 'a',
          appMatcher: '',
          layoutId: 'work',
          enabled: true,
          matchType: 'contains',
          source: 'focused_application',
          browserTabUrlRegex: '',
          userVariableName: '',
        },
        {
          id: 'smart-rule-2',
          appMatcher: '',
          layoutId: '',
          enabled: true,
          matchType: 'contains',
          source: 'focused_application',
          browserTabUrlRegex: '',
          userVariableName: '',
        },
      ],
    });
  });

  it('gives the default configuration for nothing', () => {
    expect(normalizeSmartLayoutConfig(undefined)).toEqual(defaultSmartLayoutConfig);
    expect(normalizeSmartLayoutConfig({ version: 'x', rules: 'x' })).toEqual(defaultSmartLayoutConfig);
  });

  it('starts a new rule for a layout with "equals" and a fresh id', () => {
    const created = createSmartLayoutRule('  work  ');
    expect(created).toMatchObject({
      appMatcher: '',
      layoutId: 'work',
      enabled: true,
      matchType: 'equals',
      source: 'focused_application',
      browserTabUrlRegex: '',
      userVariableName: '',
    });
    expect(created.id).not.toBe(createSmartLayoutRule('work').id);
  });
});

describe('smart-layout descriptions', () => {
  it('knows the six sources and the two match types', () => {
    expect(Object.keys(SMART_LAYOUT_SOURCE_VARIABLE_LABEL).filter(isSmartLayoutRuleSource)).toHaveLength(6);
    expect(isSmartLayoutRuleSource('window_title')).toBe(false);
    expect(['contains', 'equals', 'regex', ''].map(isSmartLayoutMatchType)).toEqual([true, true, false, false]);
  });

  it.each([
    ['focused_application', 'desktop_app'],
    ['user_variable', 'variable'],
    ['browser_profile_id', 'chrome'],
    ['browser_tab_url', 'chrome'],
  ] as const)('the switch type of source %s is %s', (source, expected) => {
    expect(smartLayoutSwitchTypeForRule(rule({ source }))).toBe(expected);
  });

  it('matches the tab URL only when the trimmed expression is not empty', () => {
    expect(smartLayoutChromeMatchModeForRule(rule({ browserTabUrlRegex: ' ^https ' }))).toBe('profile_and_tab_url_regex');
    expect(smartLayoutChromeMatchModeForRule(rule({ browserTabUrlRegex: '   ' }))).toBe('profile_only');
  });

  it.each([
    ['focused_application', '^chrome$|^code(?:\\.exe)?$'],
    ['browser_profile_id', 'chrome-default, chrome-incognito'],
    ['browser_profile_name', 'Default, Work, Incognito'],
    ['browser_tab_title', 'docs, dashboard, figma'],
    ['user_variable', 'enabled, true, production'],
  ])('the placeholder for %s', (source, expected) => {
    expect(smartLayoutMatcherPlaceholder(source)).toBe(expected);
  });

  it('gives the tab-URL example for the tab URL and anything else', () => {
    const example = smartLayoutMatcherPlaceholder('browser_tab_url');
    expect(example).toMatch(/^https:\/\/, [a-z0-9-]+\.[a-z]+, localhost$/);
    expect(smartLayoutMatcherPlaceholder('nothing')).toBe(example);
  });

  it.each<[Partial<SmartLayoutRule>, string]>([
    [{ appMatcher: ' code ', matchType: 'equals' }, 'When focused app equals exact string "code"'],
    [{ appMatcher: '^code', matchType: 'contains' }, 'When focused app matches regex "^code"'],
    [{ appMatcher: '' }, 'When focused app matches regex "..."'],
    [{ source: 'user_variable', userVariableName: 'MODE', appMatcher: 'dark', matchType: 'equals' }, 'When variable MODE equals "dark"'],
    [{ source: 'user_variable', appMatcher: 'dark' }, 'When variable (select variable) contains "dark"'],
    [{ source: 'browser_profile_name', appMatcher: 'Work' }, 'When Chrome profile contains "Work"'],
    [
      { source: 'browser_tab_url', appMatcher: 'Work', matchType: 'equals', browserTabUrlRegex: 'docs' },
      'When Chrome profile equals "Work" and tab URL matches regex',
    ],
  ])('summary of %j', (change, expected) => {
    const summarised = rule(change);
    expect(
      smartLayoutRuleSummary(summarised, smartLayoutSwitchTypeForRule(summarised), smartLayoutChromeMatchModeForRule(summarised)),
    ).toBe(expected);
  });
});
