import { describe, expect, it } from 'vitest';
import { ODD_VALUES } from '../../test-support/oddValues';
import {
  actionForTrigger,
  cloneGridLayout,
  createDefaultGridButton,
  normalizeGridButton,
  normalizeGridLayout,
  normalizeGridStore,
  resizeGridButtons,
  setButtonTriggerAction,
  triggerLabel,
} from './grid';
import type { GridAction, GridButton } from './types';

const openUrl = (url: string): GridAction => ({ type: 'open_url', url });

function buttonWith(change: Partial<GridButton> = {}): GridButton {
  return { ...createDefaultGridButton(0), ...change };
}

describe('normalizeGridButton', () => {
  it('never throws and always gives the four keys in order', () => {
    for (const value of ODD_VALUES) {
      const button = normalizeGridButton(value, 0);
      expect(Object.keys(button)).toEqual(['label', 'action', 'interactions', 'style']);
      expect(Object.keys(button.interactions)).toEqual(['onTap', 'onDoubleTap', 'onHold', 'onPress', 'onRelease']);
      expect(Object.keys(button.style)).toEqual([
        'backgroundColor',
        'backgroundMediaUrl',
        'titleHorizontalAlign',
        'titleVerticalAlign',
        'titleFontSize',
      ]);
    }
  });

  it.each<[string, unknown, string]>([
    ['a missing label at position 4', undefined, 'Button 5'],
    ['a null label', null, 'Button 5'],
    ['an empty label stays empty', '', ''],
    ['a label of 40 characters', 'x'.repeat(40), 'x'.repeat(32)],
    ['an emoji across the cut', `${'x'.repeat(31)}🎛️z`, `${'x'.repeat(31)}🎛`],
    ['a label of 32 emoji stays whole', '🔆'.repeat(32), '🔆'.repeat(32)],
  ])('label: %s', (_, label, expected) => {
    expect(normalizeGridButton({ label }, 4).label).toBe(expected);
  });

  it.each<[unknown, number]>([
    [100, 72],
    [9.7, 10],
    [24.9, 24],
    ['big', 16],
    [undefined, 16],
    [null, 16],
    ['20', 20],
    [Number.NaN, 16],
  ])('font size %j becomes %d', (size, expected) => {
    expect(normalizeGridButton({ style: { titleFontSize: size } }, 0).style.titleFontSize).toBe(expected);
  });

  it('takes the alignments over unchecked, "center" when missing', () => {
    expect(normalizeGridButton({ style: { titleHorizontalAlign: 'left' } }, 0).style).toMatchObject({
      titleHorizontalAlign: 'left',
      titleVerticalAlign: 'center',
    });
    expect(normalizeGridButton({ style: { titleVerticalAlign: 'middle' } }, 0).style.titleVerticalAlign).toBe('middle');
  });

  it('counts only set interactions and keeps the press action', () => {
    const button = normalizeGridButton(
      {
        label: 'A',
        interactions: {
          onTap: false,
          onDoubleTap: 0,
          onHold: '',
          onPress: { type: 'brightness_set', value: 5 },
          onRelease: { type: 'mystery' },
        },
      },
      0,
    );
    expect(button.interactions).toEqual({
      onTap: null,
      onDoubleTap: null,
      onHold: null,
      onPress: { type: 'brightness_set', value: 5 },
      onRelease: { type: 'none' },
    });
    // The press action survives another pass, as it does in every save.
    expect(normalizeGridButton(JSON.parse(JSON.stringify(button)), 0)).toEqual(button);
  });
});

