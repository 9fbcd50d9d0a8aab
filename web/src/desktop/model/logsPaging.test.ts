import { describe, expect, it } from 'vitest';
import { useUserTimeFormat } from '../../../test-support/userTimeFormat';
import { logKeyText, logTimeText } from '../logs/logRows';
import { logsPaging, wholePage } from './logsPaging';

describe('log paging', () => {
  it.each<[number, number]>([
    [1, 1],
    [3, 3],
    [2.9, 2],
    [0, 1],
    [-4, 1],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
  ])('asks for page %s as %i', (given, page) => {
    expect(wholePage(given)).toBe(page);
  });

  it.each<[string, number, number, boolean, [boolean, boolean]]>([
    ['an empty log: page 1 of 1', 1, 1, false, [false, false]],
    ['the first of three pages', 1, 3, false, [false, true]],
    ['a middle page', 2, 3, false, [true, true]],
    ['the last page', 3, 3, false, [true, false]],
    ['a middle page while loading', 2, 3, true, [false, false]],
  ])('%s', (_case, page, totalPages, loading, [previous, next]) => {
    expect(logsPaging(page, totalPages, loading)).toEqual({ canGoPrevious: previous, canGoNext: next });
  });
});

describe('log rows', () => {
  it('writes a valid time as a time of day in the locale and zone of the user, anything else as "--"', () => {
    const time = Date.UTC(2025, 0, 1, 14, 5, 9);
    useUserTimeFormat('de-DE', 'UTC');
    expect(logTimeText(time)).toBe('14:05:09');
    useUserTimeFormat('de-DE', 'Asia/Tokyo');
    expect(logTimeText(time)).toBe('23:05:09');
    for (const invalid of [Number.NaN, 8.64e15 + 1, Number.POSITIVE_INFINITY, '1735732800000', null, undefined]) {
      expect(logTimeText(invalid)).toBe('--');
    }
  });

  it('names the key by its 1-based position and its label', () => {
    expect(logKeyText({ buttonIndex: 2, buttonLabel: 'Mute' })).toBe('#3 Mute');
    expect(logKeyText({ buttonIndex: 0, buttonLabel: '' })).toBe('#1 ');
  });
});
