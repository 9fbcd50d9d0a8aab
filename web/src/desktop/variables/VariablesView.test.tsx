import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { failWith } from '../../../test-support/desktopTable';
import { elapse, renderShell, settle, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { createLibraryTable, type LibraryTableOptions } from '../../../test-support/libraryTable';
import { viewLines } from '../../../test-support/viewLines';

fakeClockPerTest();

async function openVariables(options: LibraryTableOptions = {}) {
  const library = createLibraryTable(options);
  const shell = await renderShell(library.table);
  await shell.open('Variables');
  const tab = (name: string) => shell.getByRole('tab', { name }) as HTMLButtonElement;
  const rows = () =>
    within(shell.getByRole('tabpanel'))
      .getAllByRole('row')
      .slice(1)
      .map((row) => within(row).getAllByRole('cell').map((cell) => cell.textContent));
  const dialog = () => shell.queryByRole('dialog', { name: 'Variable editor' });
  const calls = (name: string) => shell.bridge.calls.filter((call) => call.name === name);
  const lines = () => viewLines(shell.container);
  return { ...shell, ...library, tab, rows, dialog, calls, lines };
}

describe('the Variables view', () => {
  it('shows the system variables first and the user variables in their tab, with every text', async () => {
    const { getByRole, getByText, tab, rows, container } = await openVariables();
    expect(getByRole('heading', { level: 1 }).textContent).toBe('Variables');
    expect(
      getByText('System vars are read-only. User vars are editable and can be used in button actions and auto switching rules.'),
    ).toBeTruthy();
    expect([tab('System Vars').getAttribute('aria-selected'), tab('User Vars').getAttribute('aria-selected')]).toEqual(['true', 'false']);
    expect(within(getByRole('tabpanel')).getByRole('heading').textContent).toBe('System Variables');
    expect([...container.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['Variable', 'Value', 'Scope']);
    expect(rows()[0]).toEqual(['CURRENT_FOCUSED_APPLICATION', 'Unknown', 'System']);
    expect(rows()).toHaveLength(6);

    fireEvent.click(tab('User Vars'));
    expect(within(getByRole('tabpanel')).getByRole('heading').textContent).toBe('User Variables');
    expect([...container.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['Variable', 'Value', 'Actions']);
    // An empty value reads "(empty)".
    expect(rows()).toEqual([
      ['PROJECT_NAME', 'tolvex', 'EditDelete'],
      ['SCENE', '(empty)', 'EditDelete'],
    ]);
  });

  it('moves between the tabs with the arrow keys and keeps the tab while other views show', async () => {
    const { tab, open } = await openVariables();
    tab('System Vars').focus();
    fireEvent.keyDown(tab('System Vars'), { key: 'ArrowRight' });
    expect([tab('User Vars').getAttribute('aria-selected'), document.activeElement]).toEqual(['true', tab('User Vars')]);
    fireEvent.keyDown(tab('User Vars'), { key: 'ArrowRight' });
    expect(tab('System Vars').getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(tab('System Vars'), { key: 'End' });
    await open('Logs');
    await open('Variables');
    expect(tab('User Vars').getAttribute('aria-selected')).toBe('true');
  });

  it('says so when there are no variables of a kind', async () => {
    const { getByText, tab } = await openVariables({
      overrides: { get_variables_snapshot: { systemVariables: [], userVariables: [] } },
    });
    expect(getByText('No system variables available.')).toBeTruthy();
    fireEvent.click(tab('User Vars'));
    expect(getByText('No user variables yet. Add one to use in button functions and auto switching.')).toBeTruthy();
  });

  it('creates a variable from a typed name, submitted with Enter', async () => {
    const { getByRole, dialog, calls, lines, rows, tab } = await openVariables();
    fireEvent.click(getByRole('button', { name: 'Add Variable' }));
    const box = dialog()!;
    expect(within(box).getByRole('heading').textContent).toBe('Create User Variable');
    const name = within(box).getByLabelText('Variable name') as HTMLInputElement;
    typeInto(name, 'my var-1');
    expect(name.value).toBe('MYVAR1');
    typeInto(within(box).getByLabelText('Variable value'), ' spaced ');
    fireEvent.submit(name.form!);
    await settle();
    expect(calls('upsert_user_variable')[0].args).toEqual({ name: 'MYVAR1', value: ' spaced ', previousName: null });
    expect(dialog()).toBeNull();
    expect(lines()).toEqual({ notice: 'Created MYVAR1.', error: '' });
    fireEvent.click(tab('User Vars'));
    expect(rows().map((row) => row[0])).toEqual(['MYVAR1', 'PROJECT_NAME', 'SCENE']);
  });

  it('cannot submit a name that starts with a digit or "_"', async () => {
    const { getByRole, dialog, calls } = await openVariables();
    fireEvent.click(getByRole('button', { name: 'Add Variable' }));
    const name = within(dialog()!).getByLabelText('Variable name') as HTMLInputElement;
    const submit = within(dialog()!).getByRole('button', { name: 'Create Variable' }) as HTMLButtonElement;
    for (const typed of ['', '_X', '9LIVES']) {
      typeInto(name, typed);
      expect(submit.disabled).toBe(true);
      fireEvent.submit(name.form!);
    }
    await settle();
    expect(calls('upsert_user_variable')).toHaveLength(0);
  });

  it('renames through the dialog: the new name with the old one as previousName', async () => {
    const { getByRole, dialog, calls, lines, rows, tab, state } = await openVariables();
    fireEvent.click(tab('User Vars'));
    fireEvent.click(getByRole('button', { name: 'Edit PROJECT_NAME' }));
    const box = dialog()!;
    expect(within(box).getByRole('heading').textContent).toBe('Edit PROJECT_NAME');
    expect((within(box).getByLabelText('Variable value') as HTMLInputElement).value).toBe('tolvex');
    typeInto(within(box).getByLabelText('Variable name'), 'project');
    typeInto(within(box).getByLabelText('Variable value'), 'v'.repeat(5000));
    fireEvent.click(within(box).getByRole('button', { name: 'Save Variable' }));
    await settle();
    const sent = calls('upsert_user_variable')[0].args;
    expect([sent.name, sent.previousName, String(sent.value).length]).toEqual(['PROJECT', 'PROJECT_NAME', 4096]);
    expect(lines().notice).toBe('Updated PROJECT.');
    expect(rows().map((row) => row[0])).toEqual(['PROJECT', 'SCENE']);
    expect(state.userVariables.map((entry) => entry.name)).not.toContain('PROJECT_NAME');
  });

  it('keeps the dialog open when a save is refused and says so inside it, until the dialog closes', async () => {
    const { getByRole, dialog, lines, table } = await openVariables();
    const upsert = table.upsert_user_variable;
    table.upsert_user_variable = failWith('CURRENT_WINDOW_TITLE is a system variable and cannot be edited.');
    fireEvent.click(getByRole('button', { name: 'Add Variable' }));
    typeInto(within(dialog()!).getByLabelText('Variable name'), 'current_window_title');
    fireEvent.click(within(dialog()!).getByRole('button', { name: 'Create Variable' }));
    await settle();
    const dialogError = () => within(dialog()!).queryByRole('alert')?.textContent ?? '';
    expect(dialogError()).toBe('Could not save variable.');
    // Nothing is written behind the overlay, and a refresh does not take the line away.
    expect(lines()).toEqual({ notice: '', error: '' });
    await elapse(3000);
    expect(dialogError()).toBe('Could not save variable.');
    expect((within(dialog()!).getByLabelText('Variable name') as HTMLInputElement).value).toBe('CURRENT_WINDOW_TITLE');
    fireEvent.click(within(dialog()!).getByRole('button', { name: 'Cancel' }));
    expect(dialog()).toBeNull();
    table.upsert_user_variable = upsert;
    fireEvent.click(getByRole('button', { name: 'Add Variable' }));
    expect(dialogError()).toBe('');
  });

  it('disables the buttons while a save runs', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const { getByRole, dialog, tab } = await openVariables({
      overrides: { upsert_user_variable: () => new Promise((resolve) => (answer = resolve)) },
    });
    fireEvent.click(tab('User Vars'));
    fireEvent.click(getByRole('button', { name: 'Edit SCENE' }));
    fireEvent.click(within(dialog()!).getByRole('button', { name: 'Save Variable' }));
    await settle();
    const disabled = (name: string) => (getByRole('button', { name, hidden: true }) as HTMLButtonElement).disabled;
    expect(['Refresh', 'Add Variable', 'Edit PROJECT_NAME', 'Delete PROJECT_NAME', 'Cancel', 'Save Variable'].map(disabled)).toEqual([
      true,
      true,
      true,
      true,
      true,
      true,
    ]);
    answer({ systemVariables: [], userVariables: [{ name: 'SCENE', value: 'intro' }] });
    await settle();
    expect(dialog()).toBeNull();
    expect(disabled('Refresh')).toBe(false);
  });

  // Confirming, declining, "Deleting..." and a refusal: deleteConfirmation.test.tsx.
  it('closes the dialog of a variable that is deleted', async () => {
    const { getByRole, dialog, calls, tab } = await openVariables();
    fireEvent.click(tab('User Vars'));
    // The overlay covers the rows in a browser; a delete of the edited variable that reaches the
    // model all the same closes the dialog.
    fireEvent.click(getByRole('button', { name: 'Edit SCENE' }));
    expect(dialog()).not.toBeNull();
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    fireEvent.click(getByRole('button', { name: 'Delete SCENE', hidden: true }));
    await settle();
    expect(calls('delete_user_variable')[0].args).toEqual({ name: 'SCENE' });
    expect(dialog()).toBeNull();
  });

  it('refreshes with "Refreshing..." and shows what LAN presses set at the next timer run', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const { getByRole, rows, tab, table, state } = await openVariables();
    fireEvent.click(tab('User Vars'));
    state.userVariables.push({ name: 'LAMP', value: 'on' });
    await elapse(3000);
    expect(rows().map((row) => row[0])).toEqual(['LAMP', 'PROJECT_NAME', 'SCENE']);

    const snapshot = table.get_variables_snapshot as () => unknown;
    table.get_variables_snapshot = () => new Promise((resolve) => (answer = () => resolve(snapshot())));
    fireEvent.click(getByRole('button', { name: 'Refresh' }));
    await settle();
    expect((getByRole('button', { name: 'Refreshing...' }) as HTMLButtonElement).disabled).toBe(true);
    answer(null);
    await settle();
    expect(getByRole('button', { name: 'Refresh' })).toBeTruthy();
  });
});