describe('normalizeGridLayout and normalizeGridStore', () => {
  const receivedStore = {
    version: 1,
    activeLayoutId: 'default',
    extraStoreKey: { kept: true },
    layouts: [
      {
        id: 'default',
        name: 'Default Layout',
        note: 'kept',
        layout: {
          version: 1,
          columns: 2,
          rows: 1,
          futureKey: [1, 2],
          style: { backgroundColor: '#123', unknownStyleKey: 1 },
          buttons: [{ label: 'A', action: { type: 'run_script', script_id: 's' } }, {}],
        },
      },
    ],
  };

  it('keeps unknown keys of the store, its saved layouts and their layouts', () => {
    const store = normalizeGridStore(receivedStore);
    expect(store.extraStoreKey).toEqual({ kept: true });
    expect(store.layouts[0].note).toBe('kept');
    expect(store.layouts[0].layout.futureKey).toEqual([1, 2]);
    expect(Object.keys(store.layouts[0].layout)).toEqual(['version', 'columns', 'rows', 'futureKey', 'style', 'buttons']);
  });

  it('rebuilds styles and buttons, and reads snake-case action keys', () => {
    const layout = normalizeGridStore(receivedStore).layouts[0].layout;
    expect(layout.style).toEqual({ backgroundColor: '#123', backgroundMediaUrl: '' });
    expect(layout.buttons[0].action).toEqual({ type: 'run_script', scriptId: 's' });
    expect(layout.buttons[1].label).toBe('Button 2');
  });

  it('takes version, columns and rows over without a test, and does not match the button count', () => {
    const layout = normalizeGridLayout({ version: 'v', columns: 9, rows: 0, buttons: [{}, {}, {}] });
    expect([layout.version, layout.columns, layout.rows, layout.buttons.length]).toEqual(['v', 9, 0, 3]);
    expect(layout.style).toEqual({ backgroundColor: '', backgroundMediaUrl: '' });
  });

  it('never changes its input', () => {
    const before = JSON.stringify(receivedStore);
    normalizeGridStore(receivedStore);
    expect(JSON.stringify(receivedStore)).toBe(before);
  });

  it('treats lists that are no lists as empty', () => {
    expect(normalizeGridStore({ layouts: 'x' }).layouts).toEqual([]);
    expect(normalizeGridLayout({ buttons: { 0: {} } }).buttons).toEqual([]);
  });

  it('refuses a store or layout that is not an object, and nothing else', () => {
    for (const value of ODD_VALUES) {
      const isObject = typeof value === 'object' && value !== null && !Array.isArray(value);
      if (isObject) {
        expect(() => normalizeGridLayout(value)).not.toThrow();
      } else {
        expect(() => normalizeGridLayout(value)).toThrow('Layout data is not an object.');
        expect(() => normalizeGridStore(value)).toThrow('Layout store data is not an object.');
      }
    }
    expect(() => normalizeGridStore({ layouts: [{ id: 'a', name: 'A' }] })).toThrow('Layout data is not an object.');
    expect(() => normalizeGridStore({ layouts: [7] })).toThrow('Saved layout is not an object.');
  });

  it('copies layouts deeply', () => {
    const layout = normalizeGridLayout({ buttons: [{ label: 'A' }] });
    const copy = cloneGridLayout(layout);
    copy.buttons[0].label = 'B';
    expect(layout.buttons[0].label).toBe('A');
  });
});

describe('trigger helpers', () => {
  const main = openUrl('https://main.example');
  const tap = openUrl('https://tap.example');
  const hold = openUrl('https://hold.example');

  it.each<[string, Partial<GridButton['interactions']>, GridAction]>([
    ['tap', {}, main],
    ['tap', { onTap: tap }, tap],
    ['double_tap', {}, { type: 'none' }],
    ['hold', { onHold: hold }, hold],
    ['press', { onPress: hold }, hold],
    ['release', { onRelease: hold }, hold],
    ['anything else', { onRelease: hold }, hold],
    ['anything else', {}, { type: 'none' }],
  ])('actionForTrigger(%s) with %j', (trigger, interactions, expected) => {
    const button = buttonWith({ action: main, interactions: { ...buttonWith().interactions, ...interactions } });
    expect(actionForTrigger(button, trigger)).toEqual(expected);
  });

  it.each<[string, keyof GridButton['interactions']]>([
    ['double_tap', 'onDoubleTap'],
    ['hold', 'onHold'],
    ['press', 'onPress'],
    ['release', 'onRelease'],
    ['toString', 'onRelease'],
  ])('setButtonTriggerAction(%s) sets only %s', (trigger, key) => {
    const button = buttonWith({ action: main });
    const changed = setButtonTriggerAction(button, trigger, hold);
    expect(changed.action).toBe(main);
    expect(changed.interactions).toEqual({ ...button.interactions, [key]: hold });
    expect(button.interactions[key]).toBeNull();
  });

  it('setButtonTriggerAction for "tap" changes both the main action and onTap', () => {
    const changed = setButtonTriggerAction(buttonWith({ action: main }), 'tap', tap);
    expect(changed.action).toEqual(tap);
    expect(changed.interactions.onTap).toEqual(tap);
  });

  it.each([
    ['tap', 'Tap'],
    ['double_tap', 'Double Tap'],
    ['hold', 'Hold'],
    ['press', 'Press'],
    ['release', 'Release'],
    ['constructor', 'Release'],
  ])('triggerLabel(%s) is %s', (trigger, label) => {
    expect(triggerLabel(trigger)).toBe(label);
  });
});

describe('resizeGridButtons', () => {
  const labels = (buttons: GridButton[]) => buttons.map((button) => button.label);
  const list = (count: number) => Array.from({ length: count }, (_, index) => buttonWith({ label: `K${index}` }));

  it('keeps the first buttons when the grid shrinks', () => {
    expect(labels(resizeGridButtons(list(16), 9))).toEqual(labels(list(9)));
  });

  it('pads with default buttons named after their position when it grows', () => {
    const grown = resizeGridButtons(list(4), 6);
    expect(labels(grown)).toEqual(['K0', 'K1', 'K2', 'K3', 'Button 5', 'Button 6']);
    expect(grown[5]).toEqual(createDefaultGridButton(5));
  });

  it('gives the same list when the count fits, and none for a count of 0 or less', () => {
    const buttons = list(3);
    expect(resizeGridButtons(buttons, 3)).toBe(buttons);
    expect(resizeGridButtons(buttons, 0)).toEqual([]);
    expect(resizeGridButtons(buttons, -2)).toEqual([]);
  });
});
