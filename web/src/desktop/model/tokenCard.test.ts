import { describe, expect, it } from 'vitest';
import type { ServerInfo } from '../../core/types';
import { deriveTokenCard } from './tokenCard';

const info = (token: string): ServerInfo => ({ port: 3875, token, localUrl: 'http://127.0.0.1:3875', networkUrl: null });

describe('deriveTokenCard', () => {
  it.each<[string, ServerInfo | null, string, boolean, string, boolean, string, string]>([
    // case, server info, field, busy -> label, disabled, QR token, token to copy
    ['field holds the active token', info('K7Q2ZP'), 'K7Q2ZP', false, 'Generate Token', false, 'K7Q2ZP', 'K7Q2ZP'],
    ['empty field', info('K7Q2ZP'), '', false, 'Generate Token', false, 'K7Q2ZP', 'K7Q2ZP'],
    ['a valid other token', info('K7Q2ZP'), 'AB12CD', false, 'Save Token', false, 'K7Q2ZP', 'K7Q2ZP'],
    ['an incomplete other token', info('K7Q2ZP'), 'AB12', false, 'Save Token', true, 'K7Q2ZP', 'K7Q2ZP'],
    ['the active token in small letters', info('K7Q2ZP'), 'k7q2zp', false, 'Generate Token', false, 'K7Q2ZP', 'K7Q2ZP'],
    ['busy', info('K7Q2ZP'), 'AB12CD', true, 'Save Token', true, 'K7Q2ZP', 'K7Q2ZP'],
    ['busy generating', info('K7Q2ZP'), 'K7Q2ZP', true, 'Generate Token', true, 'K7Q2ZP', 'K7Q2ZP'],
    ['no server info, a typed token', null, 'AB12CD', false, 'Save Token', false, 'AB12CD', 'AB12CD'],
    ['no server info, nothing typed', null, '', false, 'Generate Token', false, '', ''],
  ])('%s', (_case, serverInfo, customToken, busy, label, disabled, qrToken, tokenToCopy) => {
    const card = deriveTokenCard({ serverInfo, customToken, busy });
    expect([card.tokenActionLabel, card.tokenActionDisabled, card.qrToken, card.tokenToCopy]).toEqual([
      label,
      disabled,
      qrToken,
      tokenToCopy,
    ]);
  });
});
