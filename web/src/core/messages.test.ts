import { describe, expect, it } from 'vitest';
import { authMessage, parseJsonMessage, pressMessage, readServerMessage } from './messages';

describe('WebSocket messages', () => {
  it.each<[unknown, unknown]>([
    ['{"a":1}', { a: 1 }],
    ['[1]', [1]],
    ['null', null],
    ['{"a":', null],
    ['', null],
    [new ArrayBuffer(2), null],
  ])('parseJsonMessage(%j)', (text, expected) => {
    expect(parseJsonMessage(text)).toEqual(expected);
  });

  it('builds the two messages the panel sends, type first', () => {
    expect(authMessage('AB12CD')).toBe('{"type":"auth","token":"AB12CD"}');
    expect(pressMessage(2, 'double_tap')).toBe('{"type":"grid/press","payload":{"index":2,"trigger":"double_tap"}}');
  });

  it.each<[string, unknown]>([
    ['{"payload":{"code":"unauthorized","message":"Invalid token"},"type":"error"}', { type: 'error', payload: { code: 'unauthorized', message: 'Invalid token' } }],
    ['{"type":"grid/layout"}', { type: 'grid/layout', payload: null }],
    ['{"type":7,"payload":{}}', null],
    ['[1,2]', null],
    ['nope', null],
  ])('readServerMessage(%s)', (text, expected) => {
    expect(readServerMessage(text)).toEqual(expected);
  });
});
