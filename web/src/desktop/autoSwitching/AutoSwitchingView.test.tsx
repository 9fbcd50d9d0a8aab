import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { SmartLayoutRule } from '../../core/types';
import type { CommandTable } from '../../../test-support/commandTable';
import { renderShell, settle, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { createSmartLayoutTable, smartLayoutRule as rule, type SmartLayoutTableOptions } from '../../../test-support/smartLayoutTable';

fakeClockPerTest();

type Config = SmartLayoutTableOptions['config'];

const withRules = (rules: SmartLayoutRule[], enabled = true): Config => ({ version: 1, enabled, fallbackLayoutId: 'default', rules });

async function openView(config?: Config, overrides: CommandTable = {}, userVariables?: Record<string, string>) {
  const { table, state } = createSmartLayoutTable({ config, overrides, userVariables });
  const shell = await renderShell(table);
  await shell.open('Auto Switching');
  const view = within(shell.getByRole('region', { name: 'Auto Switching' }));
  const cards = () => view.queryAllByRole('listitem');
  const card = (position: number) => within(cards()[position]);
  const button = (name: string) => view.getByRole('button', { name }) as HTMLButtonElement;
  const click = async (element: HTMLElement) => {
    fireEvent.click(element);
    await settle();
  };
  return { ...shell, view, cards, card, button, click, state, table };
}

const pills = (element: HTMLElement) => Array.from(element.querySelectorAll('.smart-pill')).map((pill) => pill.textContent);
const optionTexts = (select: HTMLElement) => Array.from((select as HTMLSelectElement).options).map((option) => option.textContent);

describe('the Auto-switching view', () => {
  it('shows the header facts, the toolbar and the empty list, and adds an expanded rule', async () => {
    const { view, button, click, card, cards, container } = await openView();
    expect(view.getByText('Define top-to-bottom rule priority. First enabled match wins.')).toBeTruthy();
    expect(pills(container.querySelector('.auto-switching__header')!)).toEqual(['Accepting (2)', 'Active: Main']);
    expect(pills(container.querySelector('.auto-switching__status')!)).toEqual(['All rules saved']);
    expect(view.getByText('No auto-switch rules yet. Add your first rule to start routing layouts automatically.')).toBeTruthy();
    const engine = view.getByRole('switch', { name: 'Enable auto switching rules' });
    expect(engine.getAttribute('aria-checked')).toBe('false');
    expect(view.getByText('Engine disabled')).toBeTruthy();
    expect(button('Save').disabled).toBe(true);

    await click(button('Add Rule'));
    expect(pills(container.querySelector('.auto-switching__status')!)).toEqual(['Pending unsaved changes']);
    const first = card(0);
    expect(pills(first.getByRole('button', { name: 'Drag rule 1 to reorder' }).parentElement!)).toEqual(['Rule 1', 'Desktop App', 'Active']);
    expect(first.getByText('When focused app equals exact string "..."')).toBeTruthy();
    expect(first.getByText('Sentence Logic')).toBeTruthy();
    const type = first.getByLabelText('IF');
    const matcher = first.getByLabelText('IS') as HTMLInputElement;
    const layout = first.getByLabelText('THEN') as HTMLSelectElement;
    const id = matcher.id.replace(/-matcher$/, '');
    expect(id).toMatch(/^smart-layout-global-[a-z0-9_-]+$/);
    expect([type.id, layout.id, first.getByLabelText('Match Mode').id]).toEqual([`${id}-switch-type`, `${id}-layout-id`, `${id}-match-type`]);
    expect(optionTexts(type)).toEqual(['Desktop App', 'Chrome', 'Variable']);
    expect(optionTexts(layout)).toEqual(['Main', 'Streaming']);
    expect(layout.value).toBe('main');
    expect(first.getByRole('switch', { name: 'Toggle rule 1' }).getAttribute('aria-checked')).toBe('true');
    expect(first.getByText('Rule active in execution order')).toBeTruthy();

    // The second rule takes the other layout; then every layout is mapped.
    await click(button('Add Rule'));
    expect(optionTexts(card(0).getByLabelText('THEN'))).toEqual(['Main']);
    expect(optionTexts(card(1).getByLabelText('THEN'))).toEqual(['Streaming']);
    expect(button('Add Rule').disabled).toBe(true);
    expect(pills(container.querySelector('.auto-switching__status')!)).toEqual(['Pending unsaved changes', 'All layouts already mapped']);
    await click(card(0).getByRole('button', { name: 'Duplicate rule' }));
    expect(view.getByRole('alert').textContent).toBe('All layouts already have a rule. Remove one before duplicating.');
    expect(cards()).toHaveLength(2);
  });

  it.each<[string, string, string, string[], string, string]>([
    ['Desktop App in regex mode', 'desktop_app', 'contains', ['Regex', 'Exact string'], '^chrome$|^code(?:\\.exe)?$', 'CURRENT_FOCUSED_APPLICATION'],
    ['Desktop App in exact mode', 'desktop_app', 'equals', ['Regex', 'Exact string'], 'chrome.exe', 'CURRENT_FOCUSED_APPLICATION'],
    ['Chrome', 'chrome', 'equals', ['Contains', 'Equals'], 'Default, Work, Personal', 'BROWSER_PROFILE_NAME'],
    ['Variable without a variable', 'variable', 'equals', ['Contains', 'Equals'], 'enabled, true, production', 'USER_VARIABLE'],
  ])('reads a %s rule', async (_case, type, mode, modeLabels, placeholder, reads) => {
    const { card, button, click } = await openView(undefined, {}, {});
    await click(button('Add Rule'));
    fireEvent.change(card(0).getByLabelText('IF'), { target: { value: type } });
    fireEvent.change(card(0).getByLabelText('Match Mode'), { target: { value: mode } });
    await settle();
    const first = card(0);
    expect(optionTexts(first.getByLabelText('Match Mode'))).toEqual(modeLabels);
    expect((first.getByLabelText('IS') as HTMLInputElement).placeholder).toBe(placeholder);
    expect(first.getByText('Reads').querySelector('code')?.textContent).toBe(reads);
    expect(first.queryByLabelText('Chrome Scope') !== null).toBe(type === 'chrome');
    expect(first.queryByLabelText('User Variable') !== null).toBe(type === 'variable');
    expect(first.queryByText('Create user variables in Variables page first.') !== null).toBe(type === 'variable');
  });

  it('edits a Chrome rule: scope, tab-URL pattern and the summary', async () => {
    const loaded = rule('tabs', 'streaming', { source: 'browser_tab_title', appMatcher: 'Docs' });
    const { card, click, button, bridge } = await openView(withRules([loaded]));
    let first = card(0);
    expect(pills(first.getByRole('button', { name: 'Drag rule 1 to reorder' }).parentElement!)).toContain('Chrome');
    expect(first.getByText('Reads').querySelector('code')?.textContent).toBe('CURRENT_BROWSER_TAB_TITLE');
    const scope = first.getByLabelText('Chrome Scope') as HTMLSelectElement;
    expect(optionTexts(scope)).toEqual(['Profile only', 'Profile + tab URL regex']);
    expect(first.queryByLabelText('Tab URL Regex')).toBeNull();
    fireEvent.change(scope, { target: { value: 'profile_and_tab_url_regex' } });
    await settle();
    first = card(0);
    const pattern = first.getByLabelText('Tab URL Regex') as HTMLInputElement;
    expect(pattern.value).toBe('^https://');
    expect(pattern.id).toBe('smart-layout-global-tabs-tab-url-regex');
    expect(first.getByText('Applied to').querySelector('code')?.textContent).toBe('CURRENT_BROWSER_TAB_URL');
    expect(first.getByText('Reads').querySelector('code')?.textContent).toBe('BROWSER_PROFILE_NAME');
    typeInto(pattern, '^https://docs\\.example\\.org/');
    await settle();
    expect(card(0).getByText('When Chrome profile contains "Docs" and tab URL matches regex')).toBeTruthy();
    await click(button('Save'));
    const sent = bridge.calls.find((call) => call.name === 'set_smart_layout_config')?.args.config as { rules: unknown[] };
    expect(sent.rules).toEqual([{ ...loaded, source: 'browser_profile_name', browserTabUrlRegex: '^https://docs\\.example\\.org/' }]);
  });

  it('picks a user variable for a Variable rule', async () => {
    const { card, view } = await openView(withRules([rule('v', 'main', { source: 'user_variable', userVariableName: '' })]), {}, { LAMP: 'on', MODE: 'work' });
    const select = card(0).getByLabelText('User Variable') as HTMLSelectElement;
    expect(optionTexts(select)).toEqual(['Select variable', 'LAMP', 'MODE']);
    expect(select.value).toBe('');
    expect(card(0).getByText('When variable (select variable) contains "v-matcher"')).toBeTruthy();
    fireEvent.change(select, { target: { value: 'MODE' } });
    await settle();
    expect(card(0).getByText('Reads').querySelector('code')?.textContent).toBe('MODE');
    expect(view.queryByText('Create user variables in Variables page first.')).toBeNull();
    // Switching to Variable keeps the chosen variable; from another type it takes the first one.
    fireEvent.change(card(0).getByLabelText('IF'), { target: { value: 'desktop_app' } });
    fireEvent.change(card(0).getByLabelText('IF'), { target: { value: 'variable' } });
    await settle();
    expect((card(0).getByLabelText('User Variable') as HTMLSelectElement).value).toBe('LAMP');
  });

  it('duplicates, collapses, toggles and deletes rules', async () => {
    const { card, cards, click, view, button } = await openView(withRules([rule('a', 'main')]));
    await click(card(0).getByRole('button', { name: 'Duplicate rule' }));
    expect(view.getByRole('status').textContent).toBe('Rule duplicated.');
    expect(cards()).toHaveLength(2);
    expect((card(1).getByLabelText('IS') as HTMLInputElement).value).toBe('a-matcher');
    expect((card(1).getByLabelText('THEN') as HTMLSelectElement).value).toBe('streaming');

    await click(card(0).getByRole('button', { name: 'Collapse to summary' }));
    expect(card(0).queryByText('Sentence Logic')).toBeNull();
    expect(card(0).getByText('When focused app matches regex "a-matcher"')).toBeTruthy();
    expect(card(1).getByText('Sentence Logic')).toBeTruthy();
    await click(card(0).getByRole('button', { name: 'Edit rule' }));
    expect(card(0).getByText('Sentence Logic')).toBeTruthy();

    await click(card(1).getByRole('switch', { name: 'Toggle rule 2' }));
    expect(card(1).getByText('Rule paused')).toBeTruthy();
    expect(pills(card(1).getByRole('button', { name: 'Drag rule 2 to reorder' }).parentElement!)).toContain('Paused');
    await click(card(0).getByRole('button', { name: 'Delete rule' }));
    expect(cards()).toHaveLength(1);
    expect(pills(card(0).getByRole('button', { name: 'Drag rule 1 to reorder' }).parentElement!)).toEqual(['Rule 1', 'Desktop App', 'Paused']);
    expect(button('Add Rule').disabled).toBe(false);
  });

  it('reorders by dragging a handle onto another rule, and says so; a drop on itself keeps the order', async () => {
    const { card, cards, view, container } = await openView(withRules([rule('a', 'main'), rule('b', 'streaming'), rule('c', 'gone')]));
    const order = () => cards().map((item) => (within(item).getByLabelText('IS') as HTMLInputElement).value);
    const dataTransfer = { data: {} as Record<string, string>, effectAllowed: '', dropEffect: '', setData(type: string, value: string) { this.data[type] = value; }, setDragImage() {} };
    const handle = card(0).getByRole('button', { name: 'Drag rule 1 to reorder' });
    expect(handle.getAttribute('title')).toBe('Drag to reorder');
    fireEvent.dragStart(handle, { dataTransfer });
    expect(dataTransfer.data['text/plain']).toBe('0');
    expect(dataTransfer.effectAllowed).toBe('move');
    fireEvent.dragOver(cards()[2], { dataTransfer });
    await settle();
    expect(container.querySelectorAll('.smart-rule--drop-target')).toHaveLength(1);
    expect(cards()[2].className).toContain('smart-rule--drop-target');
    fireEvent.drop(cards()[2], { dataTransfer });
    await settle();
    expect(order()).toEqual(['b-matcher', 'c-matcher', 'a-matcher']);
    expect(view.getByRole('status').textContent).toBe('Rule moved to position 3.');
    expect(container.querySelectorAll('.smart-rule--drop-target')).toHaveLength(0);

    fireEvent.dragStart(card(1).getByRole('button', { name: 'Drag rule 2 to reorder' }), { dataTransfer });
    fireEvent.drop(cards()[1], { dataTransfer });
    await settle();
    expect(order()).toEqual(['b-matcher', 'c-matcher', 'a-matcher']);
    expect(view.getByRole('status').textContent).toBe('Rule moved to position 2.');

    // A drag that ends without a drop leaves nothing behind; a drop without a drag does nothing.
    fireEvent.dragStart(card(0).getByRole('button', { name: 'Drag rule 1 to reorder' }), { dataTransfer });
    fireEvent.dragEnd(card(0).getByRole('button', { name: 'Drag rule 1 to reorder' }), { dataTransfer });
    fireEvent.drop(cards()[2], { dataTransfer });
    await settle();
    expect(order()).toEqual(['b-matcher', 'c-matcher', 'a-matcher']);
  });

  it('reorders from the keyboard with the arrow keys on a handle, which keeps the focus', async () => {
    const { card, cards, view } = await openView(withRules([rule('a', 'main'), rule('b', 'streaming')]));
    const order = () => cards().map((item) => (within(item).getByLabelText('IS') as HTMLInputElement).value);
    const handle = card(0).getByRole('button', { name: 'Drag rule 1 to reorder' });
    handle.focus();
    fireEvent.keyDown(handle, { key: 'ArrowDown' });
    await settle();
    expect(order()).toEqual(['b-matcher', 'a-matcher']);
    expect(view.getByRole('status').textContent).toBe('Rule moved to position 2.');
    expect(document.activeElement).toBe(card(1).getByRole('button', { name: 'Drag rule 2 to reorder' }));
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    await settle();
    expect(order()).toEqual(['b-matcher', 'a-matcher']);
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    await settle();
    expect(order()).toEqual(['a-matcher', 'b-matcher']);
    expect(document.activeElement).toBe(card(0).getByRole('button', { name: 'Drag rule 1 to reorder' }));
  });

  it('locks the editing controls during a save but leaves the handles and expand buttons', async () => {
    let release: () => void = () => undefined;
    const { card, button, click, view, table } = await openView(withRules([rule('a', 'main')]));
    const answer = table.set_smart_layout_config as (args: Record<string, unknown>) => unknown;
    table.set_smart_layout_config = (args) => new Promise((resolve) => (release = () => resolve(answer(args))));
    typeInto(card(0).getByLabelText('IS'), 'code');
    await settle();
    await click(button('Save'));
    expect(button('Saving...').disabled).toBe(true);
    expect(button('Reload').disabled).toBe(true);
    expect(button('Add Rule').disabled).toBe(true);
    expect((view.getByRole('switch', { name: 'Enable auto switching rules' }) as HTMLButtonElement).disabled).toBe(true);
    const body = card(0);
    for (const label of ['IF', 'IS', 'THEN', 'Match Mode']) expect((body.getByLabelText(label) as HTMLInputElement).disabled, label).toBe(true);
    for (const name of ['Duplicate rule', 'Delete rule', 'Toggle rule 1']) expect((body.getByRole(name.startsWith('Toggle') ? 'switch' : 'button', { name }) as HTMLButtonElement).disabled, name).toBe(true);
    expect(body.getByRole('button', { name: 'Drag rule 1 to reorder' }).getAttribute('draggable')).toBe('true');
    expect((body.getByRole('button', { name: 'Collapse to summary' }) as HTMLButtonElement).disabled).toBe(false);
    release();
    await settle();
    expect(view.getByText('Smart layout rules saved.')).toBeTruthy();
    expect(button('Save').disabled).toBe(true);
  });

  it('shows a rule whose layout was deleted with no layout chosen, and the save refused', async () => {
    const { card, button, click, view, state } = await openView(withRules([rule('a', 'gone')]));
    const select = card(0).getByLabelText('THEN') as HTMLSelectElement;
    expect(select.value).toBe('');
    expect(optionTexts(select)).toEqual(['', 'Main', 'Streaming']);
    typeInto(card(0).getByLabelText('IS'), 'x');
    await settle();
    await click(button('Save'));
    expect(view.getByRole('alert').textContent).toBe('Could not save smart layout settings.');
    expect(view.queryByText(/references unknown layout/)).toBeNull();
    expect(state.saves).toBe(0);
    fireEvent.change(card(0).getByLabelText('THEN'), { target: { value: 'streaming' } });
    await settle();
    expect(view.queryByRole('alert')).toBeNull();
    await click(button('Save'));
    expect(state.config.rules.map((saved) => saved.layoutId)).toEqual(['streaming']);
  });

  it("shows the server offline, and starts the view's own state afresh when shown again while the draft stays", async () => {
    const { card, click, view, open, container, getByRole } = await openView(withRules([rule('a', 'main')]), {
      get_server_dashboard: { websocketServerRunning: false, websocketClientCount: 0, lastServerError: null },
    });
    expect(pills(container.querySelector('.auto-switching__header')!)).toEqual(['Offline', 'Active: Main']);
    await click(card(0).getByRole('button', { name: 'Duplicate rule' }));
    await click(card(0).getByRole('button', { name: 'Collapse to summary' }));
    expect(view.getByText('Rule duplicated.')).toBeTruthy();
    await open('Home');
    await open('Auto Switching');
    const again = within(getByRole('region', { name: 'Auto Switching' }));
    expect(again.queryByText('Rule duplicated.')).toBeNull();
    expect(again.getAllByText('Sentence Logic')).toHaveLength(2);
    expect(again.getByText('Pending unsaved changes')).toBeTruthy();
  });
});
