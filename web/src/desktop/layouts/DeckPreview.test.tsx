// What a keystroke in a key's label redraws: that key of the deck and nothing else of it.
import { within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { elapse, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { renderLayouts } from '../../../test-support/layoutEditor';
import { layoutStoreOf, savedLayout } from '../../../test-support/layoutTable';

// The labels of the keys drawn, one entry per key render.
const drawn = vi.hoisted(() => ({ labels: [] as string[] }));

vi.mock('../../ui/useLabelFit', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../ui/useLabelFit')>();
  return {
    ...actual,
    useLabelFit: (...args: Parameters<typeof actual.useLabelFit>) => {
      drawn.labels.push(args[1]);
      return actual.useLabelFit(...args);
    },
  };
});

fakeClockPerTest();

describe('typing a label on an 8 x 4 deck', () => {
  it('renders only the key that changed, keystroke after keystroke and through the push', async () => {
    const ui = await renderLayouts({ store: layoutStoreOf([savedLayout('deck', 'Deck', 8, 4)]) });
    await ui.openLayout('Deck');
    ui.selectKey('Key 10');
    const field = within(ui.panel()).getByLabelText('Label');

    drawn.labels = [];
    typeInto(field, 'Key 10a');
    expect(drawn.labels).toEqual(['Key 10a']);

    drawn.labels = [];
    typeInto(field, 'Key 10ab');
    typeInto(field, 'Key 10abc');
    expect(drawn.labels).toEqual(['Key 10ab', 'Key 10abc']);

    // The saved answer is the copy that was sent: no key is drawn again for it.
    drawn.labels = [];
    await elapse(650);
    expect(ui.pushed()).toHaveLength(1);
    expect(drawn.labels).toEqual([]);
    expect(ui.key('Key 10abc')).toBeTruthy();
  });
});
