// The deck preview and the key editor over the fake bridge: selecting keys, the Design and Function
// tabs, step lists, and the pickers and uploads whose results may arrive after the selection moved.
import { fireEvent, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { elapse, settle, settleUntil, typeInto, fakeClockPerTest } from '../../../../test-support/desktopShell';
import { renderLayouts } from '../../../../test-support/layoutEditor';
import { button, layoutStoreOf, savedLayout } from '../../../../test-support/layoutTable';

fakeClockPerTest();

type Json = Record<string, unknown>;
type Ui = Awaited<ReturnType<typeof renderLayouts>>;

const keys = (...buttons: Json[]) => layoutStoreOf([savedLayout('main', 'Main', buttons.length, 1, buttons), savedLayout('two', 'Two', 1, 1)]);

async function editKey(store: Json, label: string, options: Parameters<typeof renderLayouts>[0] = {}) {
  const ui = await renderLayouts({ store, ...options });
  await ui.openLayout('Main');
  ui.selectKey(label);
  return ui;
}

const panel = (ui: Ui) => within(ui.panel());
const showFunction = (ui: Ui) => fireEvent.click(panel(ui).getByRole('tab', { name: 'Function' }));
const choose = (ui: Ui, label: string, value: string) => fireEvent.change(panel(ui).getByLabelText(label), { target: { value } });
const field = (ui: Ui, label: string) => panel(ui).getByLabelText(label) as HTMLInputElement;
const pushedKey = (ui: Ui, index = 0) => ui.storeButtons(ui.lastPushed())[index];
const savedKey = (ui: Ui, index = 0) => ui.storeButtons(ui.state.store)[index];

describe('selecting keys', () => {
  it('selects with a click, keeps the tab and trigger for another key, and clears on a press outside', async () => {
    const ui = await editKey(keys(button('A'), button('B'), button('')), 'B');
    expect(panel(ui).getByRole('heading').textContent).toBe('Button 2');
    expect(panel(ui).getByText('Live key settings')).toBeTruthy();
    expect(ui.key('B').parentElement?.getAttribute('aria-selected')).toBe('true');
    // An empty label shows the key's number.
    expect(ui.key('Button 3')).toBeTruthy();
    showFunction(ui);
    choose(ui, 'Trigger setup', 'hold');
    ui.selectKey('A');
    expect(panel(ui).getByRole('heading').textContent).toBe('Button 1');
    expect(panel(ui).getByRole('tab', { name: 'Function', selected: true })).toBeTruthy();
    expect(field(ui, 'Trigger setup').value).toBe('hold');

    // Presses inside the panel keep the selection; anywhere else (the Visuals card) clears it.
    fireEvent.pointerDown(field(ui, 'Trigger setup'));
    expect(panel(ui).getByRole('heading').textContent).toBe('Button 1');
    fireEvent.pointerDown(ui.getByRole('region', { name: 'Visuals' }));
    expect(panel(ui).getByRole('heading').textContent).toBe('Button Editor');
    expect(panel(ui).getByText('Select a key in the deck to edit design and behavior.')).toBeTruthy();

    // A click on the deck around the keys clears it too.
    ui.selectKey('A');
    fireEvent.click(ui.deck());
    expect(panel(ui).getByText('Select a key to begin')).toBeTruthy();

    // Opening a layout from its card starts again on Design and Tap, with no key.
    fireEvent.click(ui.getByRole('button', { name: 'Back to list' }));
    await settle();
    await ui.openLayout('Main');
    ui.selectKey('A');
    expect(panel(ui).getByRole('tab', { name: 'Design', selected: true })).toBeTruthy();
    showFunction(ui);
    expect(field(ui, 'Trigger setup').value).toBe('tap');
  });

  it('moves between the keys with the arrow keys, row by row', async () => {
    const ui = await renderLayouts({ store: layoutStoreOf([savedLayout('main', 'Main', 3, 2)]) });
    await ui.openLayout('Main');
    ui.key('Key 2').focus();
    for (const [key, expected] of [
      ['ArrowDown', 'Key 5'],
      ['ArrowRight', 'Key 6'],
      ['ArrowRight', 'Key 6'],
      ['ArrowUp', 'Key 3'],
      ['Home', 'Key 1'],
      ['ArrowLeft', 'Key 1'],
      ['End', 'Key 6'],
    ]) {
      fireEvent.keyDown(document.activeElement as HTMLElement, { key });
      expect(document.activeElement?.textContent).toBe(expected);
    }
  });

  it('moves between the tabs with the arrow keys', async () => {
    const ui = await editKey(keys(button('A')), 'A');
    const design = panel(ui).getByRole('tab', { name: 'Design' });
    fireEvent.keyDown(design, { key: 'ArrowRight' });
    expect(panel(ui).getByRole('tab', { name: 'Function', selected: true })).toBe(document.activeElement);
    expect(panel(ui).getByLabelText('Trigger setup')).toBeTruthy();
  });
});

describe('the Design tab', () => {
  it('cuts a label to 32 characters as it is typed, and allows an empty one', async () => {
    const ui = await editKey(keys(button('A')), 'A');
    typeInto(field(ui, 'Label'), `${'😀'.repeat(30)}abcdefghij`);
    expect(field(ui, 'Label').value).toBe(`${'😀'.repeat(30)}ab`);
    typeInto(field(ui, 'Label'), '');
    expect(ui.key('Button 1')).toBeTruthy();
  });

  it.each<[string, number]>([
    ['5', 10],
    ['100', 72],
    ['', 10],
    ['24', 24],
  ])('takes %j as title font size %i at once', async (text, size) => {
    const ui = await editKey(keys(button('A')), 'A');
    typeInto(field(ui, 'Title font size'), text);
    expect(field(ui, 'Title font size').value).toBe(String(size));
    expect(ui.key('A').style.fontSize).toBe(`${size}px`);
  });

  it('sets the alignments the key shows', async () => {
    const ui = await editKey(keys(button('A')), 'A');
    choose(ui, 'Title horizontal alignment', 'right');
    choose(ui, 'Title vertical alignment', 'bottom');
    expect(ui.key('A').style.textAlign).toBe('right');
    expect(ui.key('A').style.alignItems).toBe('flex-end');
    await elapse(650);
    expect(pushedKey(ui).style).toMatchObject({ titleHorizontalAlign: 'right', titleVerticalAlign: 'bottom' });
  });

  it('sets a colour or a medium, each emptying the other, and clears both', async () => {
    const ui = await editKey(keys(button('A', { type: 'none' }, { style: { backgroundMediaUrl: '/media/old.png' } })), 'A');
    const background = within(panel(ui).getByRole('group', { name: 'Button background' }));
    expect(background.getByText('Media selected')).toBeTruthy();
    fireEvent.input(ui.panel().querySelector('input[type="color"]') as HTMLInputElement, { target: { value: '#ff8800' } });
    expect(background.getByText('Color #ff8800')).toBeTruthy();
    await elapse(650);
    expect(pushedKey(ui).style).toMatchObject({ backgroundColor: '#ff8800', backgroundMediaUrl: '' });

    // "Media" opens the picker for this key; its choice empties the colour.
    fireEvent.click(background.getByRole('button', { name: 'Set Background' }));
    fireEvent.click(background.getByRole('menuitem', { name: 'Media' }));
    const picker = ui.getByRole('dialog', { name: 'Button Background Media' });
    expect((within(picker).getByLabelText('Direct URL') as HTMLInputElement).value).toBe('');
    typeInto(within(picker).getByLabelText('Direct URL'), ' https://example.com/b.png ');
    fireEvent.click(within(picker).getByRole('button', { name: 'Use URL' }));
    await elapse(650);
    expect(savedKey(ui).style).toMatchObject({ backgroundColor: '', backgroundMediaUrl: 'https://example.com/b.png' });

    ui.selectKey('A');
    const clear = within(panel(ui).getByRole('group', { name: 'Button background' })).getByRole('button', { name: 'Clear' }) as HTMLButtonElement;
    fireEvent.click(clear);
    expect(clear.disabled).toBe(true);
    expect(panel(ui).getByText('Color #1a2a3d')).toBeTruthy();
  });

  it('gives a late choice to the key it was asked for, after the selection moved on', async () => {
    const ui = await editKey(keys(button('A'), button('B')), 'A');
    fireEvent.click(panel(ui).getByRole('button', { name: 'Set Background' }));
    fireEvent.click(panel(ui).getByRole('menuitem', { name: 'Media' }));
    const picker = ui.getByRole('dialog', { name: 'Button Background Media' });
    // A press in the dialog lies outside the key editor: the key is no longer selected.
    fireEvent.pointerDown(picker);
    ui.selectKey('B');
    typeInto(within(picker).getByLabelText('Direct URL'), '/media/late.png');
    fireEvent.click(within(picker).getByRole('button', { name: 'Use URL' }));
    await elapse(650);
    expect(pushedKey(ui, 0).style).toMatchObject({ backgroundMediaUrl: '/media/late.png' });
    expect(pushedKey(ui, 1).style).toMatchObject({ backgroundMediaUrl: '' });
  });

  it("sets the deck's own background through the Visuals card", async () => {
    const ui = await editKey(keys(button('A')), 'A');
    const deck = within(ui.getByRole('group', { name: 'Deck background' }));
    fireEvent.click(deck.getByRole('button', { name: 'Set Background' }));
    fireEvent.click(deck.getByRole('menuitem', { name: 'Media' }));
    const picker = ui.getByRole('dialog', { name: 'Layout Background Media' });
    typeInto(within(picker).getByLabelText('Direct URL'), '/media/deck.webm');
    fireEvent.click(within(picker).getByRole('button', { name: 'Use URL' }));
    await elapse(650);
    const layout = (ui.lastPushed().layouts as Json[])[0].layout as Json;
    expect(layout.style).toEqual({ backgroundColor: '', backgroundMediaUrl: '/media/deck.webm' });
    // A video deck background is not drawn in the preview.
    expect(ui.container.querySelector<HTMLElement>('.deck-preview')?.style.backgroundImage).toBe('');
  });
});

describe('the Function tab', () => {
  it('shows "No action" for a trigger without one and stores nothing until a type is chosen', async () => {
    const ui = await editKey(keys(button('A', { type: 'brightness_set', value: 40 })), 'A');
    showFunction(ui);
    choose(ui, 'Trigger setup', 'hold');
    expect(field(ui, 'Hold action').value).toBe('none');
    await elapse(650);
    expect(ui.pushed()).toHaveLength(0);
    choose(ui, 'Hold action', 'open_url');
    choose(ui, 'Hold action', 'none');
    await elapse(650);
    expect(pushedKey(ui)).toMatchObject({
      action: { type: 'brightness_set', value: 40 },
      interactions: { onHold: { type: 'none' }, onTap: null },
    });
  });

  it('shows the onTap action for Tap when it differs from the main action, and writes both', async () => {
    const ui = await editKey(
      keys(button('A', { type: 'brightness_set', value: 40 }, { interactions: { onTap: { type: 'brightness_set', value: 90 } } })),
      'A',
    );
    showFunction(ui);
    expect(field(ui, 'Brightness value (0 to 100)').value).toBe('90');
    typeInto(field(ui, 'Brightness value (0 to 100)'), '95');
    await elapse(650);
    expect(pushedKey(ui).action).toEqual({ type: 'brightness_set', value: 95 });
    expect((pushedKey(ui).interactions as Json).onTap).toEqual({ type: 'brightness_set', value: 95 });
  });

  it('links the first script and the first variable', async () => {
    const ui = await editKey(keys(button('A')), 'A');
    showFunction(ui);
    choose(ui, 'Tap action', 'run_script');
    expect(field(ui, 'Script').value).toBe('script-deploy');
    choose(ui, 'Tap action', 'set_variable');
    expect(field(ui, 'Variable Name').value).toBe('PROJECT_NAME');
    expect(panel(ui).queryByText('No scripts available. Open Scripts in the sidebar to create one.')).toBeNull();
  });

  it('offers no script without scripts, and no variable without variables', async () => {
    const bare = await editKey(keys(button('A')), 'A', { scripts: [], overrides: { get_variables_snapshot: { systemVariables: [], userVariables: [] } } });
    showFunction(bare);
    const runScript = within(field(bare, 'Tap action')).getByRole('option', { name: 'Run script' }) as HTMLOptionElement;
    expect(runScript.disabled).toBe(true);
    expect(panel(bare).getByText('No scripts available. Open Scripts in the sidebar to create one.')).toBeTruthy();
    choose(bare, 'Tap action', 'set_variable');
    expect(field(bare, 'Variable Name').value).toBe('');
    expect(panel(bare).queryByLabelText('Pick user variable')).toBeNull();
  });

  it('keeps a comma-separated argument list as it is parsed, and variable names as they are normalised', async () => {
    const ui = await editKey(keys(button('A', { type: 'launch_app', command: 'code', args: [] })), 'A');
    showFunction(ui);
    typeInto(field(ui, 'Arguments (comma-separated)'), '--a,');
    expect(field(ui, 'Arguments (comma-separated)').value).toBe('--a');
    typeInto(field(ui, 'Arguments (comma-separated)'), '--a, --b');
    await elapse(650);
    expect(pushedKey(ui).action).toEqual({ type: 'launch_app', command: 'code', args: ['--a', '--b'] });

    choose(ui, 'Tap action', 'set_variable');
    typeInto(field(ui, 'Variable Name'), 'my var-1');
    expect(field(ui, 'Variable Name').value).toBe('MYVAR1');
    choose(ui, 'Pick user variable', 'PROJECT_NAME');
    expect(field(ui, 'Variable Name').value).toBe('PROJECT_NAME');
  });

  it('opens the Scripts view from "Manage Scripts" after sending what is pending', async () => {
    const ui = await editKey(keys(button('A', { type: 'run_script', scriptId: 'script-notes' })), 'A');
    showFunction(ui);
    choose(ui, 'Script', 'script-deploy');
    fireEvent.click(panel(ui).getByRole('button', { name: 'Manage Scripts' }));
    await settle();
    expect(ui.store.getState().activeView).toBe('scripts');
    expect(savedKey(ui).action).toEqual({ type: 'run_script', scriptId: 'script-deploy' });
  });
});

describe('the launch-command picker', () => {
  it('takes a picked path as the command and keeps the arguments; a cancel or a failure changes nothing', async () => {
    const ui = await editKey(keys(button('A', { type: 'launch_app', command: '', args: ['-n'] })), 'A');
    showFunction(ui);
    fireEvent.click(panel(ui).getByRole('button', { name: 'Browse...' }));
    await settle();
    expect(field(ui, 'Command / app path').value).toBe('/usr/bin/code');
    await elapse(650);
    expect(pushedKey(ui).action).toEqual({ type: 'launch_app', command: '/usr/bin/code', args: ['-n'] });

    ui.state.pickedCommand = null;
    fireEvent.click(panel(ui).getByRole('button', { name: 'Browse...' }));
    await elapse(650);
    expect(ui.pushed()).toHaveLength(1);

    ui.table.pick_launch_command = () => {
      throw new Error('no portal');
    };
    fireEvent.click(panel(ui).getByRole('button', { name: 'Browse...' }));
    await settle();
    expect(ui.getByText('Could not open the app picker.')).toBeTruthy();
    expect(field(ui, 'Command / app path').value).toBe('/usr/bin/code');
  });
});

describe('uploads and assets for an open-URL action', () => {
  // The file reader answers through setImmediate, which the fake clock would hold back.
  beforeEach(() => {
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  });
  const image = () => new File([new Uint8Array([137, 80, 78, 71])], 'shot.png', { type: 'image/png' });

  it('uploads a file, reloads the library and stores the absolute local address', async () => {
    const ui = await editKey(keys(button('A', { type: 'open_url', url: 'https://tolvex.app' })), 'A');
    showFunction(ui);
    const chooser = ui.panel().querySelector('input[type="file"]') as HTMLInputElement;
    expect(chooser.accept).toBe('image/*,video/*');
    fireEvent.change(chooser, { target: { files: [image()] } });
    await settleUntil(() => field(ui, 'URL').value !== 'https://tolvex.app', 'the uploaded address');
    const upload = ui.bridge.calls.find((call) => call.name === 'upload_media_asset');
    expect(upload?.args).toEqual({ fileName: 'shot.png', dataUrl: 'data:image/png;base64,iVBORw==', folderPath: null });
    expect(ui.count('list_media_assets')).toBe(2);
    expect(field(ui, 'URL').value).toBe('http://127.0.0.1:3875/media/shot-1735740000000-1001.png');
    await elapse(650);
    expect(pushedKey(ui).action).toEqual({ type: 'open_url', url: 'http://127.0.0.1:3875/media/shot-1735740000000-1001.png' });
  });

  it('picks an existing asset through the picker, also as its absolute local address', async () => {
    const assets = [{ id: 'logo.png', fileName: 'logo.png', folderPath: '', urlPath: '/media/logo.png', mimeType: 'image/png', sizeBytes: 10, modifiedMs: 1 }];
    const ui = await editKey(keys(button('A', { type: 'open_url', url: 'https://tolvex.app' })), 'A', { assets });
    showFunction(ui);
    fireEvent.click(panel(ui).getByRole('button', { name: 'Pick Asset' }));
    const picker = ui.getByRole('dialog', { name: 'Choose URL Or Asset' });
    expect((within(picker).getByLabelText('Direct URL') as HTMLInputElement).value).toBe('https://tolvex.app');
    fireEvent.click(within(picker).getByRole('button', { name: 'Use Asset logo.png' }));
    await elapse(650);
    expect(pushedKey(ui).action).toEqual({ type: 'open_url', url: 'http://127.0.0.1:3875/media/logo.png' });
  });

  it("uploads from the picker's Upload New into a key background as the asset's own path", async () => {
    const ui = await editKey(keys(button('A')), 'A');
    fireEvent.click(panel(ui).getByRole('button', { name: 'Set Background' }));
    fireEvent.click(panel(ui).getByRole('menuitem', { name: 'Media' }));
    const picker = ui.getByRole('dialog', { name: 'Button Background Media' });
    fireEvent.change(picker.querySelector('input[type="file"]') as HTMLInputElement, { target: { files: [image()] } });
    await settleUntil(() => ui.queryByRole('dialog') === null, 'the picker to close');
    await elapse(650);
    expect(pushedKey(ui).style).toMatchObject({ backgroundMediaUrl: '/media/shot-1735740000000-1001.png', backgroundColor: '' });
  });

  it('changes nothing when the program refuses the upload', async () => {
    const ui = await editKey(keys(button('A', { type: 'open_url', url: 'https://tolvex.app' })), 'A', {
      overrides: {
        upload_media_asset: () => {
          throw new Error('Unsupported media type');
        },
      },
    });
    showFunction(ui);
    fireEvent.change(ui.panel().querySelector('input[type="file"]') as HTMLInputElement, { target: { files: [image()] } });
    await settleUntil(() => ui.count('upload_media_asset') === 1, 'the upload');
    await elapse(650);
    expect(field(ui, 'URL').value).toBe('https://tolvex.app');
    expect(ui.pushed()).toHaveLength(0);
    // The library is not reloaded after a failed batch.
    expect(ui.count('list_media_assets')).toBe(1);
  });
});

describe('step lists', () => {
  const steps = (count: number) => Array.from({ length: count }, (_, index) => ({ delayMs: index, action: { type: 'none' } }));

  it('adds and removes steps within 1 to 24, and shows only the first 24 of a longer list', async () => {
    const ui = await editKey(keys(button('A', { type: 'multi_action', steps: steps(30) })), 'A');
    showFunction(ui);
    const sequence = within(panel(ui).getByRole('region', { name: 'Sequence Steps' }));
    expect(sequence.getByText('Steps run in order. Delay is applied before each step.')).toBeTruthy();
    expect(sequence.getAllByRole('group')).toHaveLength(24);
    expect((sequence.getByRole('button', { name: 'Add Step' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(sequence.getByRole('group', { name: 'Step 3' })).getByRole('button', { name: 'Remove Step' }));
    expect(sequence.getAllByRole('group')).toHaveLength(23);
    fireEvent.click(sequence.getByRole('button', { name: 'Add Step' }));
    await elapse(650);
    const sent = (pushedKey(ui).action as Json).steps as Json[];
    expect(sent.map((step) => step.delayMs)).toEqual([0, 1, ...Array.from({ length: 21 }, (_, index) => index + 3), 0]);
  });

  it('keeps one step in a list received empty, and it cannot be removed', async () => {
    const single = await editKey(keys(button('A', { type: 'multi_action', steps: [] })), 'A');
    showFunction(single);
    const only = within(panel(single).getByRole('group', { name: 'Step 1' }));
    expect((only.getByRole('button', { name: 'Remove Step' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each<[string, number]>([
    ['70000', 60000],
    ['-1', 0],
    ['12.9', 12],
    ['', 0],
  ])('takes a delay of %j as %i ms', async (text, delay) => {
    const ui = await editKey(keys(button('A', { type: 'multi_action', steps: steps(1) })), 'A');
    showFunction(ui);
    typeInto(panel(ui).getByLabelText('Delay before step (ms)'), text);
    await elapse(650);
    expect(((pushedKey(ui).action as Json).steps as Json[])[0].delayMs).toBe(delay);
  });

  it("sets a step's action like a trigger's, without nested sequences", async () => {
    const ui = await editKey(keys(button('A', { type: 'multi_action', steps: steps(1) })), 'A');
    showFunction(ui);
    const stepAction = panel(ui).getByLabelText('Step action') as HTMLSelectElement;
    expect(Array.from(stepAction.options).map((option) => option.textContent)).toEqual([
      'No action',
      'Adjust brightness',
      'Set brightness',
      'Open URL',
      'Launch app/command',
      'Set variable',
      'Run script',
    ]);
    fireEvent.change(stepAction, { target: { value: 'run_script' } });
    expect(field(ui, 'Script').value).toBe('script-deploy');
    await elapse(650);
    expect((pushedKey(ui).action as Json).steps).toEqual([{ delayMs: 0, action: { type: 'run_script', scriptId: 'script-deploy' } }]);
  });

  it('edits the two lists of a switch separately', async () => {
    const ui = await editKey(keys(button('A')), 'A');
    showFunction(ui);
    choose(ui, 'Tap action', 'multi_action_switch');
    expect(field(ui, 'Initial switch state').value).toBe('off');
    const on = within(panel(ui).getByRole('region', { name: 'ON Sequence' }));
    const off = within(panel(ui).getByRole('region', { name: 'OFF Sequence' }));
    fireEvent.click(off.getByRole('button', { name: 'Add Step' }));
    fireEvent.change(on.getByLabelText('Step action'), { target: { value: 'brightness_adjust' } });
    choose(ui, 'Initial switch state', 'on');
    await elapse(650);
    expect(pushedKey(ui).action).toEqual({
      type: 'multi_action_switch',
      onSteps: [{ delayMs: 0, action: { type: 'brightness_adjust', delta: 10 } }],
      offSteps: [
        { delayMs: 0, action: { type: 'none' } },
        { delayMs: 0, action: { type: 'none' } },
      ],
      initialStateOn: true,
    });
  });
});

// Typing into a field that stores a clamped or parsed value: the field keeps the keystrokes while it
// has the focus, the store follows every keystroke, and leaving (or Enter) shows the stored form.
describe('fields keep what is typed while they have the focus', () => {
  interface TypingCase {
    name: string;
    action: Json;
    label: string;
    function?: boolean;
    // The field's text after each keystroke, and the value stored then.
    steps: Array<[typed: string, stored: unknown]>;
    leave: 'blur' | 'Enter';
    shownAfter: string;
  }

  // What the store holds, as the next push sends it (the answer then comes back while typing).
  const fontSize = (ui: Ui) => (pushedKey(ui).style as Json).titleFontSize;
  const args = (ui: Ui) => (pushedKey(ui).action as Json).args;
  const delay = (ui: Ui) => ((pushedKey(ui).action as Json).steps as Json[])[0].delayMs;

  const cases: Array<TypingCase & { read(ui: Ui): unknown }> = [
    { name: 'font size 24', action: { type: 'none' }, label: 'Title font size', read: fontSize, leave: 'blur', shownAfter: '24', steps: [['2', 10], ['24', 24]] },
    { name: 'font size 5', action: { type: 'none' }, label: 'Title font size', read: fontSize, leave: 'Enter', shownAfter: '10', steps: [['5', 10]] },
    { name: 'font size emptied', action: { type: 'none' }, label: 'Title font size', read: fontSize, leave: 'blur', shownAfter: '10', steps: [['', 10]] },
    { name: 'font size 100', action: { type: 'none' }, label: 'Title font size', read: fontSize, leave: 'blur', shownAfter: '72', steps: [['1', 10], ['10', 10], ['100', 72]] },
    {
      name: 'two arguments',
      action: { type: 'launch_app', command: 'code', args: [] },
      label: 'Arguments (comma-separated)',
      function: true,
      read: args,
      leave: 'blur',
      shownAfter: '--a, --b',
      steps: [['--a', ['--a']], ['--a,', ['--a']], ['--a, ', ['--a']], ['--a, --b', ['--a', '--b']]],
    },
    {
      name: 'a trailing comma',
      action: { type: 'launch_app', command: 'code', args: [] },
      label: 'Arguments (comma-separated)',
      function: true,
      read: args,
      leave: 'Enter',
      shownAfter: '--a',
      steps: [['--a,', ['--a']]],
    },
    {
      name: 'a step delay of 70000',
      action: { type: 'multi_action', steps: [{ delayMs: 0, action: { type: 'none' } }] },
      label: 'Delay before step (ms)',
      function: true,
      read: delay,
      leave: 'blur',
      shownAfter: '60000',
      steps: [['7', 7], ['70000', 60000]],
    },
  ];

  it.each(cases)('$name', async ({ action, label, function: onFunction, steps, leave, shownAfter, read }) => {
    const ui = await editKey(keys(button('A', action)), 'A');
    if (onFunction) showFunction(ui);
    const input = field(ui, label);
    input.focus();
    for (const [typed, stored] of steps) {
      typeInto(input, typed);
      await elapse(650);
      expect([input.value, read(ui)]).toEqual([typed, stored]);
    }
    if (leave === 'blur') fireEvent.blur(input);
    else fireEvent.keyDown(input, { key: 'Enter' });
    expect(field(ui, label).value).toBe(shownAfter);
  });
});
