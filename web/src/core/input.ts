// What token and variable-name fields let through, keystroke by keystroke, and the tests of a
// complete value.
import {
  TOKEN_LENGTH,
  TOKEN_PATTERN,
  VARIABLE_NAME_MAX_LENGTH,
  VARIABLE_NAME_PATTERN,
} from './constants';

export function normalizeTokenInput(text: unknown): string {
  if (typeof text !== 'string') return '';
  return text.toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, TOKEN_LENGTH);
}

export function isValidToken(text: unknown): boolean {
  return typeof text === 'string' && TOKEN_PATTERN.test(text);
}

export function normalizeVariableNameInput(text: unknown): string {
  if (typeof text !== 'string') return '';
  return text.toUpperCase().replace(/[^A-Z0-9_]/g, '').slice(0, VARIABLE_NAME_MAX_LENGTH);
}

export function isValidVariableName(text: unknown): boolean {
  return typeof text === 'string' && VARIABLE_NAME_PATTERN.test(text);
}
