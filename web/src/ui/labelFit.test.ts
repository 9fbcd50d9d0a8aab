import { describe, expect, it } from 'vitest';
import { fitLabel, labelWords, type MeasureText } from './labelFit';

// A typeface whose every character is 0.6 em wide.
const mono: MeasureText = (text, size) => text.length * 0.6 * size;
// One whose small sizes run wider than in proportion, as hinted text does.
const hinted: MeasureText = (text, size) => text.length * 0.6 * size + 20;
// One whose small sizes run narrower than in proportion, as text hinted the other way does.
const narrowSmall: MeasureText = (text, size) => text.length * 0.6 * size * (size < 16 ? 0.9 : 1);

describe('label fitting', () => {
  it.each<[string, string, number, number, MeasureText, { fontSize: number; cut: boolean }]>([
    ['words that fit keep the size', 'Button 7', 16, 60, mono, { fontSize: 16, cut: false }],
    ['a long label of short words keeps the size: it wraps', 'Open the main door now', 16, 60, mono, { fontSize: 16, cut: false }],
    ['a word as wide as the key less the slack still fits', 'Mute', 20, 49, mono, { fontSize: 20, cut: false }],
    ['a word one pixel wider shrinks the label', 'Mute', 20, 48, mono, { fontSize: 19, cut: false }],
    ['the widest word decides', 'Brightness -10', 16, 80, mono, { fontSize: 13, cut: false }],
    ["the label's own line breaks separate words", 'Scene\nBrightness', 16, 80, mono, { fontSize: 13, cut: false }],
    ['a word too wide at the floor is cut at the floor', 'Supercalifragilistic', 16, 60, mono, { fontSize: 10, cut: true }],
    ['a label at the floor already is cut, never enlarged', 'Brightness', 10, 40, mono, { fontSize: 10, cut: true }],
    ['a label below the floor stays at its own size', 'Brightness', 8, 40, mono, { fontSize: 8, cut: true }],
    ['steps down where the proportional size is still too wide', 'Brightness', 32, 161, hinted, { fontSize: 23, cut: false }],
    ['steps up where the proportional size is smaller than the largest that fits', 'Brightness', 16, 81, narrowSmall, { fontSize: 14, cut: false }],
    ['a large size shrinks as far as it needs', 'Brightness', 72, 101, mono, { fontSize: 16, cut: false }],
    ['an empty label is left alone', '', 16, 10, mono, { fontSize: 16, cut: false }],
    ['white space alone is left alone', ' \n ', 16, 10, mono, { fontSize: 16, cut: false }],
    ['a key with no width yet is left alone', 'Brightness', 16, 0, mono, { fontSize: 16, cut: false }],
  ])('%s', (_name, label, size, width, measure, expected) => {
    expect(fitLabel(label, size, width, measure)).toEqual(expected);
  });

  it('splits words at any white space', () => {
    expect(labelWords('  Lights\tOn\nNow  ')).toEqual(['Lights', 'On', 'Now']);
  });
});
