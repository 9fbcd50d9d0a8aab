import { describe, expect, it } from 'vitest';
import { clampDimension, cutCodePoints, keepUnchanged, numberOr, sameJson } from './values';

describe('cutCodePoints', () => {
  it.each<[string, number, string]>([
    ['abc', 2, 'ab'],
    ['abc', 3, 'abc'],
    ['abc', 0, ''],
    ['😀😀😀', 2, '😀😀'],
    ['a😀b', 2, 'a😀'],
    ['👍🏽x', 1, '👍'],
    ['\ud800x', 1, '\ud800'],
    ['', 5, ''],
  ])('cutCodePoints(%j, %d)', (text, max, expected) => {
    expect(cutCodePoints(text, max)).toBe(expected);
  });

  it('never ends in half a surrogate pair', () => {
    const cut = cutCodePoints('😀'.repeat(40), 32);
    expect(cut.length).toBe(64);
    expect(Array.from(cut)).toHaveLength(32);
  });
});

describe('numbers', () => {
  it.each<[unknown, number]>([
    [9.7, 10],
    [71.9, 71],
    [-3, 10],
    [100, 72],
    [Number.NaN, 16],
    [Number.POSITIVE_INFINITY, 16],
    ['20', 16],
    [null, 16],
  ])('clampDimension(%j, 10, 72, 16) is %d', (value, expected) => {
    expect(clampDimension(value, 10, 72, 16)).toBe(expected);
  });

  it.each<[unknown, number]>([
    [5, 5],
    ['5', 5],
    [true, 1],
    [null, 7],
    [undefined, 7],
    ['five', 7],
    [[5], 7],
    [{}, 7],
  ])('numberOr(%j, 7) is %d', (value, expected) => {
    expect(numberOr(value, 7)).toBe(expected);
  });
});

describe('sameJson', () => {
  it.each<[unknown, unknown, boolean]>([
    [{ port: 3875, token: 'ABC123' }, { token: 'ABC123', port: 3875 }, true],
    [{ port: 3875 }, { port: 3876 }, false],
    [{ port: 3875 }, { port: 3875, lanUrl: null }, false],
    [{ lanUrl: null }, { lanUrl: undefined }, false],
    [[1, [2, { a: 'x' }]], [1, [2, { a: 'x' }]], true],
    [[1, 2], [2, 1], false],
    [[], {}, false],
    [null, null, true],
    ['1', 1, false],
    [Number.NaN, Number.NaN, true],
  ])('%j and %j: %s', (a, b, expected) => {
    expect(sameJson(a, b)).toBe(expected);
    expect(sameJson(b, a)).toBe(expected);
  });
});

describe('keepUnchanged', () => {
  const previous = { a: { x: 1 }, list: [{ k: 1 }, { k: 2 }], text: 'same' };

  it('gives the previous value itself when nothing changed', () => {
    expect(keepUnchanged(previous, JSON.parse(JSON.stringify(previous)))).toBe(previous);
  });

  it('shares every unchanged part and takes the changed ones', () => {
    const next = keepUnchanged(previous, { a: { x: 1 }, list: [{ k: 1 }, { k: 3 }], text: 'same' });
    expect(next).toEqual({ a: { x: 1 }, list: [{ k: 1 }, { k: 3 }], text: 'same' });
    expect(next).not.toBe(previous);
    expect(next.a).toBe(previous.a);
    expect(next.list[0]).toBe(previous.list[0]);
    expect(next.list).not.toBe(previous.list);
  });

  it.each<[string, unknown, unknown]>([
    ['keys in another order', { a: 1, b: 2 }, { b: 2, a: 1 }],
    ['a key more', { a: 1 }, { a: 1, b: undefined }],
    ['a list for a record', { 0: 1 }, [1]],
    ['a longer list', [1], [1, 2]],
    ['a number for its text', 1, '1'],
  ])('takes the new value for %s', (_name, before, after) => {
    const kept = keepUnchanged(before, after);
    expect(kept).not.toBe(before);
    expect(JSON.stringify(kept)).toBe(JSON.stringify(after));
    expect(kept === null || typeof kept !== 'object' ? [] : Object.keys(kept)).toEqual(
      after === null || typeof after !== 'object' ? [] : Object.keys(after),
    );
  });
});
