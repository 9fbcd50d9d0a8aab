// Fixed values shared by both roles of the page. Limits live here once; the normalisers and the
// views read them by name.
import type { SmartLayoutRuleSource } from './types';

export const LAN_TOKEN_STORAGE_KEY = 'tolvex_lan_token';
export const DESKTOP_THEME_STORAGE_KEY = 'tolvex_desktop_theme';

export const TOKEN_LENGTH = 6;
export const TOKEN_PATTERN = /^[A-Z0-9]{6}$/;

export const SERVER_STATUS_REFRESH_MS = 3000;
export const VARIABLES_REFRESH_MS = 3000;

export const VARIABLE_NAME_MAX_LENGTH = 64;
export const VARIABLE_VALUE_MAX_LENGTH = 4096;
export const VARIABLE_NAME_PATTERN = /^[A-Z][A-Z0-9_]*$/;

export const SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH = 256;
export const SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH = 512;

export const DEFAULT_LAYOUT_ID = 'default';

export const MIN_LAYOUT_COLUMNS = 1;
export const MAX_LAYOUT_COLUMNS = 8;
export const MIN_LAYOUT_ROWS = 1;
export const MAX_LAYOUT_ROWS = 8;

export const BUTTON_LABEL_MAX_LENGTH = 32;
export const MIN_TITLE_FONT_SIZE = 10;
export const MAX_TITLE_FONT_SIZE = 72;
export const DEFAULT_TITLE_FONT_SIZE = 16;

// The triggers the editor offers. "press" is left out on purpose: a stored press action is still
// carried through every normalisation and save.
export const GRID_TRIGGERS = ['tap', 'double_tap', 'hold', 'release'] as const;

export const HOLD_DELAY_MS = 420;
export const DOUBLE_TAP_WINDOW_MS = 260;

export const MAX_MULTI_ACTION_STEPS = 24;
export const MAX_MULTI_ACTION_DELAY_MS = 60000;

export const ACTION_LOGS_PAGE_SIZE = 100;

// The address of the product's web site: the default target of a new "open_url" action.
export const PRODUCT_WEBSITE_URL = 'https://tolvex.app';

// Base URL of the LAN server when the page was not loaded over HTTP(S). The port is fixed here and
// does not follow the program's port setting.
export const FALLBACK_API_BASE = 'http://127.0.0.1:3875';

export const SMART_LAYOUT_SOURCE_VARIABLE_LABEL: Readonly<Record<SmartLayoutRuleSource, string>> = {
  focused_application: 'CURRENT_FOCUSED_APPLICATION',
  browser_profile_id: 'BROWSER_PROFILE_ID',
  browser_profile_name: 'BROWSER_PROFILE_NAME',
  browser_tab_title: 'CURRENT_BROWSER_TAB_TITLE',
  browser_tab_url: 'CURRENT_BROWSER_TAB_URL',
  user_variable: 'USER_VARIABLE',
};
