// What a keystroke in a key's label redraws: that key of the deck and the label field, not the
// deck's other keys, the key editor's other fields, the editor's buttons or the sidebar.
import { fireEvent, within } from '@testing-library/react';
import { createElement, forwardRef, type ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { elapse, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { renderLayouts } from '../../../test-support/layoutEditor';
import { button, layoutStoreOf, savedLayout } from '../../../test-support/layoutTable';

// One entry per render: "key <label>" for a key of the deck, "field <label>" for a text, number or
// select field, "button" and "nav icon".
const drawn = vi.hoisted(() => ({ parts: [] as string[] }));

vi.mock('../../ui/useLabelFit', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../ui/useLabelFit')>();
  return {
    ...actual,
    useLabelFit: (...args: Parameters<typeof actual.useLabelFit>) => {
      drawn.parts.push(`key ${args[1]}`);
      return actual.useLabelFit(...args);
    },
  };
});

// A component that writes down each of its renders before it draws the real one.
function counted<P extends object>(Component: ComponentType<P>, part: (props: P) => string) {
  return (props: P) => {
    drawn.parts.push(part(props));
    return createElement(Component, props);
  };
}

function asField<P extends { label: string }>(props: P) {
  return `field ${props.label}`;
}

vi.mock('../../ui/TextField', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../ui/TextField')>();
  return { ...actual, TextField: counted(actual.TextField, asField) };
});

vi.mock('../SelectField', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../SelectField')>();
  return { ...actual, SelectField: counted(actual.SelectField, asField) };
});

vi.mock('./editor/NumberField', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./editor/NumberField')>();
  return { ...actual, NumberField: counted(actual.NumberField, asField) };
});

vi.mock('../../ui/Button', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../ui/Button')>();
  return {
    ...actual,
    Button: forwardRef<HTMLButtonElement, Parameters<typeof actual.Button>[0]>(function CountedButton(props, ref) {
      drawn.parts.push('button');
      return createElement(actual.Button, { ...props, ref });
    }),
  };
});

vi.mock('../NavIcon', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../NavIcon')>();
  return { ...actual, NavIcon: counted(actual.NavIcon, () => 'nav icon') };
});

fakeClockPerTest();

const keyStyle = (titleHorizontalAlign: string) => ({
  style: { backgroundColor: '', backgroundMediaUrl: '', titleHorizontalAlign, titleVerticalAlign: 'center', titleFontSize: 16 },
});

describe('typing a label on an 8 x 4 deck', () => {
  it('renders only the key that changed and the label field, keystroke after keystroke and through the push', async () => {
    const keys = Array.from({ length: 32 }, (_, index) => button(`Key ${index + 1}`, { type: 'none' }, keyStyle('center')));
    keys[20] = button('Key 21', { type: 'none' }, keyStyle('right'));
    const ui = await renderLayouts({ store: layoutStoreOf([savedLayout('deck', 'Deck', 8, 4, keys)]) });
    await ui.openLayout('Deck');
    ui.selectKey('Key 10');
    const panel = within(ui.panel());
    const field = panel.getByLabelText('Label');

    drawn.parts = [];
    typeInto(field, 'Key 10a');
    expect(drawn.parts.sort()).toEqual(['field Label', 'key Key 10a']);

    drawn.parts = [];
    typeInto(field, 'Key 10ab');
    typeInto(field, 'Key 10abc');
    expect(drawn.parts.sort()).toEqual(['field Label', 'field Label', 'key Key 10ab', 'key Key 10abc']);

    // The saved answer is the copy that was sent: no key is drawn again for it.
    drawn.parts = [];
    await elapse(650);
    expect(ui.pushed()).toHaveLength(1);
    expect(drawn.parts.filter((part) => part.startsWith('key '))).toEqual([]);
    expect(ui.key('Key 10abc')).toBeTruthy();

    // The fields that were left alone still follow the key: another key shows its own style.
    ui.selectKey('Key 21');
    expect((panel.getByLabelText('Title horizontal alignment') as HTMLSelectElement).value).toBe('right');
    fireEvent.change(panel.getByLabelText('Title horizontal alignment'), { target: { value: 'left' } });
    expect(ui.key('Key 21').style.textAlign).toBe('left');
    ui.selectKey('Key 10abc');
    expect((panel.getByLabelText('Title horizontal alignment') as HTMLSelectElement).value).toBe('center');
  });
});
