import { describe, expect, it } from 'vitest';
import { nextMenuEntry } from './MenuButton';

describe('nextMenuEntry', () => {
  it.each([
    // key, focused entry (-1: none), choosable entries, entry reached
    ['ArrowDown', -1, 3, 0],
    ['ArrowUp', -1, 3, 2],
    ['ArrowDown', 0, 3, 1],
    ['ArrowDown', 2, 3, 0],
    ['ArrowUp', 0, 3, 2],
    ['ArrowUp', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', -1, 3, 2],
    ['ArrowUp', -1, 1, 0],
    ['ArrowDown', 0, 1, 0],
  ] as const)('%s from %i among %i reaches %i', (key, current, count, expected) => {
    expect(nextMenuEntry(key, current, count)).toBe(expected);
  });

  it('moves nowhere without a choosable entry, or for any other key', () => {
    expect(nextMenuEntry('ArrowDown', -1, 0)).toBeNull();
    expect(nextMenuEntry('ArrowLeft', 0, 3)).toBeNull();
    expect(nextMenuEntry('Enter', 0, 3)).toBeNull();
  });
});
