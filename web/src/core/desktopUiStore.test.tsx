import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useDesktopUi } from '../desktop/useDesktopUi';
import { createDesktopUiStore, desktopUiStore, loadInitialThemeMode } from './desktopUiStore';

function preferDark(dark: boolean | undefined) {
  if (dark === undefined) {
    vi.stubGlobal('matchMedia', undefined);
    return;
  }
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: dark && query === '(prefers-color-scheme: dark)' }));
}

describe('loadInitialThemeMode', () => {
  afterEach(() => window.localStorage.clear());

  it.each<[string | null, boolean | undefined, string]>([
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['Dark', true, 'dark'],
    ['Dark', false, 'light'],
    [null, true, 'dark'],
    [null, false, 'light'],
    [null, undefined, 'light'],
  ])('stored %j with a dark preference %s gives %s', (stored, dark, expected) => {
    if (stored !== null) window.localStorage.setItem('tolvex_desktop_theme', stored);
    preferDark(dark);
    expect(loadInitialThemeMode()).toBe(expected);
  });

  it('falls back to the preference when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    preferDark(true);
    expect(loadInitialThemeMode()).toBe('dark');
  });
});

describe('desktopUiStore', () => {
  it('starts on Home and switches views and themes', () => {
    const store = createDesktopUiStore('light');
    expect(store.getState()).toMatchObject({ activeView: 'home', themeMode: 'light' });
    store.getState().setActiveView('logs');
    store.getState().toggleThemeMode();
    expect(store.getState()).toMatchObject({ activeView: 'logs', themeMode: 'dark' });
    store.getState().toggleThemeMode();
    expect(store.getState().themeMode).toBe('light');
  });

  it('tells listeners about changes only', () => {
    const store = createDesktopUiStore('dark');
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    store.getState().setActiveView('home');
    expect(listener).not.toHaveBeenCalled();
    store.getState().setActiveView('assets');
    expect(listener).toHaveBeenCalledTimes(1);
    unsubscribe();
    store.getState().setActiveView('scripts');
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('redraws a component only when its selected field changes', () => {
    const store = createDesktopUiStore('light');
    let draws = 0;
    function ViewName() {
      draws += 1;
      return <span>{useDesktopUi((state) => state.activeView, store)}</span>;
    }
    const { container } = render(<ViewName />);
    const before = draws;
    act(() => store.getState().toggleThemeMode());
    expect(draws).toBe(before);
    act(() => store.getState().setActiveView('settings'));
    expect(draws).toBe(before + 1);
    expect(container.textContent).toBe('settings');
  });

  it('is one store for the whole page', () => {
    expect(desktopUiStore.getState().activeView).toBe('home');
  });
});
