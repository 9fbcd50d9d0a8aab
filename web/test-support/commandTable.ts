// A table of answers for the page's commands, used by the fake bridge in Vitest and by the table
// backend of the browser tests. An entry is either a fixed value or a handler of the arguments;
// a handler that throws makes the call fail with the thrown text (an Error's message). A name the
// table does not hold fails like the real dispatcher: "Command {name} not found".

export type CommandArgsObject = Record<string, unknown>;
export type CommandHandler = (args: CommandArgsObject) => unknown;
export type CommandTableEntry = CommandHandler | string | number | boolean | null | object;
export type CommandTable = Record<string, CommandTableEntry>;

export interface CommandCall {
  name: string;
  args: CommandArgsObject;
}

// The outcome of one call, in the shape the stand-in bridge carries it across to the page.
export type CommandOutcome = { ok: true; value: unknown } | { ok: false; error: string };

export interface CommandBackend {
  invoke(name: string, args: CommandArgsObject): Promise<CommandOutcome>;
  // Every call in arrival order.
  readonly calls: CommandCall[];
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Answers from `table`; the table may be changed between calls (`backend.table.name = ...`).
export function createTableBackend(table: CommandTable = {}): CommandBackend & { table: CommandTable } {
  const calls: CommandCall[] = [];
  return {
    table,
    calls,
    async invoke(name, args) {
      calls.push({ name, args });
      if (!Object.prototype.hasOwnProperty.call(table, name)) {
        return { ok: false, error: `Command ${name} not found` };
      }
      const entry = table[name];
      try {
        const value = typeof entry === 'function' ? await (entry as CommandHandler)(args) : entry;
        // Through JSON, like every real answer: the caller never shares an object with the table.
        return { ok: true, value: value === undefined ? null : JSON.parse(JSON.stringify(value)) };
      } catch (error) {
        return { ok: false, error: errorText(error) };
      }
    },
  };
}
