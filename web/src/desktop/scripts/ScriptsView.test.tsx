import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { failWith } from '../../../test-support/desktopTable';
import { elapse, renderShell, settle, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { createLibraryTable, type LibraryTableOptions } from '../../../test-support/libraryTable';
import { viewLines } from '../../../test-support/viewLines';

fakeClockPerTest();

async function openScripts(options: LibraryTableOptions = {}) {
  const library = createLibraryTable(options);
  const shell = await renderShell(library.table);
  await shell.open('Scripts');
  const field = (label: string) => shell.getByLabelText(label) as HTMLInputElement;
  const button = (name: string | RegExp) => shell.getByRole('button', { name }) as HTMLButtonElement;
  const listed = () =>
    within(shell.getByRole('region', { name: 'Saved Scripts' }))
      .queryAllByRole('button')
      .map((item) => [item.textContent, item.getAttribute('aria-current') === 'true']);
  const calls = (name: string) => shell.bridge.calls.filter((call) => call.name === name);
  const lines = () => viewLines(shell.container);
  return { ...shell, ...library, field, button, listed, calls, lines };
}

describe('the Scripts view', () => {
  it('lists the saved scripts, starts with an empty bash draft, and offers the runtimes', async () => {
    const { getByRole, getByText, field, listed, button, queryByRole } = await openScripts();
    expect(getByRole('heading', { level: 1 }).textContent).toBe('Scripts');
    expect(getByText('Create reusable scripts and link them to layout button triggers.')).toBeTruthy();
    expect(listed()).toEqual([
      ['Start Streambash', false],
      ['Notify Teamnode', false],
    ]);
    expect([field('Script Name').value, field('Script Name').placeholder]).toEqual(['', 'Launch Local Service']);
    const runtime = getByRole('combobox', { name: 'Runtime' }) as HTMLSelectElement;
    expect([...runtime.options].map((option) => [option.value, option.text])).toEqual([
      ['bash', 'Bash (system shell)'],
      ['node', 'Node.js'],
      ['python', 'Python'],
    ]);
    const code = field('Code') as unknown as HTMLTextAreaElement;
    expect([code.value, code.placeholder, code.getAttribute('spellcheck')]).toEqual(['', 'echo "Hello from Tolvex"', 'false']);
    fireEvent.change(runtime, { target: { value: 'python' } });
    expect(code.placeholder).toBe("print('Hello from Tolvex')");
    fireEvent.change(runtime, { target: { value: 'node' } });
    expect(code.placeholder).toBe("console.log('Hello from Tolvex')");
    expect(button('Create Script').disabled).toBe(false);
    expect(queryByRole('button', { name: 'Delete' })).toBeNull();
  });

  it('says "No scripts yet." without scripts', async () => {
    const { getByText } = await openScripts({ overrides: { get_user_scripts_store: { version: 1, scripts: [] } } });
    expect(getByText('No scripts yet.')).toBeTruthy();
  });

  it('creates a script: it becomes the selection and the button turns into "Save Script"', async () => {
    const { field, button, calls, lines, listed, state } = await openScripts();
    fireEvent.click(button('New Script'));
    expect(field('Script Name').value).toBe('Script 3');
    typeInto(field('Script Name'), '  Backup Notes  ');
    typeInto(field('Code'), '\n\n  tar czf notes.tgz ~/notes\n\n');
    fireEvent.click(button('Create Script'));
    await settle();
    expect(calls('upsert_user_script')[0].args).toEqual({
      script: { id: null, name: 'Backup Notes', language: 'bash', code: 'tar czf notes.tgz ~/notes' },
    });
    expect(lines()).toEqual({ notice: 'Script "Backup Notes" created.', error: '' });
    expect(listed()[0]).toEqual(['Backup Notesbash', true]);
    expect(button('Save Script')).toBeTruthy();
    // The draft now shows the saved script as the program stored it.
    expect(field('Code').value).toBe('tar czf notes.tgz ~/notes');

    typeInto(field('Code'), 'tar czf notes-2.tgz ~/notes');
    fireEvent.click(button('Save Script'));
    await settle();
    expect(calls('upsert_user_script')[1].args.script).toMatchObject({ id: state.scripts[2].id, code: 'tar czf notes-2.tgz ~/notes' });
    expect(lines()).toEqual({ notice: 'Script saved.', error: '' });
  });

  it.each<[string, string, string, string]>([
    ['an empty name', '   ', 'echo hi', 'Script name cannot be empty.'],
    ['code of spaces and newlines', 'Name', '  \n \n', 'Script code cannot be empty.'],
  ])('refuses to save %s without asking the program', async (_case, name, code, error) => {
    const { field, button, calls, lines } = await openScripts();
    typeInto(field('Script Name'), name);
    typeInto(field('Code'), code);
    fireEvent.click(button('Create Script'));
    await settle();
    expect(calls('upsert_user_script')).toHaveLength(0);
    expect(lines()).toEqual({ notice: '', error });
  });

  it('keeps the draft when the program refuses a save', async () => {
    const { field, button, lines } = await openScripts({ overrides: { upsert_user_script: failWith('Too many scripts.') } });
    typeInto(field('Script Name'), 'Extra');
    typeInto(field('Code'), 'echo extra');
    fireEvent.click(button('Create Script'));
    await settle();
    expect(lines()).toEqual({ notice: '', error: 'Could not save script.' });
    expect([field('Script Name').value, field('Code').value]).toEqual(['Extra', 'echo extra']);
    expect(button('Create Script')).toBeTruthy();
  });

  it('keeps at most 72 characters of a name and 20000 of the code as they are typed', async () => {
    const { field } = await openScripts();
    typeInto(field('Script Name'), `${'n'.repeat(71)}🚀🚀`);
    expect(field('Script Name').value).toBe(`${'n'.repeat(71)}🚀`);
    typeInto(field('Code'), 'x'.repeat(20050));
    expect(field('Code').value).toHaveLength(20000);
  });

  it('selects a script into the draft, replacing what the draft held', async () => {
    const { field, button, listed, getByRole } = await openScripts();
    typeInto(field('Code'), 'unsaved');
    fireEvent.click(getByRole('button', { name: 'Notify Team node' }));
    expect(listed()[1]).toEqual(['Notify Teamnode', true]);
    expect([field('Script Name').value, (getByRole('combobox', { name: 'Runtime' }) as HTMLSelectElement).value, field('Code').value]).toEqual([
      'Notify Team',
      'node',
      "console.log('live')",
    ]);
    expect(button('Delete')).toBeTruthy();
  });

  it('test-runs the draft: the panel shows the message, the exit code and the outputs', async () => {
    const { field, button, calls, lines, getByRole, queryByText } = await openScripts();
    typeInto(field('Code'), '\n echo ready \n');
    fireEvent.click(button('Test Script'));
    await settle();
    expect(calls('run_user_script')[0].args).toEqual({ script: { language: 'bash', code: 'echo ready' } });
    const panel = getByRole('region', { name: 'Test result' });
    expect(within(panel).getByRole('status').textContent).toBe('Script finished successfully.');
    expect(within(panel).getByText(/Exit code:/).textContent).toBe('Exit code: 0');
    expect(within(panel).getByText('stdout')).toBeTruthy();
    expect(within(panel).getByLabelText('stdout').textContent).toBe('ready\n');
    expect(queryByText('stderr')).toBeNull();
    expect(lines()).toEqual({ notice: 'Script test completed.', error: '' });

    // A script that ends with a non-zero status is no failure of the call.
    typeInto(field('Code'), 'echo stopped on purpose >&2\nexit 3');
    fireEvent.click(button('Test Script'));
    await settle();
    const failed = getByRole('region', { name: 'Test result' });
    expect(within(failed).getByRole('alert').textContent).toBe('Script failed with exit code 3.');
    expect(within(failed).getByText(/Exit code:/).textContent).toBe('Exit code: 3');
    expect(within(failed).getByLabelText('stderr').textContent).toBe('stopped on purpose\n');
    expect(within(failed).queryByText('stdout')).toBeNull();
    expect(lines()).toEqual({ notice: '', error: '' });
  });

  it('refuses to run blank code, and shows no panel when the runtime cannot start', async () => {
    const { field, button, calls, lines, queryByRole, table } = await openScripts();
    typeInto(field('Code'), ' \n ');
    fireEvent.click(button('Test Script'));
    await settle();
    expect(calls('run_user_script')).toHaveLength(0);
    expect(lines().error).toBe('Script code cannot be empty.');

    table.run_user_script = failWith('Could not execute script runtime. Ensure it is installed. Details: not found');
    typeInto(field('Code'), 'echo hi');
    fireEvent.click(button('Test Script'));
    await settle();
    expect(lines()).toEqual({ notice: '', error: 'Could not run script.' });
    expect(queryByRole('region', { name: 'Test result' })).toBeNull();
  });

  it('shows a long run as running while the rest of the editor stays usable', async () => {
    let finish: (value: unknown) => void = () => undefined;
    const { field, button, open, getByText, calls, lines } = await openScripts({
      overrides: { run_user_script: () => new Promise((resolve) => (finish = resolve)) },
    });
    typeInto(field('Code'), 'sleep 600');
    fireEvent.click(button('Test Script'));
    await settle();
    const running = button(/Running/);
    expect([running.textContent, running.disabled]).toEqual(['Running...', true]);
    // Typing, saving and other views all work meanwhile.
    typeInto(field('Script Name'), 'Long One');
    fireEvent.click(button('Create Script'));
    await settle();
    expect(lines().notice).toBe('Script "Long One" created.');
    await open('Variables');
    await elapse(3000);
    expect(calls('get_variables_snapshot').length).toBeGreaterThan(1);
    await open('Scripts');
    expect(button(/Running/).disabled).toBe(true);
    finish({ ok: true, exitCode: 0, stdout: 'done\n', stderr: '', message: 'Script finished successfully.' });
    await settle();
    expect(button('Test Script').disabled).toBe(false);
    expect(getByText('done', { selector: 'pre' })).toBeTruthy();
  });

  // Confirming, declining, "Deleting..." and a refusal: deleteConfirmation.test.tsx.
  it('starts a new draft after deleting the selected script, numbered from the list as it was', async () => {
    const { field, button, getByRole, listed } = await openScripts();
    fireEvent.click(getByRole('button', { name: 'Start Stream bash' }));
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    fireEvent.click(button('Delete'));
    await settle();
    expect(listed()).toEqual([['Notify Teamnode', false]]);
    expect(field('Script Name').value).toBe('Script 3');
    expect(button('Create Script')).toBeTruthy();
  });

  it('keeps the selected script in the draft when a delete is refused', async () => {
    const { field, button, getByRole } = await openScripts({ overrides: { delete_user_script: failWith('Script not found') } });
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    fireEvent.click(getByRole('button', { name: 'Notify Team node' }));
    fireEvent.click(button('Delete'));
    await settle();
    expect(field('Script Name').value).toBe('Notify Team');
    expect(button('Save Script')).toBeTruthy();
  });

  it('reloads the draft from the saved script when the list changes: unsaved edits are lost', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const { field, button, getByRole, table } = await openScripts();
    const remove = table.delete_user_script as (args: Record<string, unknown>) => unknown;
    table.delete_user_script = (args) => new Promise((resolve) => (answer = () => resolve(remove(args))));
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    fireEvent.click(getByRole('button', { name: 'Start Stream bash' }));
    fireEvent.click(button('Delete'));
    await settle();
    // While that delete runs, another script is selected and edited.
    fireEvent.click(getByRole('button', { name: 'Notify Team node' }));
    typeInto(field('Code'), 'edited but not saved');
    answer(null);
    await settle();
    expect(field('Code').value).toBe("console.log('live')");
  });
});
