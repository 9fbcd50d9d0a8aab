import { describe, expect, it } from 'vitest';
import { smartLayoutRule as rule } from '../../../test-support/smartLayoutTable';
import type { SmartLayoutConfig, SmartLayoutRule } from '../../core/types';
import {
  addSmartLayoutRuleTo,
  dropMoves,
  duplicateSmartLayoutRule,
  freeLayoutIds,
  layoutChoicesFor,
  moveSmartLayoutRuleIn,
  removeSmartLayoutRule,
  smartLayoutConfigToSave,
  withChromeScope,
  withMatcher,
  withSwitchType,
  withTabUrlRegex,
  withUserVariable,
  type MoveDirection,
} from './smartLayoutDraft';

const LAYOUTS = [
  { id: 'main', name: 'Main' },
  { id: '', name: 'No id' },
  { id: 'work', name: 'Work' },
  { id: 'games', name: 'Games' },
];

function config(rules: SmartLayoutRule[], extra: Partial<SmartLayoutConfig> = {}): SmartLayoutConfig {
  return { version: 1, enabled: true, fallbackLayoutId: 'default', rules, ...extra };
}

const ids = (value: SmartLayoutConfig) => value.rules.map((item) => item.id);

describe('adding a rule', () => {
  it.each<[string, SmartLayoutRule[], string | undefined, string | { error: string }]>([
    ['takes the first layout in store order', [], undefined, 'main'],
    ['skips layouts that a rule names, also with blanks around', [rule('a', ' main ')], undefined, 'work'],
    ['skips a layout without an id', [rule('a', 'main')], undefined, 'work'],
    ['takes a given layout, trimmed', [], ' games ', 'games'],
    ['refuses when every layout has a rule', [rule('a', 'main'), rule('b', 'work'), rule('c', 'games')], undefined, { error: 'All layouts already have an auto-switch rule.' }],
    ['refuses a given layout that a rule already names', [rule('a', 'work')], 'work', { error: 'Only one smart layout rule is allowed per layout.' }],
    ['refuses a blank given layout', [], '  ', { error: 'All layouts already have an auto-switch rule.' }],
  ])('%s', (_case, rules, given, expected) => {
    const result = addSmartLayoutRuleTo(config(rules), LAYOUTS, given);
    if (typeof expected !== 'string') {
      expect(result).toEqual(expected);
      return;
    }
    if (!('config' in result)) throw new Error(`refused: ${result.error}`);
    expect(result.config.rules.slice(0, -1)).toEqual(rules);
    expect(result.config.rules.at(-1)).toEqual({
      id: expect.stringMatching(/^\S+$/),
      appMatcher: '',
      layoutId: expected,
      enabled: true,
      matchType: 'equals',
      source: 'focused_application',
      browserTabUrlRegex: '',
      userVariableName: '',
    });
  });

  it('refuses with no layouts loaded', () => {
    expect(addSmartLayoutRuleTo(config([]), [])).toEqual({ error: 'All layouts already have an auto-switch rule.' });
  });

  it('lists the free layouts in store order', () => {
    expect(freeLayoutIds(LAYOUTS, [rule('a', 'work')])).toEqual(['main', 'games']);
  });
});

describe('duplicating a rule', () => {
  const NOW = 1735732800000;
  const chrome = rule('tabs', 'work', {
    appMatcher: 'Work',
    matchType: 'equals',
    source: 'browser_tab_title',
    browserTabUrlRegex: '^https://docs\\.',
    enabled: false,
  });

  it('inserts a copy of every field right after the rule, on the first layout no rule names', () => {
    const result = duplicateSmartLayoutRule(config([rule('a', 'main'), chrome, rule('c', 'other')]), LAYOUTS, 1, NOW);
    expect(ids(result!)).toEqual(['a', 'tabs', 'tabs-copy-m5duhs00', 'c']);
    // "main" and "work" are named (the copied rule's own layout too), so the copy takes "games".
    expect(result!.rules[2]).toEqual({ ...chrome, id: 'tabs-copy-m5duhs00', layoutId: 'games' });
  });

  it('names the copy of a rule without an id by its position', () => {
    const result = duplicateSmartLayoutRule(config([rule('a', 'main'), rule('', 'work')]), LAYOUTS, 1, 35);
    expect(result!.rules[2].id).toBe('rule-2-copy-z');
  });

  it('refuses when every layout has a rule', () => {
    const full = config([rule('a', 'main'), rule('b', 'work'), rule('c', 'games')]);
    expect(duplicateSmartLayoutRule(full, LAYOUTS, 0, NOW)).toBeNull();
  });
});

describe('removing and moving rules', () => {
  const four = config(['a', 'b', 'c', 'd'].map((id) => rule(id, id)));

  it.each<[string, (value: SmartLayoutConfig) => SmartLayoutConfig, string[]]>([
    ['remove the first', (value) => removeSmartLayoutRule(value, 0), ['b', 'c', 'd']],
    ['remove the last', (value) => removeSmartLayoutRule(value, 3), ['a', 'b', 'c']],
    ['remove beyond the end', (value) => removeSmartLayoutRule(value, 4), ['a', 'b', 'c', 'd']],
    ['move up', (value) => moveSmartLayoutRuleIn(value, 2, 'up'), ['a', 'c', 'b', 'd']],
    ['move down', (value) => moveSmartLayoutRuleIn(value, 0, 'down'), ['b', 'a', 'c', 'd']],
    ['move the first up', (value) => moveSmartLayoutRuleIn(value, 0, 'up'), ['a', 'b', 'c', 'd']],
    ['move the last down', (value) => moveSmartLayoutRuleIn(value, 3, 'down'), ['a', 'b', 'c', 'd']],
    ['move from beyond the end', (value) => moveSmartLayoutRuleIn(value, 4, 'up'), ['a', 'b', 'c', 'd']],
  ])('%s', (_case, change, expected) => {
    expect(ids(change(four))).toEqual(expected);
    expect(ids(four)).toEqual(['a', 'b', 'c', 'd']);
  });

  it.each<[number, number, Array<[number, MoveDirection]>, string[]]>([
    [0, 2, [[0, 'down'], [1, 'down']], ['b', 'c', 'a', 'd']],
    [3, 1, [[3, 'up'], [2, 'up']], ['a', 'd', 'b', 'c']],
    [0, 3, [[0, 'down'], [1, 'down'], [2, 'down']], ['b', 'c', 'd', 'a']],
    [2, 2, [], ['a', 'b', 'c', 'd']],
  ])('a drop from %i on %i swaps neighbours and shifts the rules between', (from, to, moves, order) => {
    expect(dropMoves(from, to)).toEqual(moves);
    const dropped = moves.reduce((value, [position, direction]) => moveSmartLayoutRuleIn(value, position, direction), four);
    expect(ids(dropped)).toEqual(order);
  });
});

