// The editor's theme: applied to the document's root element as data-theme and kept in local
// storage whenever it changes (and when the shell first shows).
import { useEffect } from 'react';
import { DESKTOP_THEME_STORAGE_KEY } from '../../core/constants';
import type { DesktopUiStore, ThemeMode } from '../../core/desktopUiStore';
import { useDesktopUi } from '../useDesktopUi';

export function themeActionLabelFor(mode: ThemeMode): string {
  return mode === 'dark' ? 'Switch to Light Mode' : 'Switch to Dark Mode';
}

export function useTheme(store: DesktopUiStore) {
  const themeMode = useDesktopUi((state) => state.themeMode, store);
  const toggleThemeMode = useDesktopUi((state) => state.toggleThemeMode, store);

  useEffect(() => {
    document.documentElement.setAttribute('data-theme', themeMode);
    try {
      window.localStorage.setItem(DESKTOP_THEME_STORAGE_KEY, themeMode);
    } catch {
      // Storage can be switched off; the theme still applies for this visit.
    }
  }, [themeMode]);

  return { themeMode, toggleThemeMode, themeActionLabel: themeActionLabelFor(themeMode) };
}
