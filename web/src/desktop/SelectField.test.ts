import { describe, expect, it } from 'vitest';
import { shownOption } from './SelectField';

const OPTIONS = [
  { value: 'script', label: 'Run script', disabled: true },
  { value: 'none', label: 'No action' },
  { value: 'url', label: 'Open URL' },
];

describe('shownOption', () => {
  it.each([
    ['url', 'Open URL'],
    // A disabled option that is the value is still what the select shows.
    ['script', 'Run script'],
    // A value that matches none: the select falls back to its first choosable option.
    ['gone', 'No action'],
  ])('for the value %s shows %s', (value, label) => {
    expect(shownOption(OPTIONS, value)?.label).toBe(label);
  });

  it('shows nothing without options', () => {
    expect(shownOption([], 'any')).toBeUndefined();
  });
});
