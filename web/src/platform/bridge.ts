// The desktop window's command bridge, loaded on the first command. The bridge object is looked up
// at every call.
export const BRIDGE_UNAVAILABLE_TEXT = 'The desktop command bridge is not available.';

export function invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
  return new Promise((resolve) => {
    const bridge = window.__tolvexBridge;
    if (!bridge || typeof bridge.invoke !== 'function') throw new Error(BRIDGE_UNAVAILABLE_TEXT);
    // A bridge that throws instead of rejecting still gives a rejected promise.
    resolve(bridge.invoke(name, args));
  });
}
