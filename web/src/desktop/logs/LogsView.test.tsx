import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { failWith } from '../../../test-support/desktopTable';
import { elapse, renderShell, settle, fakeClockPerTest } from '../../../test-support/desktopShell';
import { createLibraryTable, tableLogEntry, type LibraryTableOptions } from '../../../test-support/libraryTable';
import { useUserTimeFormat } from '../../../test-support/userTimeFormat';

fakeClockPerTest();

async function openLogs(options: LibraryTableOptions & { entries?: number } = {}) {
  const library = createLibraryTable(options);
  if (options.entries !== undefined) {
    library.state.logEntries = Array.from({ length: options.entries }, (_, i) => tableLogEntry(options.entries! - i, i % 4, `Key ${i}`));
  }
  const shell = await renderShell(library.table);
  await shell.open('Logs');
  const table = () => shell.getByRole('table', { name: 'Action log' });
  const rows = () =>
    within(table())
      .getAllByRole('row')
      .slice(1)
      .map((row) => within(row).getAllByRole('cell').map((cell) => cell.textContent));
  const button = (name: string) => shell.getByRole('button', { name }) as HTMLButtonElement;
  const pager = () => within(shell.getByRole('group', { name: 'Log pages' })).getByText(/^Page /).textContent;
  const pageCalls = () => shell.bridge.calls.filter((call) => call.name === 'get_action_logs_page').map((call) => call.args.page);
  return { ...shell, ...library, rows, button, pager, pageCalls };
}

