// The desktop editor's page-wide state: the view shown and the theme. A minimal observable store:
// listeners hear every change, and `useDesktopUi` redraws a component only when its selected field
// changes.
import { DESKTOP_THEME_STORAGE_KEY } from './constants';

export const DESKTOP_VIEWS = ['home', 'layouts', 'assets', 'scripts', 'variables', 'logs', 'settings'] as const;
export type DesktopView = (typeof DESKTOP_VIEWS)[number];
export type ThemeMode = 'light' | 'dark';

export interface DesktopUiState {
  activeView: DesktopView;
  themeMode: ThemeMode;
  setActiveView(view: DesktopView): void;
  toggleThemeMode(): void;
}

export interface DesktopUiStore {
  getState(): DesktopUiState;
  subscribe(listener: () => void): () => void;
}

// The stored mode when it is exactly "light" or "dark", else the system's colour-scheme preference.
export function loadInitialThemeMode(): ThemeMode {
  if (typeof window === 'undefined') return 'light';
  try {
    const stored = window.localStorage.getItem(DESKTOP_THEME_STORAGE_KEY);
    if (stored === 'light' || stored === 'dark') return stored;
  } catch {
    // Storage can be switched off; the preference still decides.
  }
  const prefersDark =
    typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
  return prefersDark ? 'dark' : 'light';
}

export function createDesktopUiStore(initialThemeMode: ThemeMode): DesktopUiStore {
  const listeners = new Set<() => void>();
  let state: DesktopUiState;

  const update = (change: Partial<Pick<DesktopUiState, 'activeView' | 'themeMode'>>) => {
    const next = { ...state, ...change };
    if (next.activeView === state.activeView && next.themeMode === state.themeMode) return;
    state = next;
    listeners.forEach((listener) => listener());
  };

  state = {
    activeView: 'home',
    themeMode: initialThemeMode,
    setActiveView: (view) => update({ activeView: view }),
    toggleThemeMode: () => update({ themeMode: state.themeMode === 'dark' ? 'light' : 'dark' }),
  };

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The page's one store, created when the editor's code loads, with the theme read at that moment.
export const desktopUiStore: DesktopUiStore = createDesktopUiStore(loadInitialThemeMode());
