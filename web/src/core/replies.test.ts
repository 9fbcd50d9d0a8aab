import { describe, expect, it } from 'vitest';
import { normalizeActionLogPage, normalizeUserScriptsStore, normalizeVariablesSnapshot } from './replies';

describe('command replies taken over', () => {
  const entry = { id: 1 };

  it.each<[string, unknown, number, object]>([
    ['a full reply', { items: [entry], page: 2, totalPages: 3, totalCount: 250 }, 2, { items: [entry], page: 2, totalPages: 3, totalCount: 250 }],
    ['an empty reply for page 4', {}, 4, { items: [], page: 4, totalPages: 1, totalCount: 0 }],
    ['counts below their floors', { items: [entry, entry], page: 0, totalPages: -1, totalCount: -5 }, 1, { page: 1, totalPages: 1, totalCount: 0 }],
    ['no total count', { items: [entry, entry] }, 1, { totalCount: 2 }],
    ['items that are no list', { items: 'x' }, 1, { items: [] }],
    ['no object at all', null, 3, { items: [], page: 3 }],
  ])('action-log page: %s', (_, reply, page, expected) => {
    expect(normalizeActionLogPage(reply, page)).toMatchObject(expected);
  });

  it('reads the scripts store with its version and list, scripts unchanged', () => {
    const script = { id: 's', name: 'N', odd: true };
    expect(normalizeUserScriptsStore({ scripts: [script] })).toEqual({ version: 1, scripts: [script] });
    expect(normalizeUserScriptsStore({ version: 2, scripts: {} })).toEqual({ version: 2, scripts: [] });
    expect(normalizeUserScriptsStore('x')).toEqual({ version: 1, scripts: [] });
  });

  it('gives a variables snapshot both lists', () => {
    const user = [{ name: 'A', value: '1' }];
    expect(normalizeVariablesSnapshot({ userVariables: user })).toEqual({ systemVariables: [], userVariables: user });
    expect(normalizeVariablesSnapshot(undefined)).toEqual({ systemVariables: [], userVariables: [] });
  });
});
