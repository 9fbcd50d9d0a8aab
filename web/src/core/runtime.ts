// Which role the page plays. Inside the desktop window the framework injects the command bridge
// before any page script runs; anywhere else the page is the LAN panel.

// The desktop window's command bridge: `invoke` resolves with the command's JSON result or rejects
// with the command's plain error text.
export interface TolvexBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __tolvexBridge?: TolvexBridge;
  }
}

// Asked afresh at every call.
export function isDesktopRuntime(): boolean {
  if (typeof window === 'undefined') return false;
  const bridge: unknown = window.__tolvexBridge;
  return typeof bridge === 'object' && bridge !== null;
}
