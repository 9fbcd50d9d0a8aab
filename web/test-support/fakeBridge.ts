// The desktop window's bridge object for jsdom tests: `window.__tolvexBridge` answering from a
// command table, resolving with the value or rejecting with the plain error text.
import { createTableBackend, type CommandTable } from './commandTable';

export function installFakeBridge(table: CommandTable = {}) {
  const backend = createTableBackend(table);
  window.__tolvexBridge = {
    invoke: async (name, args) => {
      const outcome = await backend.invoke(name, args ?? {});
      if (outcome.ok) return outcome.value;
      throw outcome.error;
    },
  };
  return {
    calls: backend.calls,
    table: backend.table,
    remove() {
      delete window.__tolvexBridge;
    },
  };
}
