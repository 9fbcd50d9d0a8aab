import { describe, expect, it } from 'vitest';
import { isValidToken, isValidVariableName, normalizeTokenInput, normalizeVariableNameInput } from './input';

describe('token fields', () => {
  it.each<[unknown, string]>([
    ['ab12cd', 'AB12CD'],
    ['ab 12-cd!', 'AB12CD'],
    ['ABCDEFG', 'ABCDEF'],
    ['äb1', 'B1'],
    ['', ''],
    [null, ''],
  ])('normalizeTokenInput(%j) is %s', (text, expected) => {
    expect(normalizeTokenInput(text)).toBe(expected);
  });

  it.each<[unknown, boolean]>([
    ['AB12CD', true],
    ['AB12C', false],
    ['ab12cd', false],
    ['AB12CDE', false],
    ['AB-2CD', false],
    [123456, false],
  ])('isValidToken(%j) is %s', (text, expected) => {
    expect(isValidToken(text)).toBe(expected);
  });
});

describe('variable-name fields', () => {
  it.each<[unknown, string]>([
    ['my var-1', 'MYVAR1'],
    ['1ABC', '1ABC'],
    ['snake_case', 'SNAKE_CASE'],
    ['x'.repeat(70), 'X'.repeat(64)],
    [5, ''],
  ])('normalizeVariableNameInput(%j) is %s', (text, expected) => {
    expect(normalizeVariableNameInput(text)).toBe(expected);
  });

  it.each<[string, boolean]>([
    ['MYVAR1', true],
    ['A', true],
    ['1ABC', false],
    ['_ABC', false],
    ['', false],
    ['my', false],
  ])('isValidVariableName(%j) is %s', (text, expected) => {
    expect(isValidVariableName(text)).toBe(expected);
  });
});
