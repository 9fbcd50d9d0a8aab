// The Layouts view over the fake bridge: the cards, and creating, renaming, resizing, activating
// and deleting layouts through the options menu and its dialogs.
import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { elapse, settle, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { renderLayouts } from '../../../test-support/layoutEditor';
import { button, layoutStoreOf, savedLayout } from '../../../test-support/layoutTable';
import { failWith } from '../../../test-support/desktopTable';

fakeClockPerTest();

type Json = Record<string, unknown>;
type Ui = Awaited<ReturnType<typeof renderLayouts>>;

const THREE = layoutStoreOf(
  [
    savedLayout('l1', 'L1', 4, 4),
    savedLayout('l2', 'L2', 2, 1, [button('Run', { type: 'launch_app', command: 'run', args: ['-x'] }, { interactions: { onHold: { type: 'brightness_set', value: 30 } } }), button('Two')]),
    savedLayout('l3', 'L3', 1, 1),
  ],
  'l1',
);

function option(ui: Ui, entry: string) {
  fireEvent.click(ui.getByRole('button', { name: 'Layout options' }));
  const item = ui.getByRole('menuitem', { name: entry }) as HTMLButtonElement;
  return item;
}

function openDialog(ui: Ui, entry: string, dialog: string) {
  fireEvent.click(option(ui, entry));
  return ui.getByRole('dialog', { name: dialog });
}

const cardTexts = (ui: Ui) => Array.from(ui.container.querySelectorAll('.layout-card')).map((card) => card.textContent);

describe('the manage subview', () => {
  it('lists the layouts as cards in store order, the active one marked, and opens one', async () => {
    const ui = await renderLayouts({ store: THREE });
    expect(ui.getByRole('heading', { level: 1 }).textContent).toBe('Layouts');
    expect(ui.getByText('Manage now shows only layout cards. Click any layout card to open its editor.')).toBeTruthy();
    expect(ui.container.querySelector('.layout-manage__active')?.textContent).toBe('Active layout: L1');
    expect(cardTexts(ui)).toEqual(['L14 x 4 grid, 16 keysActive', 'L22 x 1 grid, 2 keys', 'L31 x 1 grid, 1 keys']);
    expect(ui.container.querySelectorAll('.layout-card--active')).toHaveLength(1);
    fireEvent.click(ui.getByRole('button', { name: /^L2/ }));
    expect(ui.getByRole('heading', { level: 2, name: 'L2' })).toBeTruthy();
    expect(ui.getByText('Layout Editor')).toBeTruthy();
    expect(ui.getByText('Select a key in the deck to edit design and behavior.')).toBeTruthy();
    expect(within(ui.deck()).getAllByRole('button').map((key) => key.textContent)).toEqual(['Run', 'Two']);
  });

  it('says so when there are no layouts, and offers no New Layout without a copy', async () => {
    const ui = await renderLayouts({ overrides: { get_grid_layouts: failWith('refused') } });
    expect(ui.getByText('No layouts found.')).toBeTruthy();
    expect(ui.getByText('Could not load saved layouts.')).toBeTruthy();
    expect((ui.getByRole('button', { name: 'New Layout' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('creating a layout', () => {
  it('copies the open layout with its keys and actions, appends it unactive, opens it, and sends it 650 ms later', async () => {
    const ui = await renderLayouts({ store: THREE });
    await ui.openLayout('L2');
    ui.selectKey('Run');
    fireEvent.click(ui.getByRole('button', { name: 'Back to list' }));
    await settle();
    fireEvent.click(ui.getByRole('button', { name: 'New Layout' }));
    const dialog = ui.getByRole('dialog', { name: 'Create layout' });
    const name = within(dialog).getByLabelText('Layout name') as HTMLInputElement;
    expect(name.value).toBe('Layout 4');
    typeInto(name, '  Live  ');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(ui.queryByRole('dialog')).toBeNull();
    expect(ui.getByRole('heading', { level: 2, name: 'Live' })).toBeTruthy();
    expect(ui.getByText('New layout created.')).toBeTruthy();
    // No key selected, the Design tab next time one is.
    expect(ui.getByText('Select a key to begin')).toBeTruthy();
    expect(ui.pushed()).toHaveLength(0);
    await elapse(650);
    const store = ui.lastPushed();
    const layouts = store.layouts as Json[];
    expect(layouts.map((saved) => saved.name)).toEqual(['L1', 'L2', 'L3', 'Live']);
    expect(store.activeLayoutId).toBe('l1');
    expect(layouts[3].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(layouts[3].layout).toEqual(layouts[1].layout);
    // The silent push keeps the notice.
    expect(ui.getByText('New layout created.')).toBeTruthy();
  });

  it('right after start, copies the layout the load selected', async () => {
    const ui = await renderLayouts({ store: { ...THREE, activeLayoutId: 'l3' } });
    fireEvent.click(ui.getByRole('button', { name: 'New Layout' }));
    fireEvent.click(ui.getByRole('button', { name: 'Create' }));
    await elapse(650);
    const layouts = ui.lastPushed().layouts as Json[];
    expect(layouts[3]).toMatchObject({ name: 'Layout 4', layout: layouts[2].layout });
  });
});

describe('the options dialogs', () => {
  it('renames after a check for a blank name, and keeps the id', async () => {
    const ui = await renderLayouts({ store: THREE });
    await ui.openLayout('L2');
    let dialog = openDialog(ui, 'Rename', 'Rename layout');
    const field = within(dialog).getByLabelText('Layout name') as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('L2');
    typeInto(field, '   ');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save Name' }));
    expect(within(dialog).getByText('Layout name cannot be empty.')).toBeTruthy();
    // Cancel clears the error and keeps the text.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    dialog = openDialog(ui, 'Rename', 'Rename layout');
    expect(within(dialog).queryByText('Layout name cannot be empty.')).toBeNull();
    expect((within(dialog).getByLabelText('Layout name') as HTMLInputElement).value).toBe('   ');
    typeInto(within(dialog).getByLabelText('Layout name'), ' Studio ');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save Name' }));
    expect(ui.queryByRole('dialog')).toBeNull();
    expect(ui.getByRole('heading', { level: 2, name: 'Studio' })).toBeTruthy();
    await elapse(650);
    expect((ui.lastPushed().layouts as Json[])[1]).toMatchObject({ id: 'l2', name: 'Studio' });
  });

  it.each<[string, string, string, [number, number] | 'error']>([
    ['0 and 9', '0', '9', [1, 8]],
    ['an empty field and 2', '', '2', [1, 2]],
    ['2.7 and 3', '2.7', '3', [2, 3]],
    ['a number that is not finite', '1e999', '3', 'error'],
  ])('resizes with %s', async (_case, columns, rows, expected) => {
    const ui = await renderLayouts({ store: THREE });
    await ui.openLayout('L1');
    const dialog = openDialog(ui, 'Change Grid Size', 'Change grid size');
    const columnsField = within(dialog).getByLabelText('Columns') as HTMLInputElement;
    expect(columnsField.value).toBe('4');
    // A browser reports 1e999 in a number field as unreadable input with an empty value.
    if (expected === 'error') Object.defineProperty(columnsField, 'validity', { value: { badInput: true } });
    typeInto(columnsField, expected === 'error' ? '' : columns);
    typeInto(within(dialog).getByLabelText('Rows'), rows);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Apply Size' }));
    if (expected === 'error') {
      expect(within(dialog).getByText('Columns and rows must be valid numbers.')).toBeTruthy();
      await elapse(650);
      expect(ui.pushed()).toHaveLength(0);
      return;
    }
    expect(ui.queryByRole('dialog')).toBeNull();
    await elapse(650);
    const layout = (ui.lastPushed().layouts as Json[])[0].layout as Json;
    expect([layout.columns, layout.rows]).toEqual(expected);
    expect((layout.buttons as Json[]).map((key) => key.label)).toEqual(
      Array.from({ length: expected[0] * expected[1] }, (_, index) => `Key ${index + 1}`),
    );
  });

  it('lowers the selection when the layout loses keys', async () => {
    const ui = await renderLayouts({ store: THREE });
    await ui.openLayout('L1');
    ui.selectKey('Key 16');
    expect(within(ui.panel()).getByRole('heading').textContent).toBe('Button 16');
    const dialog = openDialog(ui, 'Change Grid Size', 'Change grid size');
    typeInto(within(dialog).getByLabelText('Columns'), '2');
    typeInto(within(dialog).getByLabelText('Rows'), '2');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Apply Size' }));
    await settle();
    expect(within(ui.panel()).getByRole('heading').textContent).toBe('Button 4');
  });

  it('offers "Set As Active" only for another layout, and says when one is already active', async () => {
    const ui = await renderLayouts({ store: THREE });
    await ui.openLayout('L1');
    expect(option(ui, 'Set As Active').disabled).toBe(true);
    fireEvent.click(ui.getByRole('button', { name: 'Layout options' }));
    fireEvent.click(ui.getByRole('button', { name: 'Back to list' }));
    await settle();
    await ui.openLayout('L3');
    const dialog = openDialog(ui, 'Set As Active', 'Set active layout');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' }));
    await settle();
    expect(ui.getByText('"L3" is now active for connected clients.')).toBeTruthy();
    expect(ui.state.store.activeLayoutId).toBe('l3');
    expect(option(ui, 'Set As Active').disabled).toBe(true);
  });

  it.each<[string, string, string, string, string[]]>([
    ['the active L1 makes L2 active and opens it', 'L1', 'L2', 'l2', ['l2', 'l3']],
    ['L3 while L1 is active keeps L1 active and opens it', 'L3', 'L1', 'l1', ['l1', 'l2']],
  ])('deleting %s', async (_case, deleted, opened, active, ids) => {
    const ui = await renderLayouts({ store: THREE });
    await ui.openLayout(deleted);
    const dialog = openDialog(ui, 'Delete', 'Delete layout');
    expect(dialog.textContent).toContain(`Delete ${deleted}? This will sync automatically.`);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    expect(ui.getByRole('heading', { level: 2, name: opened })).toBeTruthy();
    expect(ui.getByText('Layout removed.')).toBeTruthy();
    await elapse(650);
    expect(ui.lastPushed().activeLayoutId).toBe(active);
    expect((ui.lastPushed().layouts as Json[]).map((saved) => saved.id)).toEqual(ids);
  });

  it('keeps the last layout: the entry is disabled and the operation refuses', async () => {
    const ui = await renderLayouts({ store: layoutStoreOf([savedLayout('only', 'Only', 1, 1)]) });
    await ui.openLayout('Only');
    expect(option(ui, 'Delete').disabled).toBe(true);
    // Escape closes the menu and gives focus back to its button.
    fireEvent.keyDown(ui.getByRole('menu'), { key: 'Escape' });
    expect(ui.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(ui.getByRole('button', { name: 'Layout options' }));
  });

  it('closes a dialog with Escape or the overlay, and every dialog when the editor is left', async () => {
    const ui = await renderLayouts({ store: THREE });
    await ui.openLayout('L2');
    openDialog(ui, 'Rename', 'Rename layout');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(ui.queryByRole('dialog')).toBeNull();
    const dialog = openDialog(ui, 'Delete', 'Delete layout');
    const overlay = dialog.parentElement as HTMLElement;
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(ui.queryByRole('dialog')).toBeNull();
    openDialog(ui, 'Rename', 'Rename layout');
    await ui.open('Auto Switching');
    expect(ui.queryByRole('dialog')).toBeNull();
    await ui.open('Layouts');
    await ui.openLayout('L2');
    expect(ui.queryByRole('dialog')).toBeNull();
  });
});

describe('the options menu during a push', () => {
  it('stays open under the pointer; the entries that need no push out wait for its answer', async () => {
    const ui = await renderLayouts({ store: THREE });
    const held = ui.holdPushes();
    await ui.openLayout('L2');
    ui.selectKey('Two');
    typeInto(ui.getByLabelText('Label'), 'Twin');
    const remove = option(ui, 'Delete');
    expect(remove.disabled).toBe(false);
    await elapse(650);
    expect(held.waiting).toBe(1);
    // The push is out: the menu is still there, "Delete" off until the answer, "Rename" usable.
    expect(ui.getByRole('menu')).toBeTruthy();
    expect((ui.getByRole('menuitem', { name: 'Delete' }) as HTMLButtonElement).disabled).toBe(true);
    expect((ui.getByRole('menuitem', { name: 'Rename' }) as HTMLButtonElement).disabled).toBe(false);
    await held.release();
    expect((ui.getByRole('menuitem', { name: 'Delete' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
