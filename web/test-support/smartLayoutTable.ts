// The desktop table with the program's smart-layout commands kept as state: the saved
// configuration, its checks (the program's refusal texts), and the rules applied to the context
// after a save, so that the next get_grid_layouts shows the layout they chose. The focused
// application is "Unknown" as in the real program; user variables and a reported browser tab are
// part of the state.
import type { SmartLayoutRule } from '../src/core/types';
import type { CommandTable } from './commandTable';
import { createDesktopTable } from './desktopTable';

// A rule as the program stores it: enabled, a regular expression on the focused application,
// unless `extra` says otherwise.
export function smartLayoutRule(id: string, layoutId: string, extra: Partial<SmartLayoutRule> = {}): SmartLayoutRule {
  return {
    id,
    appMatcher: `${id}-matcher`,
    layoutId,
    enabled: true,
    matchType: 'contains',
    source: 'focused_application',
    browserTabUrlRegex: '',
    userVariableName: '',
    ...extra,
  };
}

interface Rule {
  id: string;
  appMatcher: string;
  layoutId: string;
  browserTabUrlRegex: string;
  userVariableName: string;
  enabled: boolean;
  matchType: 'equals' | 'contains';
  source: string;
}

interface Config {
  version: number;
  enabled: boolean;
  fallbackLayoutId: string;
  rules: Rule[];
}

interface Store {
  version: number;
  activeLayoutId: string;
  layouts: Array<{ id: string; name: string; layout: unknown }>;
}

export interface SmartLayoutTableState {
  config: Config;
  store: Store;
  userVariables: Record<string, string>;
  browserTab: { profileId: string; profileName: string; title: string; url: string } | null;
  saves: number;
}

// Why RE2, the program's regular expressions, refuses a pattern, in its words; null when it takes
// it. Look-around, back references and flags other than i, m, s and U are refused, also where
// JavaScript takes them.
function patternProblem(pattern: string): string | null {
  const perl = /\(\?(?:<[=!]|[=!]|[^imsUP:)-])/.exec(pattern);
  if (perl) return `invalid perl operator: ${perl[0].slice(0, 3)}`;
  const backReference = /\\[1-9]/.exec(pattern);
  if (backReference) return `invalid escape sequence: ${backReference[0]}`;
  try {
    new RegExp(pattern);
    return null;
  } catch (error) {
    const message = String((error as Error).message);
    if (/Unterminated group/.test(message)) return `missing ): ${pattern}`;
    if (/Unmatched '\)'/.test(message)) return `unexpected ): ${pattern}`;
    if (/Unterminated character class/.test(message)) return `missing ]: ${pattern.slice(pattern.lastIndexOf('['))}`;
    return message;
  }
}

// The program's normalisation and reference check, with its texts; the first problem is thrown.
function checkConfig(given: Config, store: Store): Config {
  const seenIds = new Set<string>();
  const seenLayouts = new Set<string>();
  const rules = given.rules.map((raw, index) => {
    const n = index + 1;
    const rule = {
      ...raw,
      id: raw.id.trim(),
      appMatcher: raw.appMatcher.trim(),
      layoutId: raw.layoutId.trim(),
      browserTabUrlRegex: raw.browserTabUrlRegex.trim(),
      userVariableName: raw.userVariableName.trim().toUpperCase(),
    };
    if (rule.id === '') throw new Error(`Smart layout rule ${n} id cannot be empty.`);
    if (seenIds.has(rule.id)) throw new Error(`Duplicate smart layout rule id '${rule.id}' found.`);
    if (rule.appMatcher === '') throw new Error(`Smart layout rule ${n} app matcher cannot be empty.`);
    const appProblem = rule.source === 'focused_application' && rule.matchType === 'contains' ? patternProblem(rule.appMatcher) : null;
    if (appProblem) throw new Error(`Smart layout rule ${n} focused app regex is invalid: ${appProblem}`);
    const tabProblem = rule.browserTabUrlRegex !== '' ? patternProblem(rule.browserTabUrlRegex) : null;
    if (tabProblem) throw new Error(`Smart layout rule ${n} tab URL regex is invalid: ${tabProblem}`);
    if (rule.source === 'user_variable' && rule.userVariableName === '') {
      throw new Error(`Smart layout rule ${n} variable name cannot be empty for user variable source.`);
    }
    if (rule.layoutId === '') throw new Error(`Smart layout rule ${n} layout id cannot be empty.`);
    if (seenLayouts.has(rule.layoutId)) throw new Error(`Only one smart layout rule is allowed per layout id '${rule.layoutId}'.`);
    seenIds.add(rule.id);
    seenLayouts.add(rule.layoutId);
    return rule;
  });
  const config = { version: 1, enabled: given.enabled, fallbackLayoutId: given.fallbackLayoutId.trim(), rules };
  const known = new Set(store.layouts.map((layout) => layout.id));
  const unknown = rules.find((rule) => !known.has(rule.layoutId));
  if (unknown) throw new Error(`Smart layout rule '${unknown.id}' references unknown layout id '${unknown.layoutId}'.`);
  return config;
}