describe('the configuration a save sends', () => {
  it('normalises each rule at its position, leaves out rules without a matcher and names the default fallback', () => {
    const draft = {
      version: 1,
      enabled: true,
      fallbackLayoutId: 'work',
      rules: [
        rule('blank', 'main', { appMatcher: '   ' }),
        rule('', ' work ', { appMatcher: ' Slack ', source: 'window_title' as never, matchType: 'Equals' as never }),
        rule('new', 'games', { appMatcher: '' }),
        rule('vars', 'main', { appMatcher: 'on', source: 'user_variable', userVariableName: ' lamp ' }),
      ],
    };
    expect(smartLayoutConfigToSave(draft)).toEqual({
      version: 1,
      enabled: true,
      fallbackLayoutId: 'default',
      rules: [
        rule('smart-rule-2', 'work', { appMatcher: 'Slack', source: 'focused_application', matchType: 'contains' }),
        rule('vars', 'main', { appMatcher: 'on', source: 'user_variable', userVariableName: 'LAMP' }),
      ],
    });
  });

  it('sends the default configuration when nothing was loaded', () => {
    expect(smartLayoutConfigToSave(null)).toEqual({ version: 1, enabled: false, fallbackLayoutId: 'default', rules: [] });
  });
});

describe("one rule's sentence", () => {
  const typed = rule('r', 'main', { appMatcher: 'code', matchType: 'contains', browserTabUrlRegex: '^https://x', userVariableName: 'MODE' });

  it.each<[string, Parameters<typeof withSwitchType>[1], SmartLayoutRule, string[], Partial<SmartLayoutRule>]>([
    ['Variable keeps the named variable', 'variable', typed, ['FIRST'], { source: 'user_variable', userVariableName: 'MODE' }],
    ['Variable takes the first variable', 'variable', { ...typed, userVariableName: '' }, ['FIRST', 'SECOND'], { source: 'user_variable', userVariableName: 'FIRST' }],
    ['Variable without variables stays unnamed', 'variable', { ...typed, userVariableName: '' }, [], { source: 'user_variable', userVariableName: '' }],
    ['Desktop App', 'desktop_app', typed, ['FIRST'], { source: 'focused_application', userVariableName: '' }],
    ['Chrome', 'chrome', typed, ['FIRST'], { source: 'browser_profile_name', userVariableName: '' }],
  ])('switch type %s', (_case, type, given, names, expected) => {
    expect(withSwitchType(given, type, names)).toEqual({
      ...given,
      appMatcher: '',
      browserTabUrlRegex: '',
      matchType: 'equals',
      ...expected,
    });
  });

  it.each<[string, string, Parameters<typeof withChromeScope>[1], string]>([
    ['the regex scope starts a blank pattern with https', '  ', 'profile_and_tab_url_regex', '^https://'],
    ['the regex scope keeps a pattern, trimmed', ' ^https://docs ', 'profile_and_tab_url_regex', '^https://docs'],
    ['profile only clears the pattern', '^https://docs', 'profile_only', ''],
  ])('Chrome scope: %s', (_case, pattern, scope, expected) => {
    const chrome = rule('c', 'work', { source: 'browser_tab_url', browserTabUrlRegex: pattern });
    expect(withChromeScope(chrome, scope)).toEqual({ ...chrome, source: 'browser_profile_name', browserTabUrlRegex: expected });
  });

  it('cuts the matcher at 256 and the tab-URL pattern at 512 characters, never inside an emoji', () => {
    const long = `${'a'.repeat(255)}🙂🙂`;
    expect(withMatcher(typed, long).appMatcher).toBe(`${'a'.repeat(255)}🙂`);
    expect(withTabUrlRegex(typed, `${'b'.repeat(511)}🙂x`).browserTabUrlRegex).toBe(`${'b'.repeat(511)}🙂`);
  });

  it('choosing a variable makes a Variable rule', () => {
    expect(withUserVariable(rule('r', 'main'), 'LAMP')).toMatchObject({ source: 'user_variable', userVariableName: 'LAMP' });
  });

  it("offers a rule its own layout and those no other rule names, compared exactly, in store order", () => {
    const layouts = [...LAYOUTS, { id: 'Main', name: 'Main (copy)' }];
    const rules = [rule('a', 'work'), rule('b', 'main'), rule('c', 'gone')];
    expect(layoutChoicesFor(layouts, rules, 0).map((layout) => layout.id)).toEqual(['', 'work', 'games', 'Main']);
    expect(layoutChoicesFor(layouts, rules, 2).map((layout) => layout.id)).toEqual(['', 'games', 'Main']);
  });
});
