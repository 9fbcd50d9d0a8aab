// Every action type through its editor and back: a stored action shows in its fields, one edit
// reports a whole action of the same type, and what reaches the program is that action in the
// stored form, as the main action and as the tap interaction.
import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ACTION_TYPES, normalizeGridAction } from '../../../core/actions';
import { elapse, typeInto, fakeClockPerTest } from '../../../../test-support/desktopShell';
import { renderLayouts } from '../../../../test-support/layoutEditor';
import { button, layoutStoreOf, savedLayout } from '../../../../test-support/layoutTable';
import { ACTION_EDITORS } from './actionEditors';

fakeClockPerTest();

type Json = Record<string, unknown>;
type Scope = ReturnType<typeof within>;

interface RoundTrip {
  stored: Json;
  // Field label and the value it shows for the stored action.
  shows: Record<string, string>;
  edit(panel: Scope): void;
  sent: Json;
}

const change = (panel: Scope, label: string, value: string) => typeInto(panel.getByLabelText(label), value);

const CASES: Record<string, RoundTrip> = {
  none: {
    stored: { type: 'none' },
    shows: { 'Tap action': 'none' },
    edit: () => undefined,
    sent: { type: 'none' },
  },
  brightness_adjust: {
    stored: { type: 'brightness_adjust', delta: 10 },
    shows: { 'Brightness delta (-100 to 100)': '10' },
    edit: (panel) => change(panel, 'Brightness delta (-100 to 100)', '-25'),
    sent: { type: 'brightness_adjust', delta: -25 },
  },
  brightness_set: {
    stored: { type: 'brightness_set', value: 50 },
    shows: { 'Brightness value (0 to 100)': '50' },
    edit: (panel) => change(panel, 'Brightness value (0 to 100)', '75'),
    sent: { type: 'brightness_set', value: 75 },
  },
  open_url: {
    stored: { type: 'open_url', url: 'https://tolvex.app' },
    shows: { URL: 'https://tolvex.app' },
    edit: (panel) => change(panel, 'URL', 'https://tolvex.app/docs'),
    sent: { type: 'open_url', url: 'https://tolvex.app/docs' },
  },
  launch_app: {
    stored: { type: 'launch_app', command: 'code', args: ['-n', '.'] },
    shows: { 'Command / app path': 'code', 'Arguments (comma-separated)': '-n, .' },
    edit: (panel) => change(panel, 'Command / app path', '/usr/bin/code'),
    sent: { type: 'launch_app', command: '/usr/bin/code', args: ['-n', '.'] },
  },
  set_variable: {
    stored: { type: 'set_variable', name: 'LAMP', value: 'on' },
    shows: { 'Variable Name': 'LAMP', 'Variable Value': 'on' },
    edit: (panel) => change(panel, 'Variable Value', 'off'),
    sent: { type: 'set_variable', name: 'LAMP', value: 'off' },
  },
  run_script: {
    stored: { type: 'run_script', scriptId: 'script-notes' },
    shows: { Script: 'script-notes' },
    edit: (panel) => fireEvent.change(panel.getByLabelText('Script'), { target: { value: 'script-deploy' } }),
    sent: { type: 'run_script', scriptId: 'script-deploy' },
  },
  multi_action: {
    stored: {
      type: 'multi_action',
      steps: [
        { delayMs: 100, action: { type: 'brightness_set', value: 20 } },
        { delayMs: 0, action: { type: 'open_url', url: 'https://a.example' } },
      ],
    },
    shows: { 'Tap action': 'multi_action' },
    edit: (panel) => change(within(panel.getByRole('group', { name: 'Step 2' })), 'URL', 'https://b.example'),
    sent: {
      type: 'multi_action',
      steps: [
        { delayMs: 100, action: { type: 'brightness_set', value: 20 } },
        { delayMs: 0, action: { type: 'open_url', url: 'https://b.example' } },
      ],
    },
  },
  multi_action_switch: {
    stored: {
      type: 'multi_action_switch',
      onSteps: [{ delayMs: 0, action: { type: 'launch_app', command: 'obs', args: [] } }],
      offSteps: [{ delayMs: 250, action: { type: 'set_variable', name: 'LIVE', value: 'no' } }],
      initialStateOn: true,
    },
    shows: { 'Initial switch state': 'on' },
    edit: (panel) => change(within(panel.getByRole('region', { name: 'OFF Sequence' })), 'Delay before step (ms)', '500'),
    sent: {
      type: 'multi_action_switch',
      onSteps: [{ delayMs: 0, action: { type: 'launch_app', command: 'obs', args: [] } }],
      offSteps: [{ delayMs: 500, action: { type: 'set_variable', name: 'LIVE', value: 'no' } }],
      initialStateOn: true,
    },
  },
};

describe('the action editors', () => {
  it('have one editor for each of the nine types, and a round trip for each', () => {
    expect(Object.keys(ACTION_EDITORS).sort()).toEqual(Object.keys(ACTION_TYPES).sort());
    expect(Object.keys(CASES).sort()).toEqual(Object.keys(ACTION_TYPES).sort());
  });

  it.each(Object.entries(CASES))('%s: shown, edited and sent back in its stored form', async (type, trip) => {
    const ui = await renderLayouts({
      store: layoutStoreOf([savedLayout('main', 'Main', 2, 1, [button('Key', trip.stored), button('Other')])]),
    });
    await ui.openLayout('Main');
    ui.selectKey('Key');
    const panel = within(ui.panel());
    fireEvent.click(panel.getByRole('tab', { name: 'Function' }));
    expect((panel.getByLabelText('Tap action') as HTMLSelectElement).value).toBe(type);
    for (const [label, value] of Object.entries(trip.shows)) {
      expect((panel.getAllByLabelText(label)[0] as HTMLInputElement).value).toBe(value);
    }
    trip.edit(panel);
    // A type without fields is sent by a label edit.
    if (type === 'none') {
      fireEvent.click(panel.getByRole('tab', { name: 'Design' }));
      typeInto(panel.getByLabelText('Label'), 'Renamed');
    }
    await elapse(650);
    const key = ui.storeButtons(ui.lastPushed())[0];
    expect(key.action).toEqual(trip.sent);
    expect((key.interactions as Json).onTap).toEqual(type === 'none' ? null : trip.sent);
    // What was sent reads back as the same action, and the other key is untouched.
    expect(normalizeGridAction(trip.sent)).toEqual(trip.sent);
    expect(ui.storeButtons(ui.lastPushed())[1].action).toEqual({ type: 'none' });
  });

  it('offers the nine types in the order of the registry, with their texts', async () => {
    const ui = await renderLayouts();
    await ui.openLayout('Main');
    ui.selectKey('Key 1');
    const panel = within(ui.panel());
    fireEvent.click(panel.getByRole('tab', { name: 'Function' }));
    const choice = panel.getByLabelText('Tap action') as HTMLSelectElement;
    expect(Array.from(choice.options).map((option) => [option.value, option.textContent])).toEqual([
      ['none', 'No action'],
      ['brightness_adjust', 'Adjust brightness'],
      ['brightness_set', 'Set brightness'],
      ['open_url', 'Open URL'],
      ['launch_app', 'Launch app/command'],
      ['set_variable', 'Set variable'],
      ['run_script', 'Run script'],
      ['multi_action', 'Multi action (sequence)'],
      ['multi_action_switch', 'Multi action switch (toggle)'],
    ]);
    expect(Array.from(within(panel.getByLabelText('Trigger setup')).getAllByRole('option')).map((option) => option.textContent)).toEqual([
      'Tap',
      'Double Tap',
      'Hold',
      'Release',
    ]);
  });
});
