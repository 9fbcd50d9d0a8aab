// The desktop editor in jsdom for component and model tests: the shell with its own page-wide store
// over the fake bridge, under Vitest's fake timers (call `vi.useFakeTimers()` first). Events are
// fired directly (fireEvent): Testing Library's asynchronous helpers wait on real timers.
import { act, fireEvent, render, within } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import { createDesktopUiStore, type ThemeMode } from '../src/core/desktopUiStore';
import DesktopShell from '../src/desktop/DesktopShell';
import type { CommandTable } from './commandTable';
import { WAIT_DEADLINE_MS } from './deadlines';
import { installFakeBridge } from './fakeBridge';

// For a test file of the editor: fake timers in every test, and nothing left behind after it
// (the bridge, the theme on the document, local storage).
export function fakeClockPerTest(): void {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.__tolvexBridge;
    document.documentElement.removeAttribute('data-theme');
    window.localStorage.clear();
  });
}

// Taken before any test installs fake timers.
const realSetTimeout = globalThis.setTimeout;

// Lets every pending reply land: promises settle between the (fake) timer steps.
export async function settle(): Promise<void> {
  for (let round = 0; round < 6; round += 1) {
    await act(() => vi.advanceTimersByTimeAsync(0));
  }
}

// For work outside the fake clock (a module loaded on first use): settles, in real time, until
// `probe` holds.
export async function settleUntil(probe: () => boolean, what: string, timeoutMs = WAIT_DEADLINE_MS): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    await settle();
    if (probe()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 10)));
  }
}

// Moves the fake clock on, running every timer due and the replies they cause.
export async function elapse(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await settle();
}

export async function renderShell(table: CommandTable, themeMode: ThemeMode = 'light') {
  const bridge = installFakeBridge(table);
  const store = createDesktopUiStore(themeMode);
  const view = render(<DesktopShell store={store} />);
  await settle();
  const count = (name: string) => bridge.calls.filter((call) => call.name === name).length;
  // Shows a view as the sidebar does.
  const open = async (entry: string) => {
    fireEvent.click(within(view.getByRole('navigation')).getByRole('button', { name: entry }));
    await settle();
  };
  return { ...view, bridge, store, count, open };
}

// Types into a field as one change, the way a paste or a keystroke reaches React.
export function typeInto(field: HTMLElement, text: string): void {
  fireEvent.change(field, { target: { value: text } });
}
