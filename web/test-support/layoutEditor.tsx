// The layout editor in jsdom: the desktop shell over the layout table, opened on the Layouts view,
// with the steps the editor's tests repeat (open a layout, select a key, read what was pushed,
// hold the program's answers back).
import { fireEvent, within } from '@testing-library/react';
import type { CommandTable } from './commandTable';
import { renderShell, settle } from './desktopShell';
import { createLayoutTable } from './layoutTable';

type Json = Record<string, unknown>;

export async function renderLayouts(options: Parameters<typeof createLayoutTable>[0] = {}) {
  const { table, state } = createLayoutTable(options);
  const shell = await renderShell(table);
  await shell.open('Layouts');
  const { bridge } = shell;

  const openLayout = async (name: string) => {
    fireEvent.click(shell.getByRole('button', { name: new RegExp(`^${name}`) }));
    await settle();
  };
  const deck = () => shell.getByRole('grid', { name: 'Control grid preview' });
  const key = (label: string) => within(deck()).getByRole('button', { name: label });
  const selectKey = (label: string) => fireEvent.click(key(label));
  const panel = () => shell.container.querySelector('.key-editor') as HTMLElement;
  const pushed = () => bridge.calls.filter((call) => call.name === 'set_grid_layouts').map((call) => call.args.store as Json);
  const lastPushed = () => pushed()[pushed().length - 1];
  const storeButtons = (store: Json, layout = 0) =>
    ((store.layouts as Json[])[layout].layout as Json).buttons as Json[];

  // Holds every set_grid_layouts answer until released, in order.
  const holdPushes = () => {
    const waiting: Array<() => void> = [];
    const answer = table.set_grid_layouts as (args: Json) => unknown;
    table.set_grid_layouts = (args: Json) =>
      new Promise((resolve, reject) =>
        waiting.push(() => {
          try {
            resolve(answer(args));
          } catch (error) {
            reject(error);
          }
        }),
      );
    return {
      release: async () => {
        waiting.shift()?.();
        await settle();
      },
      get waiting() {
        return waiting.length;
      },
    };
  };

  return { ...shell, table: table as CommandTable, state, openLayout, deck, key, selectKey, panel, pushed, lastPushed, storeButtons, holdPushes };
}