describe('the Logs view', () => {
  it('shows one row per entry with every column, and every text', async () => {
    useUserTimeFormat('de-DE', 'UTC');
    const { getByRole, getByText, rows, container } = await openLogs();
    expect(getByRole('heading', { level: 1 }).textContent).toBe('Logs');
    expect(getByText('Recent key events and executed actions. Page size: 100.')).toBeTruthy();
    expect([...container.querySelectorAll('th')].map((th) => th.textContent)).toEqual([
      'Time',
      'Layout',
      'Key',
      'Trigger',
      'Action',
      'Status',
      'Message',
    ]);
    expect(rows()[1]).toEqual(['12:02:02', 'Main', '#1 Go Live', 'hold', 'open_url', 'Failed', 'Failed to open URL: no handler']);
    expect(rows()[0].slice(2, 7)).toEqual(['#2 Mute', 'tap', 'run_script', 'OK', 'Script finished successfully.']);
    expect(container.querySelector('.logs-status--failed')?.textContent).toBe('Failed');
    expect(getByText('Total logs: 3')).toBeTruthy();
  });

  it('shows an empty log as one row, a total of 0 and page 1 of 1, with paging and Clear disabled', async () => {
    const { rows, button, pager, getByText } = await openLogs({ entries: 0 });
    expect(rows()).toEqual([['No key activity yet.']]);
    expect(getByText('Total logs: 0')).toBeTruthy();
    expect(pager()).toBe('Page 1 / 1');
    expect([button('Prev').disabled, button('Next').disabled, button('Clear').disabled]).toEqual([true, true, true]);
  });

  it('gives entries with the same id a row each, and shows "--" for a time that is none', async () => {
    const { state, rows, open } = await openLogs();
    state.logEntries = [
      tableLogEntry(1, 0, 'After restart'),
      { ...tableLogEntry(1, 2, 'Before restart'), timestampMs: Number.NaN },
    ];
    await open('Home');
    await open('Logs');
    expect(rows().map((row) => [row[0] === '--', row[2]])).toEqual([
      [false, '#1 After restart'],
      [true, '#3 Before restart'],
    ]);
  });

  it('pages with Prev and Next, each page loaded at once and then every 1500 ms', async () => {
    const { button, pager, pageCalls, rows, getByText } = await openLogs({ entries: 250 });
    expect(pager()).toBe('Page 1 / 3');
    expect(getByText('Total logs: 250')).toBeTruthy();
    expect([button('Prev').disabled, button('Next').disabled]).toEqual([true, false]);
    expect(rows()).toHaveLength(100);
    const before = pageCalls().length;

    fireEvent.click(button('Next'));
    await settle();
    expect(pager()).toBe('Page 2 / 3');
    expect(rows()[0][2]).toBe('#1 Key 100');
    expect(pageCalls().slice(before)).toEqual([2]);
    // The timer restarted with the page: the next run comes a full period later.
    await elapse(1499);
    expect(pageCalls().slice(before)).toEqual([2]);
    await elapse(1);
    expect(pageCalls().slice(before)).toEqual([2, 2]);

    fireEvent.click(button('Next'));
    await settle();
    expect(pager()).toBe('Page 3 / 3');
    expect(rows()).toHaveLength(50);
    expect([button('Prev').disabled, button('Next').disabled]).toEqual([false, true]);
    fireEvent.click(button('Prev'));
    await settle();
    expect(pager()).toBe('Page 2 / 3');
  });

  it('follows the page the program answers when the log shrank below the page shown', async () => {
    const { button, pager, state, rows } = await openLogs({ entries: 250 });
    fireEvent.click(button('Next'));
    await settle();
    fireEvent.click(button('Next'));
    await settle();
    expect(pager()).toBe('Page 3 / 3');
    state.logEntries = state.logEntries.slice(0, 120);
    await elapse(1500);
    expect(pager()).toBe('Page 2 / 2');
    expect(rows()).toHaveLength(20);
  });

  it('shows new presses at the top of page 1 within one period', async () => {
    const { state, rows } = await openLogs();
    state.logEntries.unshift(tableLogEntry(4, 2, 'Scene'));
    await elapse(1500);
    expect(rows()[0][2]).toBe('#3 Scene');
  });

  it('stops its timer when another view shows, and reloads at once on return', async () => {
    const { pageCalls, open } = await openLogs();
    const shown = pageCalls().length;
    await elapse(3000);
    expect(pageCalls().length).toBe(shown + 2);
    await open('Assets');
    await elapse(6000);
    expect(pageCalls().length).toBe(shown + 2);
    await open('Logs');
    expect(pageCalls().length).toBe(shown + 3);
  });

  it('refreshes with "Refreshing..." and reports a failed load until a load succeeds', async () => {
    let answer: () => void = () => undefined;
    const { button, table, rows, getByRole, queryByRole } = await openLogs();
    const page = table.get_action_logs_page as (args: Record<string, unknown>) => unknown;
    table.get_action_logs_page = (args) => new Promise((resolve) => (answer = () => resolve(page(args))));
    fireEvent.click(button('Refresh'));
    await settle();
    expect([button('Refreshing...').disabled, button('Clear').disabled, button('Prev').disabled]).toEqual([true, true, true]);
    answer();
    await settle();
    expect(button('Refresh').disabled).toBe(false);

    table.get_action_logs_page = failWith('log busy');
    await elapse(1500);
    expect(getByRole('alert').textContent).toBe('Could not load logs.');
    expect(rows()).toHaveLength(3);
    table.get_action_logs_page = page;
    await elapse(1500);
    expect(queryByRole('alert')).toBeNull();
  });

  it('clears without asking: rows, counters and the page go back, and says so', async () => {
    const { button, rows, pager, getByRole, getByText, state } = await openLogs({ entries: 250 });
    fireEvent.click(button('Next'));
    await settle();
    fireEvent.click(button('Clear'));
    await settle();
    expect(state.logEntries).toEqual([]);
    expect(rows()).toEqual([['No key activity yet.']]);
    expect(pager()).toBe('Page 1 / 1');
    expect(getByText('Total logs: 0')).toBeTruthy();
    expect(getByRole('status').textContent).toBe('Logs cleared.');
    expect(button('Clear').disabled).toBe(true);
  });

  it('keeps the rows when a clear fails', async () => {
    const { button, rows, getByRole } = await openLogs({ overrides: { clear_action_logs: failWith('read-only') } });
    fireEvent.click(button('Clear'));
    await settle();
    expect(getByRole('alert').textContent).toBe('Could not clear logs.');
    expect(rows()).toHaveLength(3);
  });
});
