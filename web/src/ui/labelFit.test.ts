import { describe, expect, it } from 'vitest';
import { fitLabel, labelLines, type LabelFit, type MeasureText } from './labelFit';

// A typeface whose every character, the space included, is 0.6 em wide.
const mono: MeasureText = (text, size) => text.length * 0.6 * size;
// One whose small sizes run wider than in proportion, as hinted text does.
const hinted: MeasureText = (text, size) => text.length * 0.6 * size + 20;
// One whose small sizes run narrower than in proportion, as text hinted the other way does.
const narrowSmall: MeasureText = (text, size) => text.length * 0.6 * size * (size < 16 ? 0.9 : 1);

// Tall enough for any label here: only the width decides.
const TALL = 1000;
const fit = (fontSize: number, cut = false, lines: number | null = null, shown: string | null = null): LabelFit => ({
  fontSize,
  cut,
  lines,
  shown,
});

describe('label fitting', () => {
  it.each<[string, string, number, number, number, MeasureText, LabelFit]>([
    // The width: the widest word decides.
    ['words that fit keep the size', 'Button 7', 16, 60, TALL, mono, fit(16)],
    ['a long label of short words keeps the size: it wraps', 'Open the main door now', 16, 60, TALL, mono, fit(16)],
    ['a word as wide as the key less the slack still fits', 'Mute', 20, 49, TALL, mono, fit(20)],
    ['a word one pixel wider shrinks the label', 'Mute', 20, 48, TALL, mono, fit(19)],
    ['the widest word decides', 'Brightness -10', 16, 80, TALL, mono, fit(13)],
    ["the label's own line breaks separate words", 'Scene\nBrightness', 16, 80, TALL, mono, fit(13)],
    ['a no-break space joins its words into one', 'Open\u00a0Local', 16, 60, TALL, mono, fit(10, true)],
    ['a word too wide at the floor is cut at the floor', 'Supercalifragilistic', 16, 60, TALL, mono, fit(10, true)],
    ['a label at the floor already is cut, never enlarged', 'Brightness', 10, 40, TALL, mono, fit(10, true)],
    ['a label below the floor stays at its own size', 'Brightness', 8, 40, TALL, mono, fit(8, true)],
    ['steps down where the proportional size is still too wide', 'Brightness', 32, 161, TALL, hinted, fit(23)],
    ['steps up where the proportional size is smaller than the largest that fits', 'Brightness', 16, 81, TALL, narrowSmall, fit(14)],
    ['a large size shrinks as far as it needs', 'Brightness', 72, 101, TALL, mono, fit(16)],
    // The height: lines of round(1.2 em), broken greedily in the width less the slack.
    // At 16 px: Open / Local / UI Now / Please, 76 px; at 12 px: Open / Local UI / Now / Please, 56 px.
    ['five words shrink until their lines fit the height', 'Open Local UI Now Please', 16, 60, 60, mono, fit(12)],
    ['the same words in a tall key keep the size', 'Open Local UI Now Please', 16, 60, TALL, mono, fit(16)],
    ['lines exactly as tall as the key fit', 'Go', 16, 60, 19, mono, fit(16)],
    ['a key a little lower shrinks the line', 'Go', 16, 60, 18.9, mono, fit(15)],
    ["the label's own lines count", 'Scene\nOne\nTwo\nThree\nFour', 16, 100, 60, mono, fit(10)],
    ['a line feed that ends the label starts no line', 'Scene\n', 16, 100, 19, mono, fit(16)],
    ['an empty line between two counts', 'Scene\n\nOne', 16, 100, 56, mono, fit(15)],
    // "Open Local" is 96 px at 16 px with one space between: it fits a 97 px key on one line.
    ['spaces, tabs and carriage returns between words count as one space', 'Open \t\r Local', 16, 97, 19, mono, fit(16)],
    // At the floor: whole lines that fit are shown as they were broken, the last with an ellipsis.
    ['lines taller than the key at the floor show as many as fit', 'Scene\nOne\nTwo\nThree\nFour', 16, 100, 59, mono, fit(10, false, 4, 'Scene\nOne\nTwo\nThree…')],
    // At 10 px a letter is 6 px: "Turn Every" is 60 px, wider than the 59 px of room.
    ['the lines shown break where the fit measured', 'Turn Every Studio Light Off Now', 16, 60, 36, mono, fit(10, false, 3, 'Turn\nEvery\nStudio…')],
    ['words that share a line are shown together', 'Go to the Lab Now Please', 16, 60, 24, mono, fit(10, false, 2, 'Go to the\nLab Now…')],
    ['a cut word and lines that do not fit, together', 'Supercalifragilistic Supercalifragilistic Super', 16, 60, 24, mono, fit(10, true, 2, 'Supercalifragilistic\nSupercalifragilistic…')],
    ['an empty line shown keeps its place', 'Scene\n\nOne\nTwo', 16, 100, 24, mono, fit(10, false, 2, 'Scene\n…')],
    ['a key lower than one line still shows that line', 'Go Now', 16, 30, 5, mono, fit(10, false, 1, 'Go…')],
    // Nothing to fit.
    ['an empty label is left alone', '', 16, 10, 10, mono, fit(16)],
    ['white space alone is left alone', ' \n ', 16, 10, 10, mono, fit(16)],
    ['a key with no width yet is left alone', 'Brightness', 16, 0, TALL, mono, fit(16)],
    ['a key with no height yet is left alone', 'Brightness', 16, 40, 0, mono, fit(16)],
  ])('%s', (_name, label, size, width, height, measure, expected) => {
    expect(fitLabel(label, size, { width, height }, measure)).toEqual(expected);
  });

  it('breaks lines at line feeds and words at spaces, tabs and carriage returns only', () => {
    expect(labelLines('  Lights\tOn\r\nNow  \n')).toEqual([['Lights', 'On'], ['Now']]);
    expect(labelLines('A\u00a0B C\n\nD')).toEqual([['A\u00a0B', 'C'], [], ['D']]);
  });
});