function passes(rule: Rule, state: SmartLayoutTableState): boolean {
  const tab = state.browserTab;
  const values: Record<string, string | undefined> = {
    browser_profile_id: tab?.profileId,
    browser_profile_name: tab?.profileName,
    browser_tab_title: tab?.title,
    browser_tab_url: tab?.url,
    user_variable: state.userVariables[rule.userVariableName],
  };
  if (rule.source === 'focused_application') {
    return rule.matchType === 'contains' ? new RegExp(rule.appMatcher, 'i').test('Unknown') : rule.appMatcher.toLowerCase() === 'unknown';
  }
  const value = (values[rule.source] ?? '').toLowerCase();
  const matcher = rule.appMatcher.toLowerCase();
  if (value === '' || !(rule.matchType === 'equals' ? value === matcher : value.includes(matcher))) return false;
  if (rule.source === 'user_variable' || rule.browserTabUrlRegex === '') return true;
  return tab !== null && new RegExp(rule.browserTabUrlRegex).test(tab.url);
}

// The layout the rules choose, or none (evaluation of the real program, for this context).
function chosenLayout(state: SmartLayoutTableState): string | null {
  const { config, store } = state;
  if (!config.enabled) return null;
  const ids = new Set(store.layouts.map((layout) => layout.id));
  const rule = config.rules.find((candidate) => candidate.enabled && ids.has(candidate.layoutId) && passes(candidate, state));
  if (rule) return rule.layoutId;
  if (ids.has('default')) return 'default';
  return ids.has(config.fallbackLayoutId) ? config.fallbackLayoutId : null;
}

export interface SmartLayoutTableOptions {
  config?: Config;
  userVariables?: Record<string, string>;
  // Layouts saved after the table's own two ("main", "streaming"), with the same grid as the first.
  moreLayouts?: Array<{ id: string; name: string }>;
  overrides?: CommandTable;
}

export function createSmartLayoutTable(options: SmartLayoutTableOptions = {}) {
  const store = (createDesktopTable().table.get_grid_layouts as () => Store)();
  for (const { id, name } of options.moreLayouts ?? []) store.layouts.push({ id, name, layout: store.layouts[0].layout });
  const state: SmartLayoutTableState = {
    config: options.config ?? { version: 1, enabled: false, fallbackLayoutId: 'default', rules: [] },
    store,
    userVariables: options.userVariables ?? { PROJECT_NAME: 'tolvex' },
    browserTab: null,
    saves: 0,
  };
  const { table } = createDesktopTable({
    get_grid_layouts: () => state.store,
    get_smart_layout_config: () => state.config,
    set_smart_layout_config: ({ config }) => {
      state.config = checkConfig(config as Config, state.store);
      state.saves += 1;
      const chosen = chosenLayout(state);
      if (chosen !== null) state.store = { ...state.store, activeLayoutId: chosen };
      return state.config;
    },
    get_variables_snapshot: () => ({
      systemVariables: [{ name: 'CURRENT_FOCUSED_APPLICATION', value: 'Unknown' }],
      userVariables: Object.entries(state.userVariables).map(([name, value]) => ({ name, value })),
    }),
    ...options.overrides,
  });
  return { table, state };
}
