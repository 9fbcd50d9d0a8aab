// Deleting from the Assets, Scripts and Variables views: one rule for the three. The browser's
// confirmation box asks first and a "Cancel" sends nothing; a confirmed delete sends the command
// with the item's key, says so and lists what the program answered; meanwhile the control says
// "Deleting..." and is disabled; a refused delete says so and keeps the list. What each view does
// besides (re-reading the layouts the program cleaned, a new script draft, the variable dialog)
// is tested with the view.
import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { renderShell, settle, fakeClockPerTest } from '../../test-support/desktopShell';
import { createLibraryTable } from '../../test-support/libraryTable';
import { viewLines } from '../../test-support/viewLines';

fakeClockPerTest();

type Shell = Awaited<ReturnType<typeof renderShell>>;

interface DeleteCase {
  view: 'Assets' | 'Scripts' | 'Variables';
  // Brings the item's delete control up.
  select(shell: Shell): void;
  // The control's accessible name, before and while it deletes.
  control: string;
  deleting: string;
  question: string;
  command: string;
  args: Record<string, unknown>;
  // What the view lists, before and after the delete.
  listed(shell: Shell): string[];
  before: string[];
  after: string[];
  // The calls that follow the delete.
  then: string[];
  notice: string;
  refused: string;
}

const CASES: DeleteCase[] = [
  {
    view: 'Assets',
    select: () => undefined,
    control: 'Delete Logo.svg',
    deleting: 'Delete Logo.svg',
    question: 'Delete asset "Logo.svg"? This cannot be undone.',
    command: 'delete_media_asset',
    args: { assetId: 'Logo.svg' },
    listed: (shell) => [...shell.container.querySelectorAll('.asset-card__name')].map((name) => name.textContent ?? ''),
    before: ['sunset-strip.png', 'Logo.svg', 'intro-loop.webm'],
    after: ['sunset-strip.png', 'intro-loop.webm'],
    then: ['get_grid_layouts'],
    notice: 'Asset deleted.',
    refused: 'Could not delete asset.',
  },
  {
    view: 'Scripts',
    select: (shell) => fireEvent.click(shell.getByRole('button', { name: 'Start Stream bash' })),
    control: 'Delete',
    deleting: 'Deleting...',
    question: 'Delete script "Start Stream"? Linked button actions will be cleared.',
    command: 'delete_user_script',
    args: { scriptId: 'script-1735736000000-0a1b2c3d' },
    listed: (shell) =>
      within(shell.getByRole('region', { name: 'Saved Scripts' }))
        .queryAllByRole('button')
        .map((item) => item.textContent ?? ''),
    before: ['Start Streambash', 'Notify Teamnode'],
    after: ['Notify Teamnode'],
    then: ['get_grid_layouts'],
    notice: 'Script "Start Stream" deleted. Linked button actions were cleared.',
    refused: 'Could not delete script.',
  },
  {
    view: 'Variables',
    select: (shell) => fireEvent.click(shell.getByRole('tab', { name: 'User Vars' })),
    control: 'Delete SCENE',
    deleting: 'Delete SCENE',
    question: 'Delete variable "SCENE"? This cannot be undone.',
    command: 'delete_user_variable',
    args: { name: 'SCENE' },
    listed: (shell) =>
      within(shell.getByRole('tabpanel'))
        .getAllByRole('row')
        .slice(1)
        .map((row) => within(row).getAllByRole('cell')[0].textContent ?? ''),
    before: ['PROJECT_NAME', 'SCENE'],
    after: ['PROJECT_NAME'],
    then: [],
    notice: 'Deleted SCENE.',
    refused: 'Could not delete variable.',
  },
];

async function openView(item: DeleteCase, overrides = {}) {
  const library = createLibraryTable({ overrides });
  const shell = await renderShell(library.table);
  await shell.open(item.view);
  item.select(shell);
  const names = () => shell.bridge.calls.map((call) => call.name);
  const control = (name: string) => shell.getByRole('button', { name }) as HTMLButtonElement;
  return { shell, names, control };
}

describe.each(CASES.map((item) => [item.view, item] as const))('deleting in the %s view', (_view, item) => {
  it('asks first and sends nothing when the user declines', async () => {
    const { shell, names, control } = await openView(item);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    fireEvent.click(control(item.control));
    await settle();
    expect(confirm.mock.calls).toEqual([[item.question]]);
    expect(names()).not.toContain(item.command);
    expect(item.listed(shell)).toEqual(item.before);
    expect(viewLines(shell.container)).toEqual({ notice: '', error: '' });
  });

  it('sends the delete once confirmed, says so and lists what the program answered', async () => {
    const { shell, names, control } = await openView(item);
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    fireEvent.click(control(item.control));
    await settle();
    const sent = shell.bridge.calls.filter((call) => call.name === item.command);
    expect(sent.map((call) => call.args)).toEqual([item.args]);
    expect(names().slice(names().indexOf(item.command))).toEqual([item.command, ...item.then]);
    expect(viewLines(shell.container)).toEqual({ notice: item.notice, error: '' });
    expect(item.listed(shell)).toEqual(item.after);
  });

  it('says "Deleting..." on a disabled control meanwhile, and keeps the list when the delete is refused', async () => {
    let refuse: (reason: unknown) => void = () => undefined;
    const { shell, control } = await openView(item, {
      [item.command]: () => new Promise((_resolve, reject) => (refuse = reject)),
    });
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    fireEvent.click(control(item.control));
    await settle();
    const busy = control(item.deleting);
    expect([busy.textContent, busy.disabled]).toEqual(['Deleting...', true]);
    refuse('disk full');
    await settle();
    expect(viewLines(shell.container)).toEqual({ notice: '', error: item.refused });
    expect(item.listed(shell)).toEqual(item.before);
    expect(control(item.control).disabled).toBe(false);
  });
});
